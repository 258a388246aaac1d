#pragma once
// Numbers written as text: FORMAT, CONV, BIN, OCT, HEX and UNHEX. NULL
// gives NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// FORMAT(x, d): x with exactly d places (d clamped to 0..30) and a comma
// between groups of three integer digits. INT, BIGINT and DECIMAL round as
// DECIMAL (half away from zero); a DOUBLE, and text, round as ROUND rounds
// a DOUBLE (to the nearest even at the half).
[[nodiscard]] int32_t FormatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// CONV(n, from, to): the integer that n's text spells in base |from| (2..36,
// fractions dropped), in base |to|; a negative `to` writes a signed value,
// a positive one the 64 bits as unsigned. A base out of range gives NULL.
[[nodiscard]] int32_t ConvBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// BIN(n) and OCT(n) are CONV(n, 10, 2) and CONV(n, 10, 8).
[[nodiscard]] int32_t BinBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t OctBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// HEX of a number: its rounded 64 bits in upper-case hexadecimal; of a
// text: two upper-case digits per byte.
[[nodiscard]] int32_t HexBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The bytes that pairs of hexadecimal digits spell (a binary text); NULL
// for any other character.
[[nodiscard]] int32_t UnhexBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
