#pragma once
// text REGEXP pattern (RLIKE, NOT REGEXP): MySQL 5.7's byte-wise extended
// regular expressions (core/text/regexp_matcher.h), letter case ignored
// unless either side is a binary string.
#include <cstddef>
#include <cstdint>

#include "core/text/regexp_matcher.h"
#include "server/sql/functions/function_call.h"

namespace trelun {

// One match of args[0] against the pattern args[1] with `matcher`, which
// keeps the pattern compiled for the next call: INT 1 or 0 (swapped when
// negated), NULL when either is NULL. A pattern that does not compile
// answers kRegexpFailed with the reason in `reason`.
[[nodiscard]] int32_t MatchRegexpArguments(RegexpMatcher& matcher, CTrelunBufferPool& pool, const ValueCell* args,
                                           bool negated, ValueCell& result, char* reason, size_t reason_size);

// The body of the dispatch table (sub-code 1: NOT REGEXP); it compiles the
// pattern for this call alone. The evaluator calls MatchRegexpArguments
// with the matcher it keeps for the statement instead.
[[nodiscard]] int32_t RegexpBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
