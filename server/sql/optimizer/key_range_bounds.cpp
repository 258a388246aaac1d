// Ends of key ranges: intersections and hulls on one key column, compared
// in the key's own order.
#include "server/sql/optimizer/key_range_bounds.h"

#include "core/rows/cell_order.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

int32_t Compare(const ValueCell& a, const ValueCell& b, TextOrder text_order) {
  return CompareCellOrder(a, b, text_order);
}

// The tighter (`tighter` set) or looser of two ends of one side: for a
// low end the larger value is the tighter, for a high end the smaller.
RangeEnd PickEnd(const RangeEnd& a, const RangeEnd& b, TextOrder text_order, bool low_side, bool tighter,
                 bool& took_b) {
  took_b = false;
  // A missing end is unbounded, so tightening prefers the end that is present and loosening
  // prefers the one that is missing. With both missing either copy serves, and `took_b` stays
  // false because `b` supplied no bound.
  if (!a.present || !b.present) {
    const bool take_b = tighter ? !a.present : !b.present;
    took_b = take_b && b.present;
    return take_b ? b : a;
  }
  const int32_t c = Compare(a.value, b.value, text_order);
  // For low ends 3 and 5, `c` is negative and `b` lies further inside: tightening takes 5,
  // loosening keeps 3. For high ends 3 and 5 the picks are reversed.
  const bool b_beyond = low_side ? c < 0 : c > 0;  // b lies further inside the range
  bool take_b = tighter ? b_beyond : (c != 0 && !b_beyond);
  // On equal values only inclusiveness decides: `> 5` is tighter than `>= 5`. A full tie keeps
  // `a`, so `b` is not reported as the source of the end.
  if (c == 0) take_b = tighter ? (a.inclusive && !b.inclusive) : (!a.inclusive && b.inclusive);
  took_b = take_b;
  return take_b ? b : a;
}

// Equal ends hold a value only when both are inclusive, so `> 5 AND <= 5` is empty. Only the order
// of the ends is looked at: `> 5 AND < 6` does not count as empty, even for integers. A range open
// on one side is never empty here.
bool EmptyBetween(const RangeEnds& ends, TextOrder text_order) {
  if (!ends.low.present || !ends.high.present) return false;
  const int32_t c = Compare(ends.low.value, ends.high.value, text_order);
  return c > 0 || (c == 0 && !(ends.low.inclusive && ends.high.inclusive));
}

}  // namespace

// This test has to come before EndsOf, which reads any code other than the five single comparisons
// as some form of BETWEEN. Both cells are tested, even for codes that use only the low one.
bool HasComparableEnds(const KeyRange& range) {
  if (range.low.type == ValueType::NoRow || range.high.type == ValueType::NoRow) return false;
  switch (range.code) {
    case kKindEqual: case kKindGreater: case kKindGreaterEqual: case kKindLess: case kKindLessEqual:
    case kKindBetween: case kKindBetweenOpenLow: case kKindBetweenOpenHigh: case kKindBetweenOpen: return true;
    default: return false;
  }
}

RangeEnds EndsOf(const KeyRange& range) {
  RangeEnds ends;
  switch (range.code) {
    case kKindEqual:
      ends.low = {true, true, range.low};
      ends.high = {true, true, range.low};
      ends.from_equality = true;
      break;
    case kKindGreater: ends.low = {true, false, range.low}; break;
    case kKindGreaterEqual: ends.low = {true, true, range.low}; break;
    case kKindLess: ends.high = {true, false, range.low}; break;
    case kKindLessEqual: ends.high = {true, true, range.low}; break;
    default:
      // An end is inclusive unless the code names it as open: kKindBetweenOpenHigh keeps the low
      // end and excludes the high one.
      ends.low = {true, range.code == kKindBetween || range.code == kKindBetweenOpenHigh, range.low};
      ends.high = {true, range.code == kKindBetween || range.code == kKindBetweenOpenLow, range.high};
      break;
  }
  return ends;
}

