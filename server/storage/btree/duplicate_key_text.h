#pragma once
// The text a refused duplicate key leaves in the session's error area, as
// a MySQL client reads it after "Duplicate entry ": "'10-ab' for key
// 'PRIMARY'", or "null for key 'PRIMARY'" when the key's first column is
// NULL.
#include <cstddef>
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// The joined column values are cut after at most this many bytes (whole
// characters) and end in "...".
inline constexpr size_t kDuplicateValuesLimit = 192;

// Writes the text for the key columns `values` (`count` cells; with
// `all_columns` false the first alone, as for a key found among old keys)
// and the index name (at most `name_size` bytes, zero-terminated within
// them or not) into `out`: at most `size` bytes with the terminating zero,
// cut at a UTF-8 character boundary. Numbers, dates and times are written
// in their text form; a column without one adds nothing but its "-".
void WriteDuplicateKeyText(const ValueCell* values, int32_t count, bool all_columns, const char* index_name,
                           size_t name_size, char* out, size_t size);

}  // namespace trelun
