// The timestamp manager takes its first stamps from a stored system-file
// header: whatever the restart counter and checkpoint hold, stamps handed
// out afterwards rise, and a commit is recorded above its transaction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/system_file.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

struct FixedClock : trelun::TransactionClock {
  uint64_t FileTime() override { return 131800000000000000ull; }
  uint64_t MonotonicNs() override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> header(sizeof(trelun::SystemFileHeader));
  std::memcpy(header.data(), data, size < header.size() ? size : header.size());
  static FixedClock clock;
  trelun::TimestampOptions options;
  options.cache = trelun::CommitCacheGeometry{2, 4, 4};
  options.cache_wait_ms = 0;
  trelun::CTimestampManage manager(&clock, nullptr, nullptr, options);
  manager.Initialize(header.data(), nullptr);
  trelun::SessionTransaction session;
  int64_t previous = 0;
  for (int i = 0; i < 4; ++i) {
    int64_t stamp = 0;
    trelun::TransactionRecord* record = nullptr;
    if (manager.StartTimestampTransaction(i == 3, 0, &stamp, &record, &session, false) != 0) break;
    if (stamp <= previous) std::abort();
    previous = stamp;
    manager.SetTransactionCommitted(stamp, &session);
    if (manager.GetCommitTimestamp(stamp) <= stamp) std::abort();
    manager.StopTimestampTransaction(stamp, &session, true);
  }
  return 0;
}
