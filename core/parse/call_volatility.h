#pragma once
// Calls whose value is not fixed by their arguments within one statement:
// each call may answer anew (RAND, UUID, SYSDATE, SLEEP, LOAD_FILE, locks,
// sequences, session counters). Nothing that holds such a call may be
// computed once for many rows, or its answer kept for equal arguments.
#include <cstdint>

namespace trelun {

// `code` the call node's function code, `sub_code` its argument list's.
[[nodiscard]] bool AnswersAnewEachCall(uint8_t code, uint8_t sub_code);

}  // namespace trelun
