#pragma once
// The per-column definition record of a table, owned by the catalogue. The
// value layer reads only the member list of ENUM and SET columns: the column
// writer resolves member texts against it, and ENUM/SET-marked integer cells
// point at it (bytes 16-23) so that comparisons can find their members. The
// catalogue adds the rest of a column's definition behind these fields.
#include <cstdint>

namespace trelun {

struct TableFieldInfo {
  const char* const* members;  // NUL-terminated member texts in declared order
  int32_t member_count;
};

}  // namespace trelun
