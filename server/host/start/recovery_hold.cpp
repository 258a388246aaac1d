#include "server/host/start/recovery_hold.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/clock.h"

namespace trelun {
namespace {

// The count in the hold file, or -1 when recovery is not to hold.
int64_t HoldAfter(const char* folder) {
  if (folder == nullptr || *folder == '\0') return -1;
  std::error_code error;
  const std::filesystem::path hold = std::filesystem::path(folder) / "hold";
  if (!std::filesystem::exists(hold, error)) return -1;
  std::ifstream text(hold);
  long long count = -1;
  if (!(text >> count) || count < 0) return -1;
  return count;
}

[[noreturn]] void Hold(const char* folder) {
  std::ofstream(std::filesystem::path(folder) / "held") << "held\n";
  for (;;) platform::SleepMs(1000);
}

}  // namespace

RecoveryHoldRunner::RecoveryHoldRunner(RedoPlanRunner& runner, WriteBlocks write_blocks, void* state)
    : runner_(runner), write_blocks_(write_blocks), state_(state) {
  hold_after_ = HoldAfter(std::getenv(kHoldRecoveryVariable));
}

int32_t RecoveryHoldRunner::Run(std::span<const uint8_t> entry, RedoApplyKind kind,
                                std::span<const int32_t> emptied_later) {
  if (kind == RedoApplyKind::kApply && hold_after_ >= 0 && applied_ == hold_after_) {
    // What the passes changed so far reaches the disk first: the next
    // start meets the worst a kill here can leave.
    (void)write_blocks_(state_);
    Hold(std::getenv(kHoldRecoveryVariable));
  }
  const int32_t code = runner_.Run(entry, kind, emptied_later);
  if (kind == RedoApplyKind::kApply) ++applied_;
  return code;
}

int32_t RecoveryHoldRunner::EmptyTable(int32_t object_id) { return runner_.EmptyTable(object_id); }

}  // namespace trelun
