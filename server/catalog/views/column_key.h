#pragma once
// The KEY of SHOW COLUMNS and the COLUMN_KEY of information_schema COLUMNS,
// decided alike as MySQL shows them: "PRI" for a column of the primary key,
// "UNI" for the column of a one-column unique index, "MUL" for the first
// column of any other index, else "".
#include <cstdint>

namespace trelun {

struct ObjectInfo;

// `column` is the 1-based column number.
const char* ColumnKeyText(const ObjectInfo& object, uint8_t column);

}  // namespace trelun
