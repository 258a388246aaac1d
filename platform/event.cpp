/*
 * Guards one flag with a mutex and lets waiters sleep on a condition variable until it is true.
 */
#include "platform/event.h"

#include <chrono>

namespace trelun::platform {

void Event::Set() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = true;
  }
  if (manual_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  set_ = false;
}

bool Event::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto is_set = [this] { return set_; };
  if (timeout_ms == kWaitForever) {
    changed_.wait(lock, is_set);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), is_set)) {
    return false;
  }
  // Cleared under the same lock that saw it set, so one waiter takes the event and others keep
  // waiting.
  if (!manual_) set_ = false;
  return true;
}

}  // namespace trelun::platform
