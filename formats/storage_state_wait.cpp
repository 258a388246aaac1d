#include "formats/storage_state_wait.h"

#include "core/common/result_codes.h"
#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"

namespace trelun::formats {
namespace {

// Polls the state word until `ready` holds for it. The block is opened anew
// while it is missing; a block whose header is not written reads as loading,
// and one whose persistence service is gone (a crashed run's leftover, which
// the next run removes) never counts as ready.
int32_t WaitForState(const StateWaitOptions& options, bool (*ready)(uint8_t)) {
  const uint64_t deadline = platform::MonotonicMs() + options.deadline_ms;
  platform::SharedMemory block;
  for (;;) {
    if (!block.is_open() && block.Open(kStatusBlockName) != 0) block.Close();
    StatusBlockView view(static_cast<std::byte*>(block.data()), block.size());
    if (view.valid() && ready(view.StateByte()) && view.PersistenceServiceAlive()) return kOk;
    if (options.service_running && !options.service_running()) return kServiceNotRunning;
    if (platform::MonotonicMs() >= deadline) return kServiceWaitTimedOut;
    platform::SleepMs(options.poll_ms);
  }
}

}  // namespace

bool StorageIsReady(uint8_t state) { return state != static_cast<uint8_t>(StorageState::kLoading); }

bool ServerIsReady(uint8_t state) { return state == static_cast<uint8_t>(StorageState::kServerRunning); }

int32_t WaitForStorageReady(const StateWaitOptions& options) { return WaitForState(options, StorageIsReady); }

int32_t WaitForServerReady(const StateWaitOptions& options) { return WaitForState(options, ServerIsReady); }

}  // namespace trelun::formats
