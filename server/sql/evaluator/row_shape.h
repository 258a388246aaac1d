#pragma once
// Rows compare member by member, and a member may be a row of its own:
// ((1, 2), 3) = ((1, 2), 3) holds, while ((1, 2), 3) = (1, 2, 3) is
// refused as MySQL refuses it, for the row (1, 2) meets the single value 1.
// The values are compared flat once both sides nest alike.
#include <cstdint>

namespace trelun {

struct ExprEvaluator;

// kOk when the two sides of a row comparison nest alike, else
// kFieldNumberError with `width` the width of the first left member that
// differs (1 for a single value). A sub-query member is a row of any width.
int32_t CompareRowShapes(const ExprEvaluator& e, uint8_t left_kind, uint32_t left, uint8_t right_kind,
                         uint32_t right, uint32_t& width);

}  // namespace trelun
