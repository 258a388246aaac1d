#pragma once
// The JSON path of a key written after "$" in a key column list, and the
// key type a "(type)" after it names.
#include <cstdint>

#include "server/sql/front/ddl_tokens.h"

namespace trelun {

// Key types of a key on a JSON path (IndexDefinition byte 849).
inline constexpr uint8_t kPathKeyText = 28;
inline constexpr uint8_t kPathKeyInt = 11;
inline constexpr uint8_t kPathKeyBigint = 12;
inline constexpr uint8_t kPathKeyDecimal = 13;

// Tokens [first, end) (the words after "$") into a new IndexPath; `path`
// receives its handle. The clause helper's JSON path reader with keys in
// double quotes: kOk, kJsonKeyFormatInvalid for a key that is not in
// double quotes, kExpectedExpression for any other fault (a second [ANY],
// a subscript outside 0..32766, a key longer than 255 bytes), with
// errorWord at the word; kOutOfMemory.
[[nodiscard]] int32_t ParseIndexPath(const DdlTokens& t, int32_t first, int32_t end, uint32_t& path);

// The key type that word i names (STRING, CHAR, VARCHAR, CLOB, TEXT; INT;
// BIGINT; NUMBER, DECIMAL, NUMERIC), 0 for any other word.
uint8_t PathKeyType(const DdlTokens& t, int32_t i);

}  // namespace trelun
