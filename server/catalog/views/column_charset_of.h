#pragma once
// The character set a table's text is kept in: a column's own, else its
// table's default, else utf8 (33) when the table names none.
#include <cstdint>

namespace trelun {

struct ObjectInfo;
struct TableFieldInfo;

uint8_t TableCharset(const ObjectInfo& object);
uint8_t ColumnCharset(const ObjectInfo& object, const TableFieldInfo& definition);

}  // namespace trelun
