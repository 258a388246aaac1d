#pragma once
// Which keys on a JSON path a predicate over that path can read by, and
// with which key value. Such a key holds, per row, the value at its path
// when the value is of the key's type (a string for a text key, a whole
// number in range for an INT or BIGINT key, any number for a DOUBLE key)
// and no key otherwise; the predicate compares the path's value as JSON,
// by type and then by value or bytes. So only an equality with a constant
// of the key's kind finds all its rows among the key's: a number never
// equals a string, and a range would also hold values of the other JSON
// types, which order before or after every value of the key's.
#include <cstdint>

#include "core/json/json_key_path.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"
#include "server/catalog/dictionary/index_info.h"

namespace trelun {

// Whether `index` is a key on the extra JSON column's path `steps`.
// kOk with *same; kOutOfMemory.
[[nodiscard]] int32_t IsKeyOnJsonPath(const IndexInfo& index, const JsonKeyStep* steps, int32_t count,
                                      CTrelunBufferPool& pool, bool* same);

// The key value of a path key of `key_type` that `path = bound` reads its
// rows by, in `key`: false when the key holds no row the equality can
// hold for (a text against a number key, 2.5 against an INT key) or the
// bound is NULL or JSON.
bool JsonPathKeyBound(const ValueCell& bound, uint8_t key_type, CTrelunBufferPool& pool, ValueCell& key);

// Whether JsonPathKeyBound takes every value but NULL of a bound of value
// type `type` known only when the rows are read (a column of a table read
// before): texts for a text key, numbers for a DOUBLE key. An INT or
// BIGINT key takes none: such a column may hold a number the key cannot
// (INT UNSIGNED above INT, a fraction), whose rows lie outside the key.
bool JsonPathKeyTakesEveryValue(ValueType type, uint8_t key_type);

}  // namespace trelun
