#pragma once
// The column a select item or an expression is, when it is nothing more
// than a column.
#include <cstdint>

namespace trelun {

struct ExprEvaluator;

// The column reference record of select item `select_item` when its
// expression is a bare column, else null (any operator, call or constant).
const uint8_t* PlainColumnOfItem(const ExprEvaluator& evaluator, uint32_t select_item);

// The column reference record of the expression node `expression` when it
// is a bare column, else null.
const uint8_t* PlainColumnOfExpression(const ExprEvaluator& evaluator, uint32_t expression);

}  // namespace trelun
