#pragma once
// What the column views show of a column's type, in MySQL's words: the
// data type ("int", "varchar"), the column type ("int(10) unsigned",
// "enum('a','bc')", "decimal(10,2)") and the length and precision figures
// of information_schema COLUMNS. A column with a stored definition is read
// by its MySQL type code; one without (the columns of the built-in views)
// by its value type.
#include <cstdint>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "server/catalog/views/view_text_builder.h"

namespace trelun {

// A figure of information_schema COLUMNS; `set` false leaves the cell NULL.
struct ColumnFigure {
  bool set = false;
  int64_t value = 0;
};

struct ColumnFigures {
  ColumnFigure character_length;  // CHARACTER_MAXIMUM_LENGTH and CHARACTER_OCTET_LENGTH
  ColumnFigure numeric_precision;
  ColumnFigure numeric_scale;
  ColumnFigure datetime_precision;
};

// The data type word, or null for a type the views do not name.
const char* ColumnDataType(const TableFieldInfo& definition);
const char* ColumnDataType(const FieldInfo& field);

// Appends the column type; false (nothing appended) for a type the views
// do not name.
bool AppendColumnType(const TableFieldInfo& definition, const FieldInfo& field, ViewTextBuilder& text);
bool AppendColumnType(const FieldInfo& field, ViewTextBuilder& text);

// TIMESTAMP, which MySQL shows with NULL when it takes NULL (a TIMESTAMP
// is NOT NULL unless it says so there).
bool IsTimestampColumn(const TableFieldInfo& definition);

ColumnFigures GetColumnFigures(const TableFieldInfo& definition, const FieldInfo& field);
ColumnFigures GetColumnFigures(const FieldInfo& field);

// True for the MySQL type codes of character columns (VARCHAR, CHAR).
bool IsCharacterColumn(const TableFieldInfo& definition);

}  // namespace trelun
