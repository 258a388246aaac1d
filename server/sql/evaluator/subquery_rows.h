#pragma once
// The rows one run of a sub-query gave, copied out of its result, and
// what the operators around a sub-query make of them: a scalar value, a
// row's existence, the membership of IN and NOT IN, and the comparisons
// quantified by ALL and ANY (SOME).
//
// Everything is three-valued as MySQL's NULL rules have it. No rows: a
// scalar is NULL, EXISTS 0, IN and ANY 0, NOT IN and ALL 1, whatever the
// left value. ALL and ANY compare with the lowest and highest non-NULL
// row (the bounds): a failing comparison makes ALL 0, else a NULL row or a
// NULL left value makes it NULL, else 1; ANY alike the other way round.
// Bounds hold only where the rows and the value compare in one order (all
// numbers, or all text): otherwise ('10' and '9' against 10) every row is
// compared.
// `= ALL` needs both bounds equal to the value, `<> ANY` either bound to
// differ from it; `= ANY` is IN and `<> ALL` is NOT IN.
//
// A correlated sub-query fills the same record again for every outer row:
// its cells and text blocks are kept and reused, never freed per row.
#include <cstdint>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/evaluator/in_list_set.h"

namespace trelun {

class SubqueryRows {
 public:
  // `text_block`: the size of the blocks the rows' texts are copied into.
  explicit SubqueryRows(uint32_t text_block = 0x4000) : text_(text_block) {}

  // Forgets the rows of the last run (keeps the memory).
  void Clear();
  // Appends one row of `width` cells, their text copied. Every row of a
  // run has the first row's width. kOk or kOutOfMemory.
  [[nodiscard]] int32_t Append(const ValueCell* cells, uint8_t width);

  // A correlated sub-query met while a value of the outer row is not
  // available yet (a table the join has not reached, a level further out):
  // not run, the rows stand for that marker (NoRow or ForeignRow) until
  // the next run.
  void MarkPending(ValueType marker) {
    Clear();
    pending_ = marker;
  }
  ValueType Pending() const { return pending_; }

  // Whether a row of `width` cells equal to `cells` (NULLs matching NULLs)
  // is among the rows.
  [[nodiscard]] int32_t Holds(const ValueCell* cells, uint8_t width, bool& held);

  uint64_t Count() const { return count_; }
  // About what the rows hold: their cells, their texts and, once made, the
  // set that looks them up (what a statement's memory budget is told).
  uint64_t HeldBytes() const;
  uint8_t Width() const { return width_; }
  // The width of a run that gave no row, so that a row comparison with it
  // knows how many NULLs it stands for.
  void SetEmptyWidth(uint8_t width) {
    if (count_ == 0) width_ = width;
  }
  const ValueCell* Row(uint64_t index) const { return cells_.data() + index * width_; }

  // The value of a scalar sub-query: NULL without rows; 1531 for two rows
  // or more, 1816 for a width other than one.
  [[nodiscard]] int32_t ScalarValue(ValueCell& out) const;
  // Whether `probe` (`count` cells) is among the rows: 1, 0, or 2 when
  // unknown. 0 without rows, even for a NULL probe. 1532 for a probe of
  // another width.
  [[nodiscard]] int32_t Membership(const ValueCell* probe, uint8_t count, uint8_t& answer);
  // `x op ALL (rows)` (`all`) or `x op ANY (rows)`, `op` a comparison
  // operator (19 <=> to 25 <=): 1, 0 or 2. 1816 for a width other than
  // one.
  [[nodiscard]] int32_t Quantified(uint8_t op, bool all, const ValueCell& x, uint8_t& answer);

 private:
  void MakeBounds();
  // ALL or ANY by comparing the value with every row.
  uint8_t CompareEachRow(uint8_t op, bool all, const ValueCell& x) const;
  [[nodiscard]] int32_t MakeSet();

  std::vector<ValueCell> cells_;
  CTrelunBufferPool text_;
  uint64_t text_bytes_ = 0;
  uint64_t count_ = 0;
  uint8_t width_ = 0;
  ValueType pending_ = ValueType::None;
  // The bounds of the first column, made on first use after a run.
  bool bounds_made_ = false;
  bool null_seen_ = false;
  const ValueCell* low_ = nullptr;
  const ValueCell* high_ = nullptr;
  uint8_t bounds_class_ = 0;  // the rows' type class, kMixedClasses when they differ
  // The rows as an IN set, made on first use after a run.
  InListSet set_;
  bool set_made_ = false;
};

}  // namespace trelun
