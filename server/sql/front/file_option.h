#pragma once
// The file named by a DATAFILE, TABLEFILE, TREEFILE, INDEXFILE or KVFILE
// option: a string literal of 1 to 255 characters, stored as given (it
// only names an existing data file).
#include <cstdint>

#include "server/sql/front/ddl_words.h"

namespace trelun {

inline constexpr int32_t kFileNameRoom = 256;

// The text of the literal at word `at` into `out`, NUL-terminated;
// `length` receives its length. kExpectedString (errorWord at it) for no
// literal, an empty one, or one that does not fit.
[[nodiscard]] int32_t ReadFileName(const DdlWords& w, int32_t at, char (&out)[kFileNameRoom], int32_t& length);
// The same, as a new NUL-terminated text in the statement arena.
[[nodiscard]] int32_t CopyFileName(const DdlWords& w, int32_t at, uint32_t& handle);

}  // namespace trelun
