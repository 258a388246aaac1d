#pragma once
// The records SQL PREPARE and EXECUTE leave in the statement arena (the
// head's first record). Parsing them touches no session state: the query
// handler reads them and keeps, runs or replaces the statement of the name
// itself, so that a statement prepared in SQL keeps its parse and plan as
// one prepared through the binary protocol does.
#include <cstddef>
#include <cstdint>

namespace trelun {

// The longest statement name, in bytes (MySQL's identifier length).
inline constexpr size_t kPreparedNameBytes = 64;

// PREPARE name FROM 'text' | @variable.
struct SqlPrepareRecord {
  char name[kPreparedNameBytes];  // NUL-terminated, as written (names are case-sensitive)
  uint32_t text;                  // arena handle of the statement text, NUL-terminated
  uint32_t text_length;           // its bytes without the NUL
};
static_assert(sizeof(SqlPrepareRecord) == 72);
static_assert(offsetof(SqlPrepareRecord, text) == 64);

// EXECUTE name [USING @a, @b ...].
struct SqlExecuteRecord {
  char name[kPreparedNameBytes];
  uint32_t variables;       // arena handle of the variables' names, each NUL-terminated, back to back
  uint32_t variable_count;  // 0 without USING
  uint32_t variables_size;  // bytes of the names with their NULs
};
static_assert(sizeof(SqlExecuteRecord) == 76);
static_assert(offsetof(SqlExecuteRecord, variables) == 64);

}  // namespace trelun
