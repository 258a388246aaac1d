#pragma once
// The column a select item is, when it is nothing more than a column.
#include <cstdint>

namespace trelun {

struct ExprEvaluator;

// The column reference record of select item `select_item` when its
// expression is a bare column, else null (any operator, call or constant).
const uint8_t* PlainColumnOfItem(const ExprEvaluator& evaluator, uint32_t select_item);

}  // namespace trelun
