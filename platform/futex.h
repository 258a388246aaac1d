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
[[nodiscard]] int FutexWait(uint32_t* word, uint32_t expected, const WaitDeadline& deadline);

// Wakes up to `count` waiters of the word (in any process).
void FutexWake(uint32_t* word, int count);

// The same with lanes: a waiter sleeps in the lanes of `bits`, and a wake
// reaches only waiters with a lane in its `bits` (plain waiters are in
// every lane; a plain wake reaches every lane). `bits` is never 0.
[[nodiscard]] int FutexWaitLanes(uint32_t* word, uint32_t expected, uint32_t bits, const WaitDeadline& deadline);
void FutexWakeLanes(uint32_t* word, int count, uint32_t bits);

// The same pair for shared words with a count of sleepers beside them, so
// that a wake costs no system call while nobody sleeps. The sleeper counts
// itself (a sequentially consistent add) before the kernel compares the word
// behind a full barrier, and the waker changes the word (sequentially
// consistent) before it reads the count, so either the waker sees the
// sleeper or the kernel sees the new word and does not sleep. A process that dies asleep
// leaves the count too high, which only costs needless wake calls.
[[nodiscard]] int CountedFutexWait(uint32_t* word, uint32_t expected, uint32_t* sleepers, const WaitDeadline& deadline);
void CountedFutexWake(uint32_t* word, uint32_t* sleepers, int count);
[[nodiscard]] int CountedFutexWaitLanes(uint32_t* word, uint32_t expected, uint32_t bits, uint32_t* sleepers,
                                        const WaitDeadline& deadline);
void CountedFutexWakeLanes(uint32_t* word, uint32_t* sleepers, int count, uint32_t bits);

// The private pair, for words no other process maps: the kernel finds the
// waiters by address alone, without the shared-mapping lookup. Sleeps while
// *word == expected without a time limit; the same returns as FutexWait.
[[nodiscard]] int PrivateFutexWait(uint32_t* word, uint32_t expected);
void PrivateFutexWake(uint32_t* word, int count);

}  // namespace trelun::platform
