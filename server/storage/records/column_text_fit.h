#pragma once
// Declared lengths of CHAR(n) and VARCHAR(n) count characters. A longer
// value is refused when the session's sql_mode is strict and cut at a
// character boundary, with a warning, otherwise. A terminating NUL byte is
// not a character of the value.
#include <cstdint>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// The characters a CHAR or VARCHAR column accepts; 0 for other columns and
// for columns whose length is not known (no limit is applied then).
uint32_t DeclaredCharacters(ValueType column_type, const FieldInfo& field, const TableFieldInfo* definition);

// The bytes of the first `characters` characters of the `length` bytes at
// `text` (all of them when there are no more characters).
uint32_t CharactersEnd(const uint8_t* text, uint32_t length, uint32_t characters);

// True when a text cell holds more than `characters` characters, a
// terminating NUL not counted.
bool TextLongerThan(const ValueCell& cell, uint32_t characters);

// Fits a text cell to at most `characters` characters (0: no limit).
// kOk when it fits or was cut (then *warning becomes kDataTooLongForColumn);
// kDataTooLongForColumn when strict and too long. A cut text that ended in
// a NUL (counted in its length, as SQL texts are) is copied into `pool`
// with its NUL; 3 when the pool has no room, 4 without a pool.
[[nodiscard]] int32_t FitTextToColumn(ValueCell& cell, uint32_t characters, bool strict, int32_t* warning,
                                      CTrelunBufferPool* pool);

// True for an sql_mode that refuses values that do not fit.
bool IsStrictSqlMode(uint32_t mode);

}  // namespace trelun
