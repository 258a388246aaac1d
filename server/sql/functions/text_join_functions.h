#pragma once
// Texts built from texts: CONCAT, CONCAT_WS, REPEAT, SPACE, LPAD, RPAD,
// REPLACE, REVERSE and QUOTE. Every size is known, and checked against the
// call's largest result (max_allowed_packet: a longer result is NULL with a
// warning), before the pool gives the bytes. A NULL argument gives NULL unless stated.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t ConcatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The first argument joins the others; NULL among the others is skipped.
[[nodiscard]] int32_t ConcatWsBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// A count below 1 gives ''.
[[nodiscard]] int32_t RepeatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t SpaceBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// LPAD(s, n, pad), RPAD: s cut or padded to n characters; a negative n, an
// empty pad that would be needed, or n above 1,048,576 gives NULL.
[[nodiscard]] int32_t LpadBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t RpadBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ReplaceBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ReverseBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The text in single quotes with \, ', NUL and Ctrl-Z escaped; NULL gives
// the text NULL.
[[nodiscard]] int32_t QuoteBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
