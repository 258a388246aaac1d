#include "platform/named_semaphore.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/futex.h"
#include "platform/object_name.h"

namespace trelun::platform {
namespace {

constexpr uint32_t kMagic = 0x314D4553;  // "SEM1"

// The shared file. Count and holder share one 64-bit word so that taking a
// unit and recording its holder is one atomic step; waiters sleep on the
// count's half of it.
struct SemaphoreLayout {
  uint32_t magic;
  uint32_t maximum;
  uint64_t state;  // low 32 bits: free units; high 32 bits: holder pid (maximum 1 only)
};
static_assert(offsetof(SemaphoreLayout, magic) == 0);
static_assert(offsetof(SemaphoreLayout, maximum) == 4);
static_assert(offsetof(SemaphoreLayout, state) == 8);
static_assert(sizeof(SemaphoreLayout) == 16);
static_assert(std::endian::native == std::endian::little, "the count must be the low half of the state");
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free);

uint64_t Pack(uint32_t count, uint32_t holder) { return (uint64_t{holder} << 32) | count; }
uint32_t CountOf(uint64_t state) { return static_cast<uint32_t>(state); }
uint32_t HolderOf(uint64_t state) { return static_cast<uint32_t>(state >> 32); }

bool ProcessIsAlive(uint32_t pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

SemaphoreLayout* LayoutOf(const MappedObject& mapping) {
  return reinterpret_cast<SemaphoreLayout*>(mapping.data());
}
uint32_t* CountWord(SemaphoreLayout* layout) { return reinterpret_cast<uint32_t*>(&layout->state); }

}  // namespace

int NamedSemaphore::CreateOrOpen(std::string_view name, uint32_t initial, uint32_t maximum, bool* created) {
  Close();
  if (maximum == 0 || initial > maximum) return EINVAL;
  std::string path;
  if (int rc = ObjectPath(name, ObjectKind::kSemaphore, &path); rc != 0) return rc;
  SemaphoreLayout image{kMagic, maximum, Pack(initial, 0)};
  return Attach(mapping_.CreateOrOpen(path, sizeof image, std::as_bytes(std::span(&image, 1)), created));
}

int NamedSemaphore::Open(std::string_view name) {
  Close();
  std::string path;
  if (int rc = ObjectPath(name, ObjectKind::kSemaphore, &path); rc != 0) return rc;
  return Attach(mapping_.Open(path));
}

int NamedSemaphore::Attach(int open_rc) {
  if (open_rc != 0) return open_rc;
  uint32_t magic = 0;
  if (mapping_.size() >= sizeof(SemaphoreLayout)) std::memcpy(&magic, mapping_.data(), sizeof magic);
  if (magic != kMagic) {
    Close();
    return EINVAL;
  }
  return 0;
}

AcquireResult NamedSemaphore::Acquire(uint32_t timeout_ms) {
  if (!is_open()) return AcquireResult::kTimedOut;
  SemaphoreLayout* layout = LayoutOf(mapping_);
  std::atomic_ref<uint64_t> state(layout->state);
  const bool tracks_holder = layout->maximum == 1;
  const uint32_t self = tracks_holder ? static_cast<uint32_t>(getpid()) : 0;
  const WaitDeadline deadline = WaitDeadline::AfterMs(timeout_ms);
  for (;;) {
    uint64_t current = state.load(std::memory_order_acquire);
    uint32_t count = CountOf(current);
    uint32_t holder = HolderOf(current);
    if (count > 0) {
      if (state.compare_exchange_weak(current, Pack(count - 1, self), std::memory_order_acquire)) {
        return AcquireResult::kAcquired;
      }
      continue;
    }
    if (holder != 0 && !ProcessIsAlive(holder)) {
      if (state.compare_exchange_strong(current, Pack(0, self), std::memory_order_acquire)) {
        return AcquireResult::kAbandoned;
      }
      continue;
    }
    if (deadline.passed()) return AcquireResult::kTimedOut;
    WaitDeadline until = deadline;
    if (holder != 0) until = WaitDeadline::Earlier(deadline, WaitDeadline::AfterMs(kHolderCheckMs));
    FutexWait(CountWord(layout), 0, until);
  }
}

int NamedSemaphore::Release(uint32_t count) {
  if (!is_open()) return EBADF;
  if (count == 0) return EINVAL;
  SemaphoreLayout* layout = LayoutOf(mapping_);
  std::atomic_ref<uint64_t> state(layout->state);
  uint64_t current = state.load(std::memory_order_relaxed);
  do {
    uint32_t free_units = CountOf(current);
    if (count > layout->maximum - free_units) return EOVERFLOW;
  } while (!state.compare_exchange_weak(current, Pack(CountOf(current) + count, 0), std::memory_order_release,
                                        std::memory_order_relaxed));
  FutexWake(CountWord(layout), static_cast<int>(count > 0x7fffffffu ? 0x7fffffffu : count));
  return 0;
}

uint32_t NamedSemaphore::Available() const {
  if (!is_open()) return 0;
  return CountOf(std::atomic_ref<uint64_t>(LayoutOf(mapping_)->state).load(std::memory_order_relaxed));
}

}  // namespace trelun::platform
