#include "server/storage/blocks/memory_block.h"

#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/row_block_access.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/block_fields.h"
#include "server/system/execute_context.h"
#include "server/system/timestamps/visibility.h"

namespace trelun {

int64_t BlockContext::stamp() const { return rows.context != nullptr ? rows.context->stamp : 0; }

bool BlockContext::WriterRunning(int64_t stamp, bool report) const {
  if (rows.stamps == nullptr || rows.context == nullptr) return false;
  return CheckTimestampVisible(*rows.stamps, rows.context->session, stamp, report) == 0;
}

uint8_t* IRowBlockFile::FindBlock(DataID id, size_t* extent) {
  CMemoryBlock* block = GetBlockByDataID(id);
  if (block == nullptr) return nullptr;
  *extent = block->extent();
  return block->GetImage();
}

uint8_t* BlockBufferPool::Take(int32_t size) {
  if (taken_ || size <= 0) return nullptr;
  if (size_ < size) {
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    size_ = buffer_ ? size : 0;
    if (!buffer_) return nullptr;
  }
  taken_ = true;
  return buffer_.get();
}

void BlockBufferPool::Give(uint8_t* buffer) {
  if (buffer == buffer_.get()) taken_ = false;
}

void CMemoryBlock::InitBlock(uint32_t object_id) {
  uint8_t* image = GetImage();
  if (image == nullptr) return;
  BlockChangeScope changing(image, BecomesRowBlock{});
  InitRowBlock(image, object_id);
}

int32_t CMemoryBlock::GetBlockSize() const {
  const uint8_t* image = GetImage();
  return image ? BLOCK_LOAD(image, BlockHeader, BlockSize) : 0;
}

uint32_t CMemoryBlock::GetBlockNumber() const {
  const uint8_t* image = GetImage();
  return image ? BLOCK_LOAD(image, BlockHeader, BlockNumber) : 0;
}

int32_t CMemoryBlock::GetShareLockCount() const {
  const uint8_t* image = GetImage();
  return image ? BLOCK_LOAD(image, BlockHeader, ShareLockCount) : 0;
}

RecordSlot* CMemoryBlock::GetSlot(DataID id, uint8_t* image) const {
  const int32_t offset = FindSharedSlot(image, extent_, id);
  return offset == 0 ? nullptr : reinterpret_cast<RecordSlot*>(image + offset);
}

uint32_t CMemoryBlock::GetObjectId() const {
  const uint8_t* image = GetImage();
  return image ? BLOCK_LOAD(image, BlockHeader, ObjectId) : 0;
}

int64_t CMemoryBlock::GetChangeStamp() const {
  const uint8_t* image = GetImage();
  return image ? LoadSharedStamp(image + offsetof(BlockHeader, ChangeStamp)) : 0;
}

void CMemoryBlock::Bind(IVirtualMemoryFile* file, uint8_t* image, size_t extent) {
  file_ = file;
  extent_ = extent;
  image_.store(image, std::memory_order_release);
}

bool CMemoryBlock::IsBlockClass(uint8_t block_class) const {
  const uint8_t* image = GetImage();
  return image != nullptr && BLOCK_LOAD(image, BlockHeader, BlockClass) == block_class;
}

void CMemoryBlock::SetBlockModified(BlockContext& context) {
  uint8_t* image = GetImage();
  if (image == nullptr) return;
  const int64_t stamp = context.stamp();
  if (LoadSharedStamp(image + offsetof(BlockHeader, ChangeStamp)) >= stamp) {
    SharedByte(image, offsetof(BlockHeader, Dirty)).store(1, std::memory_order_release);
    return;
  }
  if (context.manager == nullptr) return;
  // The stamp only rises (a compare-and-swap) and Dirty is one byte: no
  // lock is needed.
  MarkChanged(StorageCallContext{stamp, nullptr, nullptr}, image);
}

namespace {

// The free-space fields of an image that other threads may be changing,
// each read atomically.
FreeSpaceFields SharedFreeSpaceFields(const uint8_t* image) {
  FreeSpaceFields fields;
  fields.next_slot = BLOCK_LOAD(image, BlockHeader, NextSlotNumber);
  fields.slot_end = BLOCK_LOAD(image, BlockHeader, SlotEnd);
  fields.free_end = BLOCK_LOAD(image, BlockHeader, FreeEnd);
  fields.reserve_end = BLOCK_LOAD(image, BlockHeader, ReserveEnd);
  fields.block_size = BLOCK_LOAD(image, BlockHeader, BlockSize);
  fields.header_size = BLOCK_LOAD(image, BlockHeader, HeaderSize);
  fields.recyclable = BLOCK_LOAD(image, BlockHeader, RecyclableBytes);
  return fields;
}

}  // namespace

int32_t CMemoryBlock::GetFreeSize() const {
  const uint8_t* image = GetImage();
  return image ? FreeSizeOf(SharedFreeSpaceFields(image)) : 0;
}

double CMemoryBlock::GetFreeRatio() const {
  const uint8_t* image = GetImage();
  if (image == nullptr) return 0.0;
  const FreeSpaceFields fields = SharedFreeSpaceFields(image);
  return RatioOfUsable(fields, FreeSizeOf(fields));
}

double CMemoryBlock::GetRecycleRatio() const {
  const uint8_t* image = GetImage();
  if (image == nullptr) return 0.0;
  const FreeSpaceFields fields = SharedFreeSpaceFields(image);
  return RatioOfUsable(fields, fields.recyclable);
}

}  // namespace trelun
