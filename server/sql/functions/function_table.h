#pragma once
// The tables of the function dispatch: for each group of calls (by argument
// count, any count, JSON) the body of every code, indexed by the code byte.
// An entry is a body, the pending body of a function whose family has not
// been built yet (it answers kUnderDevelopment), or none (kInvalidFunctionType).
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

enum class CallGroup : uint8_t {
  kNone,        // unused codes, CHECKCHILD, the evaluator's own codes
  kByCount,     // the body depends on the argument count (0 to 5)
  kAnyCount,    // one body takes every count
  kJson,
};

inline constexpr int kMaxFixedArguments = 5;

// The group that a code's calls go to.
CallGroup CallGroupOf(uint8_t code);
// The body of a code for `count` arguments in its group; null when none.
FunctionBody FindFunctionBody(uint8_t code, uint8_t count);
// The body of the functions that are not built yet: 99.
[[nodiscard]] int32_t PendingBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
inline bool IsPendingBody(FunctionBody body) { return body == &PendingBody; }

// The argument count that folding evaluates a code with (0 to 3), or -1
// when folding does not evaluate it.
int GetFunctionArity(uint8_t code);

inline bool IsAggregateCode(uint8_t code) { return code >= 80 && code <= 90; }

}  // namespace trelun
