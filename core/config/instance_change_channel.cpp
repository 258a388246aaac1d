// The instance's "CONFIGHELPER" area and semaphore. Both are owner-only
// objects of the instance's namespace; a process that finds them already
// created joins them and never clears what the others have queued.
#include "core/config/config_change_channel.h"
#include "core/config/shared_config_area.h"
#include "platform/named_semaphore.h"
#include "platform/shared_memory.h"

namespace trelun {
namespace {

constexpr const char* kChannelName = "CONFIGHELPER";
// A peer never holds the lock for more than one file rewrite per queued
// change; past this bound the caller goes on without the queue.
constexpr uint32_t kLockWaitMs = 10000;

class InstanceChangeChannel final : public ConfigChangeChannel {
 public:
  bool Open() {
    if (memory_.CreateOrOpen(kChannelName, kSharedConfigAreaSize) != 0) return false;
    return semaphore_.CreateOrOpen(kChannelName, 1, 1) == 0;
  }

  uint8_t* Area() override { return static_cast<uint8_t*>(memory_.data()); }

  bool Lock() override {
    // An abandoned lock is taken over: entries become visible only through
    // the count, which is written after them, so a half-written entry of a
    // dead peer is never read.
    return semaphore_.Acquire(kLockWaitMs) != platform::AcquireResult::kTimedOut;
  }

  // Gives back the unit Lock took: it fails only for a closed semaphore,
  // which Lock ruled out, or one released twice, which leaves it free anyway.
  void Unlock() override { (void)semaphore_.Release(); }

 private:
  platform::SharedMemory memory_;
  platform::NamedSemaphore semaphore_;
};

}  // namespace

std::unique_ptr<ConfigChangeChannel> OpenInstanceChangeChannel() {
  auto channel = std::make_unique<InstanceChangeChannel>();
  if (!channel->Open()) return nullptr;
  return channel;
}

}  // namespace trelun
