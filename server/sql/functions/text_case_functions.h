#pragma once
// LOWER and UPPER: the argument's text (numbers, dates and times by their
// text form) in the other letter case by the Unicode simple case mapping, as
// a new VARCHAR in the pool; the argument is never written. A binary text is
// copied unchanged; NULL stays NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t LowerBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t UpperBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
