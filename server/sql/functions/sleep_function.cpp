#include "server/sql/functions/sleep_function.h"

#include <algorithm>
#include <cmath>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "platform/clock.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/session_view.h"

namespace trelun {
namespace {

constexpr uint64_t kNsPerMs = 1000000;
// About 292 years: a longer wait is cut here so the deadline stays in 64 bits.
constexpr double kLongestWaitNs = 9.2e18;

uint64_t WaitNs(double seconds) {
  const double ns = std::ceil(seconds * 1e9);
  return ns >= kLongestWaitNs ? static_cast<uint64_t>(kLongestWaitNs) : static_cast<uint64_t>(ns);
}

bool Killed(const FunctionCall& call) { return call.session->KillRequested(); }

// True when the wait ended by a kill.
bool WaitUntil(const FunctionCall& call, uint64_t deadline) {
  for (;;) {
    if (Killed(call)) return true;
    const uint64_t now = platform::MonotonicNs();
    if (now >= deadline) return false;
    const uint64_t left_ms = (deadline - now + kNsPerMs - 1) / kNsPerMs;
    platform::SleepMs(static_cast<uint32_t>(std::min<uint64_t>(left_ms, kSleepSliceMs)));
  }
}

}  // namespace

int32_t SleepBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  // Without a session nothing could end the wait: refused, as the other
  // functions that need one refuse.
  if (call.session == nullptr) return kNullArgument;
  double seconds = 0;
  const bool waits = ReadArgumentDouble(args[0], call.pool, seconds) && seconds > 0 && !std::isnan(seconds);
  const bool killed = waits && WaitUntil(call, platform::MonotonicNs() + WaitNs(seconds));
  ReplaceValue(result, IntCell(killed ? 1 : 0));
  return kOk;
}

}  // namespace trelun
