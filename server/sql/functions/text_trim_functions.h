#pragma once
// LTRIM, RTRIM and TRIM. Without a remove-string only spaces go (tabs and
// line ends stay); TRIM(mode, r, s) removes whole copies of r, byte for byte,
// at the start (mode bit 1) and at the end (mode bit 2); an omitted r means
// a space, an empty r removes nothing. NULL gives NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t LtrimBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t RtrimBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t TrimBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
