#pragma once
// SLEEP(seconds): waits the given time, fractions kept, in slices short
// enough that a kill of the session ends the wait soon after it is asked.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// The longest slice between two looks at the session's kill mark.
inline constexpr uint32_t kSleepSliceMs = 100;

// 0 after the full wait, 1 when the session was killed before it ended; 0
// at once for NULL, a negative time or one that is no number. Without a
// session (folding, a caller with no session) 4: no kill could end it.
[[nodiscard]] int32_t SleepBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
