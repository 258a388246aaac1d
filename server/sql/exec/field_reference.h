#pragma once
// A column of the current table read without a reference of the statement:
// a column reference is made on the spot for the evaluator's table and
// read from the row the evaluator holds for that table.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

struct ExprEvaluator;

// Column `column` of table number `table_number` (its row as the
// evaluator's rows give it) into `out`: the evaluator's codes.
[[nodiscard]] int32_t BuildFieldReference(ExprEvaluator& evaluator, uint8_t table_number, uint8_t column,
                                          ValueCell& out);

}  // namespace trelun
