#pragma once
// TO_BASE64 and FROM_BASE64 as MySQL 5.7 has them (core/text/base64_text.h).
// Bodies of the dispatch tables (function_call.h).
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// The Base64 text of the argument's bytes (its text form for other types),
// a line break after every 76 characters; NULL for NULL.
[[nodiscard]] int32_t ToBase64Body(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The bytes a Base64 text stands for, as a binary text; NULL for NULL and
// for a text that is no Base64.
[[nodiscard]] int32_t FromBase64Body(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
