#pragma once
// A key range read as its two ends, and the two ways ranges on one key
// column combine: the intersection (AND) and the smallest range holding
// both (OR). Only ranges whose bounds are known values and whose ends are
// plain comparisons combine; LIKE prefixes, IS NULL and bounds known only
// per row are left as they are by the callers.
#include <cstdint>

#include "core/collation/collation.h"
#include "core/session/access_records.h"

namespace trelun {

struct RangeEnd {
  bool present = false;  // false: unbounded on this side
  bool inclusive = false;
  ValueCell value{};
};

struct RangeEnds {
  RangeEnd low;
  RangeEnd high;
  bool from_equality = false;  // the range is one value, written as =
};

// Whether the range's ends can be compared with another's.
bool HasComparableEnds(const KeyRange& range);
RangeEnds EndsOf(const KeyRange& range);
// The code and cells describing `ends` (a one-sided range keeps its bound in
// the low cell); sets the empty flag when no value lies between the ends.
// False for a range unbounded on both sides.
bool WriteEnds(const RangeEnds& ends, TextOrder text_order, KeyRange& range);

// Whether no value lies in the range (BETWEEN 10 AND 5); false for a
// range whose ends cannot be compared.
bool HoldsNoValue(const KeyRange& range, TextOrder text_order);

// The intersection of two ranges; `from_second` tells which of the
// result's ends came from `b` (low, high).
RangeEnds IntersectEnds(const RangeEnds& a, const RangeEnds& b, TextOrder text_order, bool from_second[2]);
// The smallest range holding both.
RangeEnds HullEnds(const RangeEnds& a, const RangeEnds& b, TextOrder text_order);
// Whether a value can lie in both ranges.
bool EndsMeet(const RangeEnds& a, const RangeEnds& b, TextOrder text_order);
bool SameEnds(const RangeEnds& a, const RangeEnds& b, TextOrder text_order);

}  // namespace trelun
