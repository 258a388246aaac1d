#pragma once
// The columns of a table as its stored records need them: the column slots
// of its descriptor, each slot's column entry and, for tables with a schema,
// its full definition. Column number n lives in slot n - 1; the slot of the
// extra JSON column (the last one, when the table has it) holds column 254.
#include <cstdint>

#include "core/encoding/log_field_value.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

struct ObjectInfo;

// The descriptor's slots: its column array size (its column count when the
// array size is not set), entries and definitions.
ObjectColumns ColumnsOfObject(const ObjectInfo& object);

// True when the last slot is the extra JSON column.
bool HasExtraJsonSlot(const ObjectColumns& columns);

// The column number stored in entries of slot s: s + 1, or 254 for the
// extra JSON column's slot.
uint8_t ColumnNumberOfSlot(const ObjectColumns& columns, uint32_t slot);

// The type of column n's values: JSON for 254 (when the table has that
// column), the entry's type otherwise; None for a column the table does not
// have.
ValueType ColumnTypeOf(const ObjectColumns& columns, uint32_t column);

// The full definition of column n, or null (no schema, no such column, the
// extra JSON column).
const TableFieldInfo* ColumnDefinitionOf(const ObjectColumns& columns, uint32_t column);

}  // namespace trelun
