#include "core/rows/row_buffer.h"

#include <cstring>

#include "core/common/dcheck.h"
#include "core/rows/table_growth.h"

namespace trelun {

namespace {

constexpr size_t kValuePointerSize = sizeof(void*);
constexpr size_t kValueAndPadSize = 16;

}  // namespace

void CRowBuffer::Configure(CTrelunBufferPool* pool, uint8_t mode, uint32_t row_size, uint32_t rows_per_block,
                           uint8_t* first_block, uint32_t first_block_rows) {
  TRELUN_DCHECK(rows_per_block > 0);
  TRELUN_DCHECK(mode != kModeValueAndKey || row_size >= kValueAndPadSize);
  TRELUN_DCHECK(mode != kModeValue || row_size >= kValuePointerSize);
  pool_ = pool;
  mode_ = mode;
  row_size_ = row_size;
  rows_per_block_ = rows_per_block;
  block_bytes_ = row_size * rows_per_block;
  first_block_ = first_block;
  first_block_rows_ = first_block != nullptr ? first_block_rows : 0;
  for (RowBlock& block : inline_blocks_) block = RowBlock{};
  blocks_ = inline_blocks_;
  block_capacity_ = kInlineBlocks;
  block_count_ = 0;
  row_count_ = 0;
  read_cursor_ = 0;
}

void CRowBuffer::FillRow(uint8_t* row, const void* value, const void* key) const {
  switch (mode_) {
    case kModeValueAndKey:
      std::memcpy(row, &value, kValuePointerSize);
      std::memset(row + kValuePointerSize, 0, kValueAndPadSize - kValuePointerSize);
      if (key != nullptr) std::memcpy(row + kValueAndPadSize, key, row_size_ - kValueAndPadSize);
      else std::memset(row + kValueAndPadSize, 0, row_size_ - kValueAndPadSize);
      break;
    case kModeValue:
      std::memcpy(row, &value, kValuePointerSize);
      break;
    case kModeCopy:
      std::memcpy(row, key, row_size_);
      break;
    default:
      break;
  }
}

int32_t CRowBuffer::AddBlock() {
  if (block_count_ == block_capacity_ &&
      (pool_ == nullptr || !GrowDescriptorTable(*pool_, blocks_, block_capacity_, block_count_, inline_blocks_))) {
    return kOutOfMemory;
  }
  RowBlock& added = blocks_[block_count_];
  if (added.block == nullptr) {
    added.block = pool_ != nullptr ? static_cast<uint8_t*>(pool_->Alloc(block_bytes_)) : nullptr;
    if (added.block == nullptr) return kOutOfMemory;
  }
  added.first_row = row_count_;
  added.used = 0;
  ++block_count_;
  return kOk;
}

int32_t CRowBuffer::AddRow(const void* value, const void* key) {
  switch (mode_) {
    case kModeValueAndKey:
      if (value == nullptr && key == nullptr) return kOk;
      break;
    case kModeValue:
      if (value == nullptr) return kOk;
      break;
    case kModeCopy:
      if (key == nullptr) return kOk;
      break;
    default:
      return kUnknownMode;
  }
  if (row_count_ < first_block_rows_) {
    FillRow(first_block_ + size_t{row_count_} * row_size_, value, key);
    ++row_count_;
    return kOk;
  }
  const uint32_t index = (row_count_ - first_block_rows_) / rows_per_block_;
  if (index == block_count_) {
    if (const int32_t code = AddBlock(); code != kOk) return code;
  }
  RowBlock& target = blocks_[index];
  FillRow(target.block + size_t{row_count_ - target.first_row} * row_size_, value, key);
  ++row_count_;
  ++target.used;
  return kOk;
}

uint8_t* CRowBuffer::GetRow(uint32_t number) const {
  if (number >= row_count_) return nullptr;
  if (number < first_block_rows_) return first_block_ + size_t{number} * row_size_;
  const uint32_t index = (number - first_block_rows_) / rows_per_block_;
  if (index >= block_count_) return nullptr;
  const RowBlock& block = blocks_[index];
  if (number - block.first_row >= block.used) return nullptr;
  return block.block + size_t{number - block.first_row} * row_size_;
}

int32_t CRowBuffer::NextRow(const void** key, const void** value) {
  const uint8_t* row = GetRow(read_cursor_);
  *key = nullptr;
  *value = nullptr;
  if (row == nullptr) return kOk;
  ++read_cursor_;
  if (mode_ == kModeCopy) {
    *key = row;
    return kOk;
  }
  std::memcpy(value, row, kValuePointerSize);
  if (mode_ == kModeValueAndKey) *key = row + kValueAndPadSize;
  return kOk;
}

void CRowBuffer::Reset() {
  for (uint32_t i = 0; i < block_count_; ++i) blocks_[i].used = 0;
  block_count_ = 0;
  row_count_ = 0;
  read_cursor_ = 0;
}

}  // namespace trelun
