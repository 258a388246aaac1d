#pragma once
// The character set a table's text is kept in: a column's own, else its
// table's default, else utf8 (33) when the table names none.
#include <cstdint>

namespace trelun {

struct ObjectInfo;
struct TableFieldInfo;

uint8_t TableCharset(const ObjectInfo& object);
// The table's default collation: its character set's own unless it keeps
// another of that set.
uint8_t TableCollation(const ObjectInfo& object);
uint8_t ColumnCharset(const ObjectInfo& object, const TableFieldInfo& definition);
// A text column's collation: its own when it names one of its set, else
// the table's when the column is of the table's set, else its set's
// default (a utf8mb4 column's is utf8mb4_general_ci).
uint8_t ColumnCollationOf(const ObjectInfo& object, const TableFieldInfo& definition);

}  // namespace trelun
