#pragma once
// Numbers read off a text: LENGTH (bytes), CHAR_LENGTH (characters, bytes of
// a binary text), BIT_LENGTH, ASCII (the first byte) and ORD (the first
// character's bytes, most significant first). Numbers, dates and times count
// their text form; NULL gives NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t LengthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t CharLengthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t BitLengthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t AsciiBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t OrdBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
