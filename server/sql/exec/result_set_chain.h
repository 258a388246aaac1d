#pragma once
// The result of a UNION, INTERSECT or EXCEPT chain: each block runs into
// its own result container, and its finished rows are merged here, block
// after block. The ORDER BY written after the last block orders the whole
// result and is kept on the first block: the result comes out ordered by
// its keys, in their directions, then by the visible columns, ascending;
// rows are equal when their visible columns are. The LIMIT kept there
// too limits the rows read, not the rows merged. A block's own LIMIT (one
// written inside its parentheses) chooses which of its rows are merged.
// The rows have the first block's cells: another block's visible cells
// stand in its visible places, its hidden ones are not kept. JSON values
// compare as JSON, by their sort keys.
#include <cstdint>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/rows/sort_row_set.h"
#include "server/sql/exec/data_id_container.h"
#include "server/sql/exec/query_driver.h"

namespace trelun {

class ResultSetChain {
 public:
  explicit ResultSetChain(CBlockSource* budget = nullptr)
      : pool_(0x4000, budget), budget_(budget), probe_pool_(0x1000, budget) {}
  ResultSetChain(const ResultSetChain&) = delete;
  ResultSetChain& operator=(const ResultSetChain&) = delete;

  // Merges the rows of a finished block that `taken` chooses (the block's
  // own LIMIT). `op` is the operator in front of the block (kSetOp*), and
  // for the first block the one behind it; `orders_chain`: the first
  // block's ORDER BY orders the whole result (else it was the block's own).
  [[nodiscard]] int32_t Merge(CDataIDContainer& block, uint8_t op, bool first, const DriverLimit& taken = {},
                              bool orders_chain = true);

  // The rows read skip the first `offset` rows and end after `count`.
  void Limit(uint64_t offset, uint64_t count) {
    offset_ = offset;
    count_ = count;
  }

  // The rows merged, whatever the limit.
  uint32_t Count() const { return current_ == nullptr ? 0 : static_cast<uint32_t>(current_->Count()); }
  // The cells of a row, and which of them the first block's select list hides.
  uint32_t CellCount() const { return item_count_; }
  bool Hidden(uint32_t cell) const { return cell >= hidden_.size() || hidden_[cell]; }
  [[nodiscard]] int32_t MoveFirst();
  // The next row within the limit, null at the end.
  [[nodiscard]] int32_t NextRow(const ValueCell** row);

 private:
  [[nodiscard]] int32_t LayOut(CDataIDContainer& block, bool orders_chain);
  // The compared cells the first block shows JSON in get key cells after
  // the row's cells (json_key_cell.h): a JSON value is then compared by
  // its key's bytes, not parsed at every comparison.
  [[nodiscard]] int32_t PlaceJsonKeys(CDataIDContainer& block, int32_t compared);
  [[nodiscard]] int32_t FillJsonKeys(ValueCell* row, CTrelunBufferPool& pool);
  // Where each visible cell of `block` goes in the chain's rows; false when
  // the block shows another number of cells.
  bool PlaceCells(const CDataIDContainer& block);
  // The block's row in the chain's cells: the row itself when they match.
  const ValueCell* Placed(const ValueCell* row);
  [[nodiscard]] int32_t Insert(CSortRowSet& set, const ValueCell* row, SortInsertMode mode);
  [[nodiscard]] int32_t KeepMarked(SortInsertMode mode);
  // A DISTINCT union after rows a UNION ALL merged: one row of each equal
  // set is kept.
  [[nodiscard]] int32_t KeepUnique();
  [[nodiscard]] int32_t NextMerged(const ValueCell** row);
  int32_t NoMemory() const;

  CTrelunBufferPoolEx2 pool_;
  CBlockSource* budget_;
  uint32_t item_count_ = 0;
  // The first block's ORDER BY keys, then every visible column, and the
  // cell each compares: the key's item, or its key cell.
  uint8_t order_[2 * 256] = {};
  uint8_t keys_[2 * 256] = {};
  uint8_t compared_[2 * 256] = {};
  // The key cells after the item cells of each row: the compared position
  // each is made for.
  std::vector<uint32_t> keyed_;
  std::vector<unsigned char> key_scratch_;
  // A row of the block that only probes (INTERSECT, EXCEPT), with its key
  // cells, whose bytes live until the next probe.
  std::vector<ValueCell> probe_;
  CTrelunBufferPoolEx2 probe_pool_;
  CSortRowSet set_a_;
  CSortRowSet set_b_;
  CSortRowSet* current_ = nullptr;
  // Whether a block merged by UNION ALL may have left equal rows.
  bool holds_equal_rows_ = false;
  std::vector<bool> hidden_;
  // The block being merged: the chain cell each of its visible cells
  // fills (empty: its cells are the chain's), and the row so placed.
  std::vector<uint32_t> placed_from_;
  std::vector<ValueCell> placed_;
  uint64_t offset_ = 0;
  uint64_t count_ = ~uint64_t{0};
  uint64_t given_ = 0;
};

}  // namespace trelun
