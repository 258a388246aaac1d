#pragma once
// Waiting in a test for the state it expects: the condition is polled until
// it holds or a generous bound passes. The bound is only a safety net that
// ends a broken run; a test decides by the state it reaches, so a loaded
// machine makes the wait longer, never the outcome different.
#include <cstdint>

#include "platform/clock.h"

namespace trelun::platform::testing {

inline constexpr uint32_t kStateWaitBoundMs = 60000;

// True once condition() holds; false when it still does not after bound_ms.
template <typename Condition>
bool WaitUntil(Condition condition, uint32_t bound_ms = kStateWaitBoundMs) {
  const uint64_t end = MonotonicMs() + bound_ms;
  while (!condition()) {
    if (MonotonicMs() >= end) return condition();
    SleepMs(1);
  }
  return true;
}

}  // namespace trelun::platform::testing
