#include "server/system/timestamps/transaction_clock.h"

#include "platform/clock.h"

namespace trelun {
namespace {

class PlatformTransactionClock final : public TransactionClock {
 public:
  uint64_t FileTime() override { return platform::FileTimeNow(); }
  uint64_t MonotonicNs() override { return platform::MonotonicNs(); }
  uint64_t CoarseMonotonicNs() override { return platform::CoarseMonotonicNs(); }
  uint64_t CoarseFileTime() override { return platform::CoarseFileTimeNow(); }
};

}  // namespace

TransactionClock& SystemTransactionClock() {
  static PlatformTransactionClock clock;
  return clock;
}

uint32_t WaitDeadline::RemainingMs(uint64_t now_ns, uint32_t cap) const {
  if (at_ns == 0) return cap;
  if (now_ns >= at_ns) return 0;
  uint64_t left_ms = (at_ns - now_ns + 999999) / 1000000;
  return left_ms < cap ? static_cast<uint32_t>(left_ms) : cap;
}

WaitDeadline DeadlineAfter(TransactionClock& clock, uint32_t wait_ms, int32_t timeout_code) {
  return WaitDeadline{clock.MonotonicNs() + static_cast<uint64_t>(wait_ms) * 1000000u, timeout_code};
}

}  // namespace trelun
