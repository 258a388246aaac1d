#pragma once
// The JSON path of a key written after "$" in a key column list.
#include <cstdint>

#include "server/sql/ddl_parser/ddl_tokens.h"

namespace trelun {

// Tokens [first, end) (the words after "$") into a new IndexPath; `path`
// receives its handle. kOk, kJsonKeyFormatInvalid for a key that is not in
// double quotes, kExpectedExpression for any other fault (a second [ANY], a
// subscript outside 0..32766, a key longer than 255 bytes), kOutOfMemory.
[[nodiscard]] int32_t ParseIndexPath(const DdlTokens& t, int32_t first, int32_t end, uint32_t& path);

}  // namespace trelun
