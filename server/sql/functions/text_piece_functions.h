#pragma once
// Parts of a text: SUBSTRING/MID, LEFT, RIGHT, SUBSTRING_INDEX and INSERT.
// Positions and counts are characters (bytes for a binary text), read as
// integers with fractions rounded; a NULL argument gives NULL. An omitted
// SUBSTRING length means "to the end".
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t SubstringBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t LeftBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t RightBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The bytes before the count-th delimiter (count > 0), or after the
// -count-th from the right (count < 0); delimiters match byte for byte, left
// to right, without overlap. An empty delimiter or a count of 0 gives ''.
[[nodiscard]] int32_t SubstringIndexBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// INSERT(s, pos, len, new): s with len characters from pos replaced by new;
// a pos outside s gives s, a len that is negative or runs past the end
// replaces the rest.
[[nodiscard]] int32_t InsertBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
