#pragma once
// An event shared by the processes of one instance, by name: a 32-bit word
// in a small shared file, waited on with a futex that is not private.
//
// Set stores the signal and wakes one waiter (auto-reset) or all of them
// (manual-reset). An auto-reset waiter takes the signal with a
// compare-and-swap, so each Set releases at most one waiter; Sets that come
// before any waiter took the signal count as one. A Set while nobody waits is
// kept for the next waiter. There is no lock inside, so a process that dies
// at any point leaves the event usable.
#include <cstdint>
#include <string_view>

#include "platform/event.h"
#include "platform/mapped_object.h"

namespace trelun::platform {

class NamedEvent {
 public:
  // Opens the named event or creates it with the given mode and state. An
  // existing event keeps the mode and state it has. Returns 0, EINVAL (bad
  // name, or the file is not an event) or another errno value.
  [[nodiscard]] int CreateOrOpen(std::string_view name, ResetMode mode, bool initially_set = false,
                                 bool* created = nullptr);
  // Opens an existing event; ENOENT when there is none.
  [[nodiscard]] int Open(std::string_view name);
  void Close() { mapping_.Close(); }
  bool is_open() const { return mapping_.is_open(); }
  ResetMode mode() const;

  // On an event that is not open these do nothing and Wait returns false.
  void Set();
  void Reset();
  // True when the event was set (and, for auto-reset, taken) within
  // timeout_ms milliseconds; kWaitForever waits without limit.
  bool Wait(uint32_t timeout_ms = kWaitForever);

 private:
  MappedObject mapping_;
};

}  // namespace trelun::platform
