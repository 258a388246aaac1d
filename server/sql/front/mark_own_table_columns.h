#pragma once
// The column references of a generated column's expression name columns of
// the table being defined; the binder resolves them there. The walk marks
// every column operand of the tree: table number (byte 5) and byte 6 := 1.
#include <cstdint>

#include "core/session/condition_walk.h"

namespace trelun {

// The callback of WalkConditionTree: a column operand (kind 0 or 9 whose
// record's byte 1 is 1) is marked; a sub-expression (kind 1) is walked with
// this callback; other kinds are left alone. `context` is the walk's depth
// counter (an int).
[[nodiscard]] int32_t MarkOwnTableColumns(const ExprBytes& expr, uint8_t kind, uint32_t position, bool* stop,
                                          void* context);

// Marks the column operands of the expression whose root is at `root` in
// `expr` (positions relative to the expression's area). 0, or
// kExpectedExpression for a tree nested deeper than any parse makes.
[[nodiscard]] int32_t MarkColumnsOfExpression(const ExprBytes& expr, uint32_t root);

}  // namespace trelun
