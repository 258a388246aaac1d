#pragma once
// Collation and character-set names of SQL statements mapped to the one-byte
// collation numbers of the MySQL client/server protocol. Names compare
// without regard to ASCII case; a name may come in double, single or back
// quotes. Unknown names give 33, utf8_general_ci.
#include <cstdint>

namespace trelun {

inline constexpr uint8_t kDefaultCollationId = 33;  // utf8_general_ci

uint8_t GetCollationId(const char* name, int32_t length);
// The number of the character set's default collation.
uint8_t GetCharsetId(const char* name, int32_t length);

// The lookups for statements that refuse an unknown name (SET NAMES,
// CHARACTER SET, COLLATE): false, `id` untouched, when the server knows no
// such character set or collation.
[[nodiscard]] bool FindCollationId(const char* name, int32_t length, uint8_t& id);
[[nodiscard]] bool FindCharsetId(const char* name, int32_t length, uint8_t& id);

// The character set (its default collation's number) a collation of
// FindCollationId belongs to; 0 for a number it does not give.
uint8_t CharsetOfCollationId(uint8_t collation);

// The _bin collation of a character set (its default collation's number):
// what the BINARY column attribute gives a column of the set. 0 for a
// number that names no set.
uint8_t BinCollationOfCharset(uint8_t charset);

// Whether texts of a collation compare byte for byte, letter case and
// trailing spaces counting: the _bin collations of every set, binary, and
// latin1_general_cs (whose letters keep their case; they order by their
// bytes here, capitals before small letters).
bool IsBinaryCollationId(uint8_t collation);

}  // namespace trelun
