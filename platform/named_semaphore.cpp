#include "platform/named_semaphore.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <unistd.h>

#include "platform/futex.h"
#include "platform/tagged_object.h"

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
  uint32_t sleepers;  // waiters asleep on the count now
  uint32_t reserved;
};
static_assert(offsetof(SemaphoreLayout, magic) == 0);
static_assert(offsetof(SemaphoreLayout, maximum) == 4);
static_assert(offsetof(SemaphoreLayout, state) == 8);
static_assert(offsetof(SemaphoreLayout, sleepers) == 16);
static_assert(sizeof(SemaphoreLayout) == 24);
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
  SemaphoreLayout image{kMagic, maximum, Pack(initial, 0), 0, 0};
  return CreateOrOpenTagged(&mapping_, name, ObjectKind::kSemaphore, std::as_bytes(std::span(&image, 1)), created);
}

int NamedSemaphore::Open(std::string_view name) {
  return OpenTagged(&mapping_, name, ObjectKind::kSemaphore, kMagic, sizeof(SemaphoreLayout));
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
    (void)CountedFutexWait(CountWord(layout), 0, &layout->sleepers, until);  // the loop looks again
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
  } while (!state.compare_exchange_weak(current, Pack(CountOf(current) + count, 0), std::memory_order_seq_cst,
                                        std::memory_order_relaxed));
  CountedFutexWake(CountWord(layout), &layout->sleepers, static_cast<int>(count > 0x7fffffffu ? 0x7fffffffu : count));
  return 0;
}

uint32_t NamedSemaphore::Available() const {
  if (!is_open()) return 0;
  return CountOf(std::atomic_ref<uint64_t>(LayoutOf(mapping_)->state).load(std::memory_order_relaxed));
}

}  // namespace trelun::platform
