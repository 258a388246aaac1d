#pragma once
// The result of a chain of UNION, INTERSECT and EXCEPT operands: each
// block runs into its own result container, and its finished rows are
// merged here, block after block. INTERSECT binds tighter than UNION and
// EXCEPT: a run of blocks joined by INTERSECT is a term of its own, made
// first and joined to the result before it as one operand; the other
// operators join left to right. UNION, INTERSECT and EXCEPT remove equal
// rows from their result, their ALL forms keep as many copies as
// KeptCopies says (set_operation_counts.h); NULLs are equal to each other
// here. The ORDER BY written after the last block orders the whole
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
      : pool_(0x4000, budget), budget_(budget) {}
  ResultSetChain(const ResultSetChain&) = delete;
  ResultSetChain& operator=(const ResultSetChain&) = delete;

  // Merges the rows of a finished block that `taken` chooses (the block's
  // own LIMIT). `before` is the operator in front of the block (kSetOp*;
  // 0: the chain's first block), `after` the one behind it (0: the last);
  // `orders_chain`: the first block's ORDER BY orders the whole result
  // (else it was the block's own).
  [[nodiscard]] int32_t Merge(CDataIDContainer& block, uint8_t before, uint8_t after, const DriverLimit& taken = {},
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
  // Adds a row to `set`: a copy of a block's row, or (`owned`) a row the
  // chain already holds.
  [[nodiscard]] int32_t Insert(CSortRowSet& set, const ValueCell* row, SortInsertMode mode, bool owned = false);
  // The rows of `block` that `taken` chooses, copied into `set`.
  [[nodiscard]] int32_t Load(CDataIDContainer& block, const DriverLimit& taken, CSortRowSet& set,
                             SortInsertMode mode);
  // Joins a block's rows, or the term's, to the result with `op` (0: they
  // become the result).
  [[nodiscard]] int32_t JoinBlock(CDataIDContainer& block, const DriverLimit& taken, uint8_t op, uint8_t after);
  [[nodiscard]] int32_t JoinTerm();
  // `*left` op `right`, walked side by side in their one order, into a
  // free set that `*left` then names; both sets given are emptied.
  [[nodiscard]] int32_t Combine(uint8_t op, CSortRowSet*& left, CSortRowSet& right);
  [[nodiscard]] int32_t NextOf(CSortRowSet& set, void** row);
  // A DISTINCT union after rows a UNION ALL merged: one row of each equal
  // set is kept.
  [[nodiscard]] int32_t KeepUnique();
  // A set neither the result nor the term uses, nor `busy`.
  CSortRowSet* FreeSet(const CSortRowSet* busy = nullptr);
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
  CSortRowSet sets_[4];
  // The rows joined so far, and the term of INTERSECT operands being made
  // (null when none) with the operator that joins it to them.
  CSortRowSet* current_ = nullptr;
  CSortRowSet* term_ = nullptr;
  uint8_t term_op_ = 0;
  // Whether the result may hold equal rows (a UNION ALL or an ALL form
  // made them), and the term likewise.
  bool holds_equal_rows_ = false;
  bool term_holds_equal_rows_ = false;
  // The rows of one value met on the left of a combination.
  std::vector<void*> run_;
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
