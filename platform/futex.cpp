/*
 * Turns time limits into absolute points on the monotonic clock and wraps the raw futex system
 * call for sleeping and waking. A caller makes one deadline, then waits against it in a loop while
 * it re-checks its word; a waker changes the word first and wakes after. Plain waits are lane
 * waits with the full bit mask, and the counted forms put a shared sleeper counter around either
 * kind.
 */
#include "platform/futex.h"

#include <atomic>
#include <cerrno>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/event.h"

namespace trelun::platform {

WaitDeadline WaitDeadline::AfterMs(uint32_t timeout_ms) {
  WaitDeadline deadline;
  if (timeout_ms == kWaitForever) return deadline;
  deadline.never_ = false;
  clock_gettime(CLOCK_MONOTONIC, &deadline.at_);
  deadline.at_.tv_sec += timeout_ms / 1000;
  deadline.at_.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  // Both parts are under one second, so a single carry is enough. For 1500 ms from 10 s 700000000
  // ns the sum is 11 s 1200000000 ns, which becomes 12 s 200000000 ns. The kernel refuses a
  // nanosecond part of a full second or more with EINVAL.
  if (deadline.at_.tv_nsec >= 1000000000L) {
    deadline.at_.tv_sec += 1;
    deadline.at_.tv_nsec -= 1000000000L;
  }
  return deadline;
}

WaitDeadline WaitDeadline::Earlier(const WaitDeadline& a, const WaitDeadline& b) {
  // Never counts as later than any real time; when both are never, b is returned and is never too.
  if (a.never_) return b;
  if (b.never_) return a;
  bool a_first = a.at_.tv_sec < b.at_.tv_sec || (a.at_.tv_sec == b.at_.tv_sec && a.at_.tv_nsec <= b.at_.tv_nsec);
  return a_first ? a : b;
}

bool WaitDeadline::passed() const {
  if (never_) return false;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > at_.tv_sec || (now.tv_sec == at_.tv_sec && now.tv_nsec >= at_.tv_nsec);
}

int FutexWait(uint32_t* word, uint32_t expected, const WaitDeadline& deadline) {
  return FutexWaitLanes(word, expected, FUTEX_BITSET_MATCH_ANY, deadline);
}

int FutexWaitLanes(uint32_t* word, uint32_t expected, uint32_t bits, const WaitDeadline& deadline) {
  // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock, so a
  // wait that is interrupted and resumed keeps its original deadline.
  const timespec* at = deadline.never() ? nullptr : &deadline.at();
  // The kernel refuses an empty mask with EINVAL, so 0 is widened to every lane.
  const uint32_t lanes = bits == 0 ? FUTEX_BITSET_MATCH_ANY : bits;
  long rc = syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, at, nullptr, lanes);
  return rc == 0 ? 0 : errno;
}

void FutexWake(uint32_t* word, int count) { syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0); }

void FutexWakeLanes(uint32_t* word, int count, uint32_t bits) {
  syscall(SYS_futex, word, FUTEX_WAKE_BITSET, count, nullptr, nullptr, bits == 0 ? FUTEX_BITSET_MATCH_ANY : bits);
}

int PrivateFutexWait(uint32_t* word, uint32_t expected) {
  long rc = syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
  return rc == 0 ? 0 : errno;
}

void PrivateFutexWake(uint32_t* word, int count) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

int CountedFutexWait(uint32_t* word, uint32_t expected, uint32_t* sleepers, const WaitDeadline& deadline) {
  std::atomic_ref<uint32_t> count(*sleepers);
  count.fetch_add(1, std::memory_order_seq_cst);
  int rc = FutexWait(word, expected, deadline);
  // Relaxed order is enough here: a waker that still sees the old count only makes a needless wake
  // call.
  count.fetch_sub(1, std::memory_order_relaxed);
  return rc;
}

void CountedFutexWake(uint32_t* word, uint32_t* sleepers, int count) {
  if (std::atomic_ref<uint32_t>(*sleepers).load(std::memory_order_seq_cst) != 0) FutexWake(word, count);
}

int CountedFutexWaitLanes(uint32_t* word, uint32_t expected, uint32_t bits, uint32_t* sleepers,
                          const WaitDeadline& deadline) {
  std::atomic_ref<uint32_t> count(*sleepers);
  count.fetch_add(1, std::memory_order_seq_cst);
  int rc = FutexWaitLanes(word, expected, bits, deadline);
  count.fetch_sub(1, std::memory_order_relaxed);
  return rc;
}

void CountedFutexWakeLanes(uint32_t* word, uint32_t* sleepers, int count, uint32_t bits) {
  // The counter covers sleepers of all lanes, so a nonzero count may still lead to a wake that
  // reaches nobody in these bits.
  if (std::atomic_ref<uint32_t>(*sleepers).load(std::memory_order_seq_cst) != 0) FutexWakeLanes(word, count, bits);
}

}  // namespace trelun::platform
