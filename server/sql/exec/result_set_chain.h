#pragma once
// The result of a UNION, INTERSECT or EXCEPT chain: each block runs into
// its own result container, and its finished rows are merged here, block
// after block. The ORDER BY written after the last block orders the whole
// result and is kept on the first block: the result comes out ordered by
// its keys, in their directions, then by the visible columns, ascending;
// rows are equal when their visible columns are. The LIMIT kept there
// too limits the rows read, not the rows merged.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/rows/sort_row_set.h"
#include "server/sql/exec/data_id_container.h"

namespace trelun {

class ResultSetChain {
 public:
  explicit ResultSetChain(CBlockSource* budget = nullptr) : pool_(0x4000, budget), budget_(budget) {}
  ResultSetChain(const ResultSetChain&) = delete;
  ResultSetChain& operator=(const ResultSetChain&) = delete;

  // Merges the rows of a finished block. `op` is the operator in front of
  // the block (kSetOp*), and for the first block the one behind it.
  [[nodiscard]] int32_t Merge(CDataIDContainer& block, uint8_t op, bool first);

  // The rows read skip the first `offset` rows and end after `count`.
  void Limit(uint64_t offset, uint64_t count) {
    offset_ = offset;
    count_ = count;
  }

  // The rows merged, whatever the limit.
  uint32_t Count() const { return current_ == nullptr ? 0 : static_cast<uint32_t>(current_->Count()); }
  [[nodiscard]] int32_t MoveFirst();
  // The next row within the limit, null at the end.
  [[nodiscard]] int32_t NextRow(const ValueCell** row);

 private:
  [[nodiscard]] int32_t LayOut(const CDataIDContainer& block);
  [[nodiscard]] int32_t Insert(CSortRowSet& set, const ValueCell* row, SortInsertMode mode);
  [[nodiscard]] int32_t KeepMarked(SortInsertMode mode);
  [[nodiscard]] int32_t NextMerged(const ValueCell** row);
  int32_t NoMemory() const;

  CTrelunBufferPoolEx2 pool_;
  CBlockSource* budget_;
  uint32_t item_count_ = 0;
  // The first block's ORDER BY keys, then every visible column.
  uint8_t order_[2 * 256] = {};
  uint8_t keys_[2 * 256] = {};
  CSortRowSet set_a_;
  CSortRowSet set_b_;
  CSortRowSet* current_ = nullptr;
  uint64_t offset_ = 0;
  uint64_t count_ = ~uint64_t{0};
  uint64_t given_ = 0;
};

}  // namespace trelun
