/*
 * Builds one sorted result from set-operation blocks that arrive one at a time through Merge, then
 * hands it out through MoveFirst and NextRow. The first block fixes the cell layout and sort keys,
 * so it must come in with operator 0 before the others. Rows are copied into the chain's pool
 * once; after that only their pointers move among four interchangeable sorted sets, one holding
 * the result, one a pending INTERSECT term, the others serving as operand and output. Two flags
 * track whether result and term may repeat a row, so duplicates are squeezed out only when a
 * DISTINCT union needs it.
 */
#include "server/sql/exec/result_set_chain.h"

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/exec/json_key_cell.h"
#include "server/sql/exec/set_operation_counts.h"
#include "server/sql/exec/statement_memory_budget.h"

namespace trelun {

// Tells a statement that hit its own memory limit from a process without memory. The cast relies
// on a non-null budget being a StatementMemoryBudget.
int32_t ResultSetChain::NoMemory() const {
  const auto* budget = static_cast<const StatementMemoryBudget*>(budget_);
  return budget != nullptr && budget->Exceeded() ? kStatementMemoryLimit : kOutOfMemory;
}

// Sort keys come first and visible columns after them, so ties under ORDER BY fall back to the
// whole row. For two visible columns ordered by the second, keys_ becomes 1, 0, 1.
int32_t ResultSetChain::LayOut(CDataIDContainer& block, bool orders_chain) {
  item_count_ = block.SelectCount();
  const uint32_t sorted = orders_chain ? block.SortKeyCount() : 0;
  // The key arrays hold 512 entries: up to 256 sort keys, then up to 256 visible columns.
  if (sorted > 256) return kBadArgument;
  for (uint32_t k = 0; k < sorted; ++k) {
    keys_[k] = block.SortKeyItems()[k];
    order_[k] = block.SortKeyOrder()[k];
  }
  int32_t count = static_cast<int32_t>(sorted);
  hidden_.assign(item_count_, false);
  for (uint32_t i = 0; i < item_count_ && i < 256; ++i) {
    hidden_[i] = block.Item(i).hidden != 0;
    if (hidden_[i]) continue;
    keys_[count] = static_cast<uint8_t>(i);
    order_[count++] = CSortRowSet::kAscending;
  }
  // A block without visible columns is refused. PlaceCells depends on this: an empty placed_from_
  // can then only mean that the cells match.
  if (count == static_cast<int32_t>(sorted)) return kBadArgument;
  // Must run before InitPlain, which is given the compared_ map filled here.
  if (int32_t code = PlaceJsonKeys(block, count); code != kOk) return code;
  // The four sets share pool, order and compared cells, which is what lets a row pointer move from
  // one to another unchanged.
  for (CSortRowSet& set : sets_) {
    if (int32_t code = set.InitPlain(&pool_, count, order_, compared_, nullptr, 0); code != kOk) return code;
  }
  current_ = &sets_[0];
  term_ = nullptr;
  holds_equal_rows_ = false;
  placed_.assign(item_count_, ValueCell{});
  // Hidden places stay NULL in rows taken from a block with another layout, since Placed writes
  // the visible ones only.
  for (ValueCell& cell : placed_) cell.type = ValueType::Null;
  return kOk;
}

int32_t ResultSetChain::PlaceJsonKeys(CDataIDContainer& block, int32_t compared) {
  keyed_.clear();
  std::vector<bool> json(static_cast<size_t>(compared), false);
  int32_t found = 0;
  if (int32_t code = block.MoveFirst(); code != kOk) return code;
  // Stops early once each compared position has shown JSON; otherwise it reads the block to its
  // end. Load rewinds the block afterwards.
  while (found < compared) {
    const uint64_t* ids = nullptr;
    const ValueCell* row = nullptr;
    if (int32_t code = block.NextRow(&ids, &row); code != kOk) return code;
    if (row == nullptr) break;
    for (int32_t k = 0; k < compared; ++k) {
      if (json[k] || !row[keys_[k]].IsJsonText()) continue;
      json[k] = true;
      ++found;
    }
  }
  // The sets' column map holds cell positions in a byte.
  for (int32_t k = 0; k < compared; ++k) {
    compared_[k] = keys_[k];
    // A position with no byte-sized cell number left compares its original cell. Otherwise, with
    // two items, keys_ 1, 0, 1 and JSON in item 1, compared_ becomes 2, 0, 3 and keyed_ holds 0
    // and 2.
    if (!json[k] || item_count_ + keyed_.size() > 255) continue;
    compared_[k] = static_cast<uint8_t>(item_count_ + keyed_.size());
    keyed_.push_back(static_cast<uint32_t>(k));
  }
  return kOk;
}

int32_t ResultSetChain::FillJsonKeys(ValueCell* row, CTrelunBufferPool& pool) {
  for (size_t j = 0; j < keyed_.size(); ++j) {
    bool container = false;
    if (int32_t code = MakeJsonKeyCell(row[keys_[keyed_[j]]], key_scratch_, pool, row[item_count_ + j], &container);
        code != kOk) {
      return code == kOutOfMemory ? NoMemory() : code;
    }
  }
  return kOk;
}

// Example: the first block has cells visible, hidden, visible and this one has two visible cells.
// placed_from_ becomes 0, 1, and Placed puts them in chain cells 0 and 2.
bool ResultSetChain::PlaceCells(const CDataIDContainer& block) {
  placed_from_.clear();
  bool same = block.SelectCount() == item_count_;
  for (uint32_t i = 0; same && i < item_count_; ++i) same = (block.Item(i).hidden != 0) == hidden_[i];
  if (same) return true;
  uint32_t cell = 0;
  for (uint32_t i = 0; i < item_count_; ++i) {
    if (hidden_[i]) continue;
    while (cell < block.SelectCount() && block.Item(cell).hidden != 0) ++cell;
    if (cell >= block.SelectCount()) return false;
    placed_from_.push_back(cell++);
  }
  while (cell < block.SelectCount() && block.Item(cell).hidden != 0) ++cell;
  return cell == block.SelectCount();
}

// The returned row may be the shared placed_ buffer, overwritten by the next call, so it has to be
// copied before another row is placed.
const ValueCell* ResultSetChain::Placed(const ValueCell* row) {
  if (placed_from_.empty()) return row;
  for (uint32_t i = 0, k = 0; i < item_count_; ++i) {
    if (!hidden_[i]) placed_[i] = row[placed_from_[k++]];
  }
  return placed_.data();
}

// A row that enters the chain is the chain's own copy: the block's storage
// is emptied for the next block.
int32_t ResultSetChain::Insert(CSortRowSet& set, const ValueCell* row, SortInsertMode mode, bool owned) {
  const void* entered = row;
  if (!owned) {
    // Room for the key cells is part of the row, directly after its item cells.
    const uint32_t cells = item_count_ + static_cast<uint32_t>(keyed_.size());
    auto* copy = static_cast<ValueCell*>(pool_.Alloc(static_cast<uint32_t>(sizeof(ValueCell) * cells)));
    if (copy == nullptr) return NoMemory();
    for (uint32_t i = 0; i < item_count_; ++i) {
      if (!CopyCellsWithText(pool_, &row[i], 1, &copy[i])) return NoMemory();
    }
    // The key cells have to be filled before the set sees the row, because its ordering reads
    // them.
    if (int32_t code = FillJsonKeys(copy, pool_); code != kOk) return code;
    entered = copy;
  }
  SortInsertRequest request;
  request.row = const_cast<void*>(entered);
  request.mode = mode;
  bool found = false;
  SortEntry* entry = nullptr;
  // Whether an equal row was already there is not passed on; callers see only the code.
  const int32_t code = set.Insert(request, &found, &entry);
  return code == kOutOfMemory ? NoMemory() : code;
}

int32_t ResultSetChain::Load(CDataIDContainer& block, const DriverLimit& taken, CSortRowSet& set,
                             SortInsertMode mode) {
  if (int32_t code = block.MoveFirst(); code != kOk) return code;
  uint64_t passed = 0;
  // With offset 1 and count 2 over five rows, row 1 is passed, rows 2 and 3 are merged and row 4
  // is not read. Rows are counted as offered, even if a unique insert finds an equal one.
  for (uint64_t merged = 0; merged < taken.count;) {
    const uint64_t* ids = nullptr;
    const ValueCell* row = nullptr;
    if (int32_t code = block.NextRow(&ids, &row); code != kOk) return code;
    if (row == nullptr) break;
    if (passed < taken.offset) {
      ++passed;
      continue;
    }
    if (int32_t code = Insert(set, Placed(row), mode); code != kOk) return code;
    ++merged;
  }
  return kOk;
}

CSortRowSet* ResultSetChain::FreeSet(const CSortRowSet* busy) {
  for (CSortRowSet& set : sets_) {
    if (&set != current_ && &set != term_ && &set != busy) return &set;
  }
  return nullptr;  // four sets, at most three in use
}

// For A UNION B INTERSECT C, A goes into the result, B starts the term with UNION remembered in
// term_op_, and C is combined into the term, which JoinTerm then adds to the result.
int32_t ResultSetChain::Merge(CDataIDContainer& block, uint8_t before, uint8_t after, const DriverLimit& taken,
                              bool orders_chain) {
  if (before == 0) {
    if (int32_t code = LayOut(block, orders_chain); code != kOk) return code;
  }
  if (current_ == nullptr || !PlaceCells(block)) return kBadArgument;
  if (BindsTighter(before)) {
    if (term_ == nullptr) return kBadArgument;
    CSortRowSet* rows = FreeSet();
    // Loaded with duplicates kept, because Combine needs the number of copies on each side.
    if (int32_t code = Load(block, taken, *rows, SortInsertMode::kOrdered); code != kOk) return code;
    // term_ is passed by reference and names the combined set afterwards. This is the fullest
    // moment: result, term, operand and output occupy all four sets.
    if (int32_t code = Combine(before, term_, *rows); code != kOk) return code;
    term_holds_equal_rows_ = before == kSetOpIntersectAll;
    return BindsTighter(after) ? kOk : JoinTerm();
  }
  if (BindsTighter(after)) {
    // The block starts a term; the operator in front of it joins the term
    // once the term is whole.
    term_ = FreeSet();
    term_op_ = before;
    term_holds_equal_rows_ = true;
    return Load(block, taken, *term_, SortInsertMode::kOrdered);
  }
  return JoinBlock(block, taken, before, after);
}

int32_t ResultSetChain::JoinBlock(CDataIDContainer& block, const DriverLimit& taken, uint8_t op, uint8_t after) {
  if (op == kSetOpExcept || op == kSetOpExceptAll) {
    CSortRowSet* rows = FreeSet();
    if (int32_t code = Load(block, taken, *rows, SortInsertMode::kOrdered); code != kOk) return code;
    if (int32_t code = Combine(op, current_, *rows); code != kOk) return code;
    // The ALL form leaves the flag alone: it takes rows away, so it can repeat a row only if the
    // left side already did.
    if (op == kSetOpExcept) holds_equal_rows_ = false;
    return kOk;
  }
  // A DISTINCT union removes the equal rows of everything before it too,
  // those a UNION ALL kept; a first block that a DISTINCT union follows
  // keeps one of its equal rows at once.
  if (op == kSetOpUnion && holds_equal_rows_) {
    if (int32_t code = KeepUnique(); code != kOk) return code;
  }
  const bool unique = op == kSetOpUnion || (op == 0 && after == kSetOpUnion);
  if (!unique) holds_equal_rows_ = true;
  // current_ is read only now, as KeepUnique may have pointed it at another set.
  return Load(block, taken, *current_, unique ? SortInsertMode::kUnique : SortInsertMode::kOrdered);
}

int32_t ResultSetChain::JoinTerm() {
  CSortRowSet* term = term_;
  const uint8_t op = term_op_;
  if (op == 0) {
    // The chain began with the term: it is the result.
    current_->Reset();
    current_ = term;
    term_ = nullptr;
    holds_equal_rows_ = term_holds_equal_rows_;
    return kOk;
  }
  if (op == kSetOpExcept || op == kSetOpExceptAll) {
    term_ = nullptr;
    if (int32_t code = Combine(op, current_, *term); code != kOk) return code;
    if (op == kSetOpExcept) holds_equal_rows_ = false;
    return kOk;
  }
  // term_ is still set at this point, which stops FreeSet inside KeepUnique from handing out the
  // term's own set.
  if (op == kSetOpUnion && holds_equal_rows_) {
    if (int32_t code = KeepUnique(); code != kOk) return code;
  }
  if (op != kSetOpUnion) holds_equal_rows_ = true;
  const SortInsertMode mode = op == kSetOpUnion ? SortInsertMode::kUnique : SortInsertMode::kOrdered;
  if (int32_t code = term->StartWalk(); code != kOk) return code;
  while (true) {
    void* row = nullptr;
    if (int32_t code = NextOf(*term, &row); code != kOk) return code;
    if (row == nullptr) break;
    // The rows already live in the chain's pool, so the pointer is inserted without a new copy.
    if (int32_t code = Insert(*current_, static_cast<const ValueCell*>(row), mode, true); code != kOk) return code;
  }
  term->Reset();
  term_ = nullptr;
  return kOk;
}

int32_t ResultSetChain::NextOf(CSortRowSet& set, void** row) {
  *row = nullptr;  // the walk leaves it as it was at the end
  void* keys = nullptr;
  return GetNextSortedEntry(set, row, &keys);
}

// INTERSECT and EXCEPT, in either form. Both sides are in the one order,
// so each value's rows on the left meet the right's rows of that value in
// one pass; the copies kept are the first of the left's.
int32_t ResultSetChain::Combine(uint8_t op, CSortRowSet*& left, CSortRowSet& right) {
  CSortRowSet* out = FreeSet(&right);
  if (out == nullptr || out == left) return kBadArgument;
  if (int32_t code = left->StartWalk(); code != kOk) return code;
  if (int32_t code = right.StartWalk(); code != kOk) return code;
  void* l = nullptr;
  void* r = nullptr;
  if (int32_t code = NextOf(*left, &l); code != kOk) return code;
  if (int32_t code = NextOf(right, &r); code != kOk) return code;
  while (l != nullptr) {
    // Right rows that sort before the current left row have no partner on the left and are
    // dropped.
    while (r != nullptr && left->Compare(r, l, false) < 0) {
      if (int32_t code = NextOf(right, &r); code != kOk) return code;
    }
    run_.clear();
    // l moves on while the run is collected, so the run's first row is kept as the value both
    // sides are compared with.
    void* const value = l;
    while (l != nullptr && left->Compare(l, value, false) == 0) {
      run_.push_back(l);
      if (int32_t code = NextOf(*left, &l); code != kOk) return code;
    }
    uint64_t matched = 0;
    while (r != nullptr && left->Compare(r, value, false) == 0) {
      ++matched;
      if (int32_t code = NextOf(right, &r); code != kOk) return code;
    }
    // Left 1, 1, 2, 3 against right 1, 2, 2, 4 gives run and match counts of (2, 1), (1, 2) and
    // (1, 0) for the values 1, 2 and 3.
    const uint64_t kept = KeptCopies(op, run_.size(), matched);
    for (uint64_t k = 0; k < kept && k < run_.size(); ++k) {
      if (int32_t code = Insert(*out, static_cast<const ValueCell*>(run_[k]), SortInsertMode::kOrdered, true);
          code != kOk) {
        return code;
      }
    }
  }
  // Emptied before the assignment below: left refers to current_ or term_, so a later Reset
  // through it would clear the new result.
  left->Reset();
  right.Reset();
  left = out;
  return kOk;
}

// One of each set of equal rows moves to a free set.
int32_t ResultSetChain::KeepUnique() {
  // At most the result and a pending term are in use here, so a free set exists.
  CSortRowSet& spare = *FreeSet();
  if (int32_t code = current_->StartWalk(); code != kOk) return code;
  while (true) {
    void* row = nullptr;
    if (int32_t code = NextOf(*current_, &row); code != kOk) return code;
    if (row == nullptr) break;
    if (int32_t code = Insert(spare, static_cast<const ValueCell*>(row), SortInsertMode::kUnique, true);
        code != kOk) {
      return code;
    }
  }
  current_->Reset();
  current_ = &spare;
  holds_equal_rows_ = false;
  return kOk;
}

int32_t ResultSetChain::MoveFirst() {
  given_ = 0;
  if (current_ == nullptr) return kOk;
  if (int32_t code = current_->StartWalk(); code != kOk) return code;
  // Skips through NextMerged, not NextRow, so the rows passed over don't count towards the limit.
  // With offset 2 and count 3 over four rows, NextRow then gives rows 3 and 4, then null.
  for (uint64_t skipped = 0; skipped < offset_; ++skipped) {
    const ValueCell* row = nullptr;
    if (int32_t code = NextMerged(&row); code != kOk) return code;
    if (row == nullptr) break;
  }
  return kOk;
}

int32_t ResultSetChain::NextRow(const ValueCell** row) {
  *row = nullptr;
  // Checked before reading, so a count of 0 gives no rows and the walk doesn't advance past the
  // limit.
  if (given_ >= count_) return kOk;
  if (int32_t code = NextMerged(row); code != kOk) return code;
  if (*row != nullptr) ++given_;
  return kOk;
}

int32_t ResultSetChain::NextMerged(const ValueCell** row) {
  *row = nullptr;
  if (current_ == nullptr) return kOk;
  void* found = nullptr;
  void* keys = nullptr;
  if (int32_t code = GetNextSortedEntry(*current_, &found, &keys); code != kOk) return code;
  *row = static_cast<const ValueCell*>(found);
  return kOk;
}

}  // namespace trelun
