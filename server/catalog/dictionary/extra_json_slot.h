#pragma once
// A table's extra JSON column: one column slot past its columns (column
// number 254) holding a JSON document per row beside the row's columns.
// Statements name it "$" or $JSON; keys on JSON paths read it. It has no
// entry in the table's record: every table has it, so a table loaded or
// made anew gets it from its column count alone.
#include "core/catalog_base/field_info.h"

namespace trelun {

struct ObjectInfo;

// Marks the slot after the table's columns as its extra JSON column. A
// descriptor without a spare slot (built-in objects, views) is left alone.
void GiveExtraJsonSlot(ObjectInfo& table);

// True when the table's last slot is its extra JSON column.
bool HasExtraJsonColumn(const ObjectInfo& table);

// True for the entry of the extra JSON column, which no column list, name
// lookup or row rule of the table's own columns counts.
bool IsExtraJsonField(const FieldInfo& field);

}  // namespace trelun
