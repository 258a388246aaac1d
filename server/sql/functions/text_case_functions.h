#pragma once
// LOWER and UPPER: a VARCHAR's ASCII letters changed in a copy in the pool
// (the argument is never written), NULL stays NULL, any other value is
// copied unchanged.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t LowerBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t UpperBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
