#pragma once
// Comparisons where one side is JSON (a value marked as JSON text, or a
// number or string read at a path of a document): both sides are compared
// as JSON values, as MySQL 5.7 compares them. The other
// side is taken as the JSON form of its SQL value, so a text compares with
// a JSON string and a number with a JSON number; values of different JSON
// types are unequal and order by their types.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

inline bool IsJsonComparison(const ValueCell& a, const ValueCell& b) {
  return a.IsJsonText() || b.IsJsonText() || a.IsJsonScalar() || b.IsJsonScalar();
}

// The order of two non-NULL values, one of them JSON: -1, 0 or 1; false
// when a side could not be read as JSON (a marked text that is none).
// Scratch memory is this thread's own, reused from comparison to
// comparison.
[[nodiscard]] bool CompareAsJson(const ValueCell& a, const ValueCell& b, int* order);

}  // namespace trelun
