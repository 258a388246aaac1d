#pragma once
// Waiting on a 32-bit word that may sit in memory shared between processes.
// The futexes are not private, so a wake in one process reaches a waiter in
// another.
#include <cstdint>
#include <ctime>

namespace trelun::platform {

// A point on the monotonic clock, or never.
class WaitDeadline {
 public:
  // timeout_ms == kWaitForever (platform/event.h) gives a deadline that never comes.
  static WaitDeadline AfterMs(uint32_t timeout_ms);
  static WaitDeadline Earlier(const WaitDeadline& a, const WaitDeadline& b);
  bool never() const { return never_; }
  bool passed() const;
  const timespec& at() const { return at_; }

 private:
  bool never_ = true;
  timespec at_{};
};

// Sleeps while *word == expected, until woken or the deadline passes.
// Returns 0 when woken (possibly spuriously), EAGAIN when the word already
// differed, ETIMEDOUT or EINTR. Callers re-check their condition in a loop.
int FutexWait(uint32_t* word, uint32_t expected, const WaitDeadline& deadline);

// Wakes up to `count` waiters of the word (in any process).
void FutexWake(uint32_t* word, int count);

}  // namespace trelun::platform
