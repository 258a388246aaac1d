#pragma once
// Binding the column references inside the stored expressions of a table's
// VIRTUAL generated columns to the table's column numbers. Run after the
// object's columns or its column-name map change, while the object is
// being built or is held exclusively.
#include <cstdint>

namespace trelun {

struct ObjectInfo;

// Writes into every column reference (a value record marked as one) the
// number of the column it names, 0 when the table has no such column; the
// walk follows sub-expressions and function arguments. kOk; kInvalidData
// when a stored expression nests deeper than any statement can, or leads
// back into itself (its positions come from the system file).
[[nodiscard]] int32_t BindFieldExpressions(ObjectInfo& object);

}  // namespace trelun
