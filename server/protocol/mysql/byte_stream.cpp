/*
 * Gives the statuses their names, works out the deadline of a unit under way, and serves reads
 * from memory.
 */
#include "server/protocol/mysql/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace trelun::mysql {

const char* IoStatusName(IoStatus status) {
  switch (status) {
    case IoStatus::kOk: return "ok";
    case IoStatus::kClosed: return "closed";
    case IoStatus::kTimeout: return "timeout";
    case IoStatus::kBroken: return "broken";
    case IoStatus::kStopped: return "stopped";
    case IoStatus::kTooLarge: return "too large";
    case IoStatus::kBadFrame: return "bad frame";
    case IoStatus::kOutOfOrder: return "out of order";
  }
  return "?";
}

ReadDeadline ReadDeadline::Begun(uint64_t first_ms, uint64_t announced) const {
  // Saturating: a cap of kNoDeadline with a late first byte must not wrap.
  const uint64_t allowance = announced / kAllowanceUnitBytes * kAllowanceUnitMs + stall_ms;
  // Only whole 64 KiB units add time: 200000 bytes announced count as 3, so with a stall bound of
  // 5000 and a first byte at 1000 the result is 9000, unless the cap is earlier.
  const uint64_t until = first_ms > kNoDeadline - allowance ? kNoDeadline : first_ms + allowance;
  return ReadDeadline{std::min(until, cap_ms), stall_ms, cap_ms};
}

IoStatus MemorySource::Read(void* buffer, size_t size, const ReadDeadline&) {
  if (size > left()) {
    // A short read copies nothing and uses up the rest.
    at_ = bytes_.size();
    return IoStatus::kClosed;
  }
  if (size > 0) std::memcpy(buffer, bytes_.data() + at_, size);
  at_ += size;
  return IoStatus::kOk;
}

}  // namespace trelun::mysql
