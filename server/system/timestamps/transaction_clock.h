#pragma once
// The one clock of stamps and lock waits: the wall clock as a file time for
// stamps and activity times, the monotonic clock for time-outs. Tests hand
// in a clock they move by hand.
#include <cstdint>

namespace trelun {

class TransactionClock {
 public:
  virtual ~TransactionClock() = default;
  virtual uint64_t FileTime() = 0;     // 100-ns ticks since 1601-01-01 UTC
  virtual uint64_t MonotonicNs() = 0;  // never runs backwards by design, but callers cope
  // The monotonic clock to within a few milliseconds (it may lag
  // MonotonicNs by that much), cheap enough to read for every block pin:
  // for ages counted in seconds. A hand-moved clock need not tell them
  // apart.
  virtual uint64_t CoarseMonotonicNs() { return MonotonicNs(); }
  // FileTime to within a few milliseconds, as cheap: for ages of locks.
  virtual uint64_t CoarseFileTime() { return FileTime(); }
};

// The platform's clocks; lives for the whole process.
TransactionClock& SystemTransactionClock();

// A point on the monotonic clock after which a wait gives up, and the code
// the waiter answers then. at_ns 0 waits without limit.
struct WaitDeadline {
  uint64_t at_ns = 0;
  int32_t timeout_code = 0;

  bool Passed(uint64_t now_ns) const { return at_ns != 0 && now_ns >= at_ns; }
  // Milliseconds left, at most cap (cap when there is no limit).
  uint32_t RemainingMs(uint64_t now_ns, uint32_t cap) const;
};

WaitDeadline DeadlineAfter(TransactionClock& clock, uint32_t wait_ms, int32_t timeout_code);

}  // namespace trelun
