#pragma once
// The column references of a generated column's expression name columns of
// the table being defined; the binder resolves them there. The walk marks
// every column operand of the tree: table number (byte 5) and byte 6 := 1.
#include <cstdint>

#include "core/document/base_bson.h"

namespace trelun {

// One operand side of a node, as a condition-tree walk hands it over: the
// address of its kind byte and of its handle.
using OperandVisitor = int32_t (*)(CBaseBson& arena, uint8_t* kind, uint32_t* handle, int32_t* stop, void* context);

// Calls `visit` on each operand side of the node at `node`: the arguments of
// a call, else the left and then (unless *stop was set) the right side.
// 0, or the first non-zero result of `visit`; a null node gives 0.
[[nodiscard]] int32_t WalkOperandSides(CBaseBson& arena, uint32_t node, OperandVisitor visit, int32_t* stop,
                                       void* context);

// The visitor: a column operand (kind 0 or 9 whose record's byte 1 is 1)
// is marked; a sub-expression (kind 1) is walked with this visitor; other
// kinds are left alone.
[[nodiscard]] int32_t MarkOwnTableColumns(CBaseBson& arena, uint8_t* kind, uint32_t* handle, int32_t* stop,
                                          void* context);

// Marks the column operands of the expression tree at `root` (handles
// relative to the arena's base now).
[[nodiscard]] int32_t MarkColumnsOfExpression(CBaseBson& arena, uint32_t root);

}  // namespace trelun
