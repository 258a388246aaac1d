#pragma once
// name.NEXTVAL and name.CURRVAL: the parser hands the sequence's name as
// the one argument. Both give a BIGINT (0 with a refusal) and answer kNullArgument
// without a session.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t NextValueBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t CurrentValueBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