bool WriteEnds(const RangeEnds& ends, TextOrder text_order, KeyRange& range) {
  // Returning before the first write leaves `range` as it was when there is no bound to describe.
  if (!ends.low.present && !ends.high.present) return false;
  range.empty = EmptyBetween(ends, text_order) ? 1 : 0;
  // Clearing the high cell first keeps a bound of the earlier range from surviving under a code
  // that uses only the low cell.
  range.high = ValueCell{};
  if (ends.low.present && ends.high.present) {
    range.low = ends.low.value;
    // kKindEqual stores one cell, so it is used only for a range that still holds its value; an
    // empty one keeps both ends. Without `from_equality`, `>= 5 AND <= 5` is written as BETWEEN 5
    // AND 5.
    if (ends.from_equality && range.empty == 0) {
      range.code = kKindEqual;
      return true;
    }
    range.high = ends.high.value;
    if (ends.low.inclusive) range.code = ends.high.inclusive ? kKindBetween : kKindBetweenOpenHigh;
    else range.code = ends.high.inclusive ? kKindBetweenOpenLow : kKindBetweenOpen;
    return true;
  }
  const RangeEnd& only = ends.low.present ? ends.low : ends.high;
  range.low = only.value;
  if (ends.low.present) range.code = only.inclusive ? kKindGreaterEqual : kKindGreater;
  else range.code = only.inclusive ? kKindLessEqual : kKindLess;
  return true;
}

bool HoldsNoValue(const KeyRange& range, TextOrder text_order) {
  return HasComparableEnds(range) && EmptyBetween(EndsOf(range), text_order);
}

// Each side is picked on its own. `>= 3 AND < 10` with `> 3 AND <= 20` gives `> 3 AND < 10`: the
// low end comes from `b`, the high end from `a`, and `from_second` is {true, false}.
RangeEnds IntersectEnds(const RangeEnds& a, const RangeEnds& b, TextOrder text_order, bool from_second[2]) {
  RangeEnds out;
  out.low = PickEnd(a.low, b.low, text_order, true, true, from_second[0]);
  out.high = PickEnd(a.high, b.high, text_order, false, true, from_second[1]);
  // Within an equality's range the result is that equality.
  out.from_equality = (a.from_equality || b.from_equality) && !EmptyBetween(out, text_order) && out.low.present &&
                      out.high.present && Compare(out.low.value, out.high.value, text_order) == 0;
  return out;
}

// The hull also covers a gap between the two ranges: 1 to 3 and 7 to 9 give 1 to 9, values 4 to 6
// included. `= 5` with `= 7` becomes the range 5 to 7, so the equality mark survives only when
// both name the same value.
RangeEnds HullEnds(const RangeEnds& a, const RangeEnds& b, TextOrder text_order) {
  RangeEnds out;
  bool unused = false;
  out.low = PickEnd(a.low, b.low, text_order, true, false, unused);
  out.high = PickEnd(a.high, b.high, text_order, false, false, unused);
  out.from_equality = a.from_equality && b.from_equality && SameEnds(a, b, text_order);
  return out;
}

// Ranges that only touch meet when both include the shared value: `<= 5` and `>= 5` do, `< 5` and
// `>= 5` do not.
bool EndsMeet(const RangeEnds& a, const RangeEnds& b, TextOrder text_order) {
  bool unused[2] = {};
  const RangeEnds both = IntersectEnds(a, b, text_order, unused);
  return !EmptyBetween(both, text_order);
}

// The value and inclusiveness of a missing end are ignored, and so is `from_equality`: `= 5` and
// BETWEEN 5 AND 5 have the same ends.
bool SameEnds(const RangeEnds& a, const RangeEnds& b, TextOrder text_order) {
  const auto same = [text_order](const RangeEnd& x, const RangeEnd& y) {
    if (x.present != y.present) return false;
    return !x.present || (x.inclusive == y.inclusive && Compare(x.value, y.value, text_order) == 0);
  };
  return same(a.low, b.low) && same(a.high, b.high);
}

}  // namespace trelun
