#pragma once
// An append-only array of fixed-size rows, kept in blocks from an arena
// pool, read back by row number or in order. The executor's result
// containers keep their rows here; nothing is freed singly.
//
// The owner sets the sizes, the mode, the optional first block (rows that fit
// in memory the owner already has) and the pool before the first AddRow.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"

namespace trelun {

struct RowBlock {
  uint32_t first_row;  // row number of the block's first row
  uint32_t used;       // rows written into the block
  uint8_t* block;
};
static_assert(sizeof(RowBlock) == 16);

class CRowBuffer {
 public:
  // How a row is made from AddRow's arguments.
  static constexpr uint8_t kModeValueAndKey = 1;  // value pointer, 8 zero bytes, row size - 16 key bytes
  static constexpr uint8_t kModeValue = 2;        // the value pointer in the first 8 bytes
  static constexpr uint8_t kModeCopy = 3;         // row size bytes copied from the key

  static constexpr int32_t kUnknownMode = kFailed;
  static constexpr uint32_t kInlineBlocks = 8;

  CRowBuffer() = default;
  CRowBuffer(const CRowBuffer&) = delete;
  CRowBuffer& operator=(const CRowBuffer&) = delete;

  // row_size is at least 16 in mode 1 and at least 8 in mode 2;
  // rows_per_block is at least 1. The buffer starts empty: the blocks of
  // an earlier configuration are forgotten (they belong to their pool,
  // which may have been reset since).
  void Configure(CTrelunBufferPool* pool, uint8_t mode, uint32_t row_size, uint32_t rows_per_block,
                 uint8_t* first_block = nullptr, uint32_t first_block_rows = 0);

  // Adds a row: kOk (also when the mode's input is null: nothing is added),
  // kUnknownMode for an unknown mode, kOutOfMemory when the pool has no memory
  // for a block or table (the rows added before stay).
  [[nodiscard]] int32_t AddRow(const void* value, const void* key);
  // Writes one row of the buffer's mode at `row`.
  void FillRow(uint8_t* row, const void* value, const void* key) const;
  // The address of a row that was added, or null.
  uint8_t* GetRow(uint32_t number) const;
  // The row at the read cursor, then the cursor moves on: modes 1 and 2 give
  // the value pointer (mode 1 also its key bytes), mode 3 the row as key.
  // Past the last row both are null. Returns kOk.
  [[nodiscard]] int32_t NextRow(const void** key, const void** value);
  void RewindRead() { read_cursor_ = 0; }
  // Empties the buffer; the blocks stay for the next rows.
  void Reset();

  uint32_t RowCount() const { return row_count_; }
  uint32_t BlockCount() const { return block_count_; }

 private:
  [[nodiscard]] int32_t AddBlock();

  uint8_t* first_block_ = nullptr;
  uint32_t first_block_rows_ = 0;
  uint32_t rows_per_block_ = 0;
  uint32_t block_bytes_ = 0;
  uint32_t row_size_ = 0;
  RowBlock* blocks_ = inline_blocks_;
  uint32_t block_capacity_ = kInlineBlocks;
  uint32_t block_count_ = 0;
  RowBlock inline_blocks_[kInlineBlocks] = {};
  uint32_t row_count_ = 0;
  uint32_t read_cursor_ = 0;
  uint8_t mode_ = 0;
  CTrelunBufferPool* pool_ = nullptr;
};

}  // namespace trelun
