#include "platform/named_event.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>

#include "platform/futex.h"
#include "platform/tagged_object.h"

namespace trelun::platform {
namespace {

constexpr uint32_t kMagic = 0x31545645;  // "EVT1"

// The shared file of an event.
struct EventLayout {
  uint32_t magic;
  uint32_t manual_reset;  // fixed by the creator
  uint32_t signaled;      // the futex word: 1 set, 0 not set
  uint32_t sleepers;      // waiters asleep on it now
};
static_assert(offsetof(EventLayout, magic) == 0);
static_assert(offsetof(EventLayout, manual_reset) == 4);
static_assert(offsetof(EventLayout, signaled) == 8);
static_assert(offsetof(EventLayout, sleepers) == 12);
static_assert(sizeof(EventLayout) == 16);
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

EventLayout* LayoutOf(const MappedObject& mapping) { return reinterpret_cast<EventLayout*>(mapping.data()); }

}  // namespace

int NamedEvent::CreateOrOpen(std::string_view name, ResetMode mode, bool initially_set, bool* created) {
  EventLayout image{kMagic, mode == ResetMode::kManual ? 1u : 0u, initially_set ? 1u : 0u, 0};
  return CreateOrOpenTagged(&mapping_, name, ObjectKind::kEvent, std::as_bytes(std::span(&image, 1)), created);
}

int NamedEvent::Open(std::string_view name) {
  return OpenTagged(&mapping_, name, ObjectKind::kEvent, kMagic, sizeof(EventLayout));
}

ResetMode NamedEvent::mode() const {
  return is_open() && LayoutOf(mapping_)->manual_reset != 0 ? ResetMode::kManual : ResetMode::kAuto;
}

void NamedEvent::Set() {
  if (!is_open()) return;
  EventLayout* layout = LayoutOf(mapping_);
  std::atomic_ref<uint32_t>(layout->signaled).store(1, std::memory_order_seq_cst);
  CountedFutexWake(&layout->signaled, &layout->sleepers, layout->manual_reset != 0 ? INT_MAX : 1);
}

void NamedEvent::Reset() {
  if (!is_open()) return;
  std::atomic_ref<uint32_t>(LayoutOf(mapping_)->signaled).store(0, std::memory_order_release);
}

bool NamedEvent::Wait(uint32_t timeout_ms) {
  if (!is_open()) return false;
  EventLayout* layout = LayoutOf(mapping_);
  std::atomic_ref<uint32_t> signaled(layout->signaled);
  const bool manual = layout->manual_reset != 0;
  const WaitDeadline deadline = WaitDeadline::AfterMs(timeout_ms);
  for (;;) {
    if (manual) {
      if (signaled.load(std::memory_order_acquire) == 1) return true;
    } else {
      uint32_t expected = 1;
      if (signaled.compare_exchange_strong(expected, 0, std::memory_order_acquire)) return true;
    }
    if (deadline.passed()) return false;
    (void)CountedFutexWait(&layout->signaled, 0, &layout->sleepers, deadline);  // the loop looks again
  }
}

}  // namespace trelun::platform
