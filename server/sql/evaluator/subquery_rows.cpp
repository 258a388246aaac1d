#include "server/sql/evaluator/subquery_rows.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/evaluator/value_compare.h"

namespace trelun {
namespace {

constexpr uint8_t kNullSafeEqual = 19;
constexpr uint8_t kEqual = 20;
constexpr uint8_t kNotEqual = 21;
constexpr uint8_t kGreater = 22;
constexpr uint8_t kGreaterEqual = 23;

bool IsNullish(const ValueCell& c) { return c.type == ValueType::Null || c.type == ValueType::None; }

constexpr uint8_t kMixedClasses = 0xFF;

bool IsMarker(const ValueCell& c) { return c.type == ValueType::NoRow || c.type == ValueType::ForeignRow; }

}  // namespace

void SubqueryRows::Clear() {
  cells_.clear();
  text_.Reset();
  text_bytes_ = 0;
  count_ = 0;
  width_ = 0;
  pending_ = ValueType::None;
  bounds_made_ = false;
  null_seen_ = false;
  low_ = high_ = nullptr;
  set_made_ = false;
}

int32_t SubqueryRows::Append(const ValueCell* cells, uint8_t width) {
  if (count_ == 0) width_ = width;
  if (width != width_) return kFieldNumberError;
  const size_t at = cells_.size();
  try {
    cells_.resize(at + width);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (!CopyCellsWithText(text_, cells, width, cells_.data() + at)) return kOutOfMemory;
  for (uint8_t c = 0; c < width; ++c) {
    if (ValueCell::HoldsBuffer(cells[c].type)) text_bytes_ += cells[c].length;
  }
  ++count_;
  bounds_made_ = false;
  // A set made already takes the row too: rows added one by one and
  // looked up in between (a recursive WITH under UNION) build it once.
  return set_made_ ? set_.Add(cells_.data() + at, width) : kOk;
}

uint64_t SubqueryRows::HeldBytes() const {
  // A set entry: its hash slot, its copied cells and their place.
  constexpr uint64_t kSetEntryBytes = 64;
  const uint64_t set_bytes = set_made_ ? count_ * (kSetEntryBytes + uint64_t{width_} * sizeof(ValueCell)) : 0;
  return cells_.capacity() * sizeof(ValueCell) + text_bytes_ + set_bytes;
}

int32_t SubqueryRows::Holds(const ValueCell* cells, uint8_t width, bool& held) {
  held = false;
  if (count_ == 0 || width != width_) return kOk;
  // The set matches NULL against nothing; rows with a NULL are compared
  // one by one, a NULL equal to a NULL, as duplicates are removed.
  for (uint8_t c = 0; c < width; ++c) {
    if (!IsNullish(cells[c])) continue;
    for (uint64_t r = 0; r < count_ && !held; ++r) held = CompareValueLists(cells, Row(r), width) == 0;
    return kOk;
  }
  uint8_t answer = kAnswerFalse;
  if (int32_t code = Membership(cells, width, answer); code != kOk) return code;
  held = answer == kAnswerTrue;
  return kOk;
}

int32_t SubqueryRows::ScalarValue(ValueCell& out) const {
  if (count_ == 0) {
    out = NullCell();
    return kOk;
  }
  if (width_ != 1) return kSubqueryColumnCount;
  if (count_ > 1) return kSubqueryRecordCountIncorrect;
  out = cells_[0];
  return kOk;
}

int32_t SubqueryRows::MakeSet() {
  if (set_made_) return kOk;
  if (int32_t code = set_.Start(static_cast<uint32_t>(count_)); code != kOk) return code;
  for (uint64_t r = 0; r < count_; ++r) {
    if (int32_t code = set_.Add(Row(r), width_); code != kOk) return code;
  }
  set_made_ = true;
  return kOk;
}

int32_t SubqueryRows::Membership(const ValueCell* probe, uint8_t count, uint8_t& answer) {
  answer = kAnswerFalse;
  if (count_ == 0) return kOk;
  if (count != width_) return kFieldNumberError;
  if (int32_t code = MakeSet(); code != kOk) return code;
  return set_.Find(probe, count, answer);
}

void SubqueryRows::MakeBounds() {
  if (bounds_made_) return;
  low_ = high_ = nullptr;
  null_seen_ = false;
  bounds_class_ = 0;
  for (uint64_t r = 0; r < count_; ++r) {
    const ValueCell& c = cells_[r];
    if (IsNullish(c)) {
      null_seen_ = true;
      continue;
    }
    const uint8_t type_class = InSetTypeClass(c);
    if (bounds_class_ == 0) bounds_class_ = type_class;
    if (bounds_class_ != type_class) bounds_class_ = kMixedClasses;
    if (low_ == nullptr || CompareValueCells(c, *low_, TextOrder::kCollation) < 0) low_ = &c;
    if (high_ == nullptr || CompareValueCells(c, *high_, TextOrder::kCollation) > 0) high_ = &c;
  }
  bounds_made_ = true;
}

int32_t SubqueryRows::Quantified(uint8_t op, bool all, const ValueCell& x, uint8_t& answer) {
  if (count_ == 0) {
    answer = all ? kAnswerTrue : kAnswerFalse;
    return kOk;
  }
  if (width_ != 1) return kSubqueryColumnCount;
  if (IsMarker(x)) {
    answer = x.type == ValueType::ForeignRow ? kAnswerOuterValue : kAnswerLater;
    return kOk;
  }
  if (op == kNullSafeEqual) {
    // <=> never gives unknown: every row counts, NULL rows included.
    answer = all ? kAnswerTrue : kAnswerFalse;
    for (uint64_t r = 0; r < count_; ++r) {
      const bool equal = CompareTruth(op, x, cells_[r], TextOrder::kCollation) == kAnswerTrue;
      if (all && !equal) answer = kAnswerFalse;
      if (!all && equal) answer = kAnswerTrue;
    }
    return kOk;
  }
  if ((op == kEqual && !all) || (op == kNotEqual && all)) {
    uint8_t found = kAnswerFalse;
    if (int32_t code = Membership(&x, 1, found); code != kOk) return code;
    answer = all ? (found == kAnswerUnknown ? found : (found == kAnswerTrue ? kAnswerFalse : kAnswerTrue)) : found;
    return kOk;
  }
  MakeBounds();
  const bool unknown = null_seen_ || IsNullish(x);
  if (low_ == nullptr) {  // every row NULL
    answer = kAnswerUnknown;
    return kOk;
  }
  uint8_t decided = kAnswerFalse;
  if (!IsNullish(x) && bounds_class_ != InSetTypeClass(x)) {
    decided = CompareEachRow(op, all, x);
  } else if (op == kEqual || op == kNotEqual) {
    // = ALL needs both bounds equal to the value, <> ANY either to differ.
    const uint8_t first = CompareTruth(op, x, *low_, TextOrder::kCollation);
    const bool settled = all ? first == kAnswerFalse : first == kAnswerTrue;
    decided = settled ? first : CompareTruth(op, x, *high_, TextOrder::kCollation);
  } else {
    // ALL of > and >= must pass the highest row, ANY the lowest; < and <=
    // the other way round.
    const bool upward = op == kGreater || op == kGreaterEqual;
    decided = CompareTruth(op, x, *(upward == all ? high_ : low_), TextOrder::kCollation);
  }
  if (all) {
    answer = decided == kAnswerFalse ? kAnswerFalse : (unknown ? kAnswerUnknown : decided);
  } else {
    answer = decided == kAnswerTrue ? kAnswerTrue : (unknown ? kAnswerUnknown : decided);
  }
  return kOk;
}

uint8_t SubqueryRows::CompareEachRow(uint8_t op, bool all, const ValueCell& x) const {
  uint8_t decided = all ? kAnswerTrue : kAnswerFalse;
  for (uint64_t r = 0; r < count_; ++r) {
    if (IsNullish(cells_[r])) continue;  // the caller counts NULL rows
    const uint8_t one = CompareTruth(op, x, cells_[r], TextOrder::kCollation);
    if (all ? one == kAnswerFalse : one == kAnswerTrue) return one;
    if (one != decided) decided = kAnswerUnknown;
  }
  return decided;
}

}  // namespace trelun
