#pragma once
// Lists of texts: FIND_IN_SET, ELT, FIELD, MAKE_SET, EXPORT_SET, and CHAR,
// which makes a text of byte values. Texts compare as "=" compares them
// (letter case ignored unless either is binary).
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// The 1-based place of s among the comma-separated items of the list; 0
// when it is not there or holds a comma; NULL for NULL.
[[nodiscard]] int32_t FindInSetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// ELT(n, s1, ...): s_n, NULL when n is out of range.
[[nodiscard]] int32_t EltBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// FIELD(s, s1, ...): the first i with s = s_i, 0 for none (and for a NULL
// s). A number s compares with the others as numbers.
[[nodiscard]] int32_t FieldBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// MAKE_SET(bits, s1, ...): the s_i whose bit i - 1 is set, NULLs skipped,
// joined by commas.
[[nodiscard]] int32_t MakeSetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// EXPORT_SET(bits, on, off [, separator [, count]]): one word per bit from
// the lowest, `count` (at most and by default 64) of them.
[[nodiscard]] int32_t ExportSetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// CHAR(n, ...): the bytes of each value's low 32 bits, most significant
// first, without the leading zero bytes (CHAR(0) is one zero byte); NULLs
// are skipped. The text is binary.
[[nodiscard]] int32_t CharBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
