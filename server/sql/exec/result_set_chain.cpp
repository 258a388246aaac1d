#include "server/sql/exec/result_set_chain.h"

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/exec/json_key_cell.h"
#include "server/sql/exec/statement_memory_budget.h"

namespace trelun {

int32_t ResultSetChain::NoMemory() const {
  const auto* budget = static_cast<const StatementMemoryBudget*>(budget_);
  return budget != nullptr && budget->Exceeded() ? kStatementMemoryLimit : kOutOfMemory;
}

int32_t ResultSetChain::LayOut(CDataIDContainer& block, bool orders_chain) {
  item_count_ = block.SelectCount();
  const uint32_t sorted = orders_chain ? block.SortKeyCount() : 0;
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
  if (count == static_cast<int32_t>(sorted)) return kBadArgument;
  if (int32_t code = PlaceJsonKeys(block, count); code != kOk) return code;
  if (int32_t code = set_a_.InitPlain(&pool_, count, order_, compared_, nullptr, 0); code != kOk) return code;
  if (int32_t code = set_b_.InitPlain(&pool_, count, order_, compared_, nullptr, 0); code != kOk) return code;
  current_ = &set_a_;
  holds_equal_rows_ = false;
  placed_.assign(item_count_, ValueCell{});
  for (ValueCell& cell : placed_) cell.type = ValueType::Null;
  return kOk;
}

int32_t ResultSetChain::PlaceJsonKeys(CDataIDContainer& block, int32_t compared) {
  keyed_.clear();
  std::vector<bool> json(static_cast<size_t>(compared), false);
  int32_t found = 0;
  if (int32_t code = block.MoveFirst(); code != kOk) return code;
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

const ValueCell* ResultSetChain::Placed(const ValueCell* row) {
  if (placed_from_.empty()) return row;
  for (uint32_t i = 0, k = 0; i < item_count_; ++i) {
    if (!hidden_[i]) placed_[i] = row[placed_from_[k++]];
  }
  return placed_.data();
}

// A row that enters the chain is the chain's own copy: the block's storage
// is emptied for the next block. The byte the marking modes use starts
// clear.
int32_t ResultSetChain::Insert(CSortRowSet& set, const ValueCell* row, SortInsertMode mode) {
  const void* entered = row;
  const uint32_t cells = item_count_ + static_cast<uint32_t>(keyed_.size());
  if (mode != SortInsertMode::kMarkMatch) {
    auto* copy = static_cast<ValueCell*>(pool_.Alloc(static_cast<uint32_t>(sizeof(ValueCell) * cells)));
    if (copy == nullptr) return NoMemory();
    for (uint32_t i = 0; i < item_count_; ++i) {
      if (!CopyCellsWithText(pool_, &row[i], 1, &copy[i])) return NoMemory();
      copy[i].average_mark = 0;
    }
    if (int32_t code = FillJsonKeys(copy, pool_); code != kOk) return code;
    entered = copy;
  } else if (!keyed_.empty()) {
    probe_.assign(row, row + item_count_);
    probe_.resize(cells);
    probe_pool_.Reset();
    if (int32_t code = FillJsonKeys(probe_.data(), probe_pool_); code != kOk) return code;
    entered = probe_.data();
  }
  SortInsertRequest request;
  request.row = const_cast<void*>(entered);
  request.mode = mode;
  bool found = false;
  SortEntry* entry = nullptr;
  const int32_t code = set.Insert(request, &found, &entry);
  return code == kOutOfMemory ? NoMemory() : code;
}

int32_t ResultSetChain::Merge(CDataIDContainer& block, uint8_t op, bool first, const DriverLimit& taken,
                              bool orders_chain) {
  if (first) {
    if (int32_t code = LayOut(block, orders_chain); code != kOk) return code;
  }
  if (current_ == nullptr || !PlaceCells(block)) return kBadArgument;
  // A DISTINCT union removes the equal rows of everything before it too,
  // those a UNION ALL kept.
  if (!first && op == kSetOpUnion && holds_equal_rows_) {
    if (int32_t code = KeepUnique(); code != kOk) return code;
  }
  SortInsertMode mode = SortInsertMode::kUnique;
  if (op == kSetOpUnionAll) mode = SortInsertMode::kOrdered;
  if (mode == SortInsertMode::kOrdered) holds_equal_rows_ = true;
  if (!first && (op == kSetOpIntersect || op == kSetOpExcept)) mode = SortInsertMode::kMarkMatch;
  if (int32_t code = block.MoveFirst(); code != kOk) return code;
  uint64_t passed = 0;
  for (uint64_t merged = 0; merged < taken.count;) {
    const uint64_t* ids = nullptr;
    const ValueCell* row = nullptr;
    if (int32_t code = block.NextRow(&ids, &row); code != kOk) return code;
    if (row == nullptr) break;
    if (passed < taken.offset) {
      ++passed;
      continue;
    }
    if (int32_t code = Insert(*current_, Placed(row), mode); code != kOk) return code;
    ++merged;
  }
  if (mode != SortInsertMode::kMarkMatch) return kOk;
  return KeepMarked(op == kSetOpIntersect ? SortInsertMode::kMarkMatch : SortInsertMode::kMarkMatchForMissing);
}

// One of each set of equal rows moves to the spare set.
int32_t ResultSetChain::KeepUnique() {
  CSortRowSet& spare = current_ == &set_a_ ? set_b_ : set_a_;
  if (int32_t code = current_->StartWalk(); code != kOk) return code;
  while (true) {
    void* row = nullptr;
    void* keys = nullptr;
    if (int32_t code = GetNextSortedEntry(*current_, &row, &keys); code != kOk) return code;
    if (row == nullptr) break;
    if (int32_t code = Insert(spare, static_cast<const ValueCell*>(row), SortInsertMode::kUnique); code != kOk) {
      return code;
    }
  }
  current_->Reset();
  current_ = &spare;
  holds_equal_rows_ = false;
  return kOk;
}

// INTERSECT keeps the rows the block met, EXCEPT the others: they move to
// the spare set, whose rows start unmarked for the next block.
int32_t ResultSetChain::KeepMarked(SortInsertMode mode) {
  CSortRowSet& spare = current_ == &set_a_ ? set_b_ : set_a_;
  if (int32_t code = current_->CopyMarked(mode, spare); code != kOk) return code == kOutOfMemory ? NoMemory() : code;
  current_->Reset();
  current_ = &spare;
  if (int32_t code = spare.StartWalk(); code != kOk) return code;
  while (true) {
    void* row = nullptr;
    void* keys = nullptr;
    if (int32_t code = GetNextSortedEntry(spare, &row, &keys); code != kOk) return code;
    if (row == nullptr) return kOk;
    static_cast<ValueCell*>(row)[0].average_mark = 0;
  }
}

int32_t ResultSetChain::MoveFirst() {
  given_ = 0;
  if (current_ == nullptr) return kOk;
  if (int32_t code = current_->StartWalk(); code != kOk) return code;
  for (uint64_t skipped = 0; skipped < offset_; ++skipped) {
    const ValueCell* row = nullptr;
    if (int32_t code = NextMerged(&row); code != kOk) return code;
    if (row == nullptr) break;
  }
  return kOk;
}

int32_t ResultSetChain::NextRow(const ValueCell** row) {
  *row = nullptr;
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
