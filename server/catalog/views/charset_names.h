#pragma once
// Names of character sets and collations by their MySQL collation number.
// A character set is numbered by its default collation (33 utf8); an alias
// (utf8mb3 for utf8) follows the name shown, so it names the same number.
#include <cstdint>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

// The name, or null for a code that names none.
const char* CharsetName(uint8_t code);
const char* CollationName(uint8_t code);

// The code of a name (no case): false for a name the server does not know.
bool FindCharsetCode(std::string_view name, uint8_t& code);
bool FindCollationCode(std::string_view name, uint8_t& code);

// Set the cell to the name as a text reference (length counting the
// terminating zero); a code that names none leaves the cell unchanged.
void GetCharsetName(uint8_t code, ValueCell& cell);
void GetCollationName(uint8_t code, ValueCell& cell);

}  // namespace trelun
