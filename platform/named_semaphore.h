#pragma once
// A counting semaphore shared by the processes of one instance, by name.
//
// With a maximum of 1 it serves as a lock between processes, and then it
// remembers which process holds its one unit: when that process dies holding
// it, the next Acquire takes the unit over and says so (kAbandoned), so the
// caller knows the data it guards may be half-changed. Waiters look at the
// holder when they start and every kHolderCheckMs while they sleep. A larger
// semaphore has no single holder: a unit taken by a process that dies is
// lost, as a caller-side bound on every wait is the only remedy there.
#include <cstdint>
#include <string_view>

#include "platform/event.h"
#include "platform/mapped_object.h"

namespace trelun::platform {

enum class AcquireResult {
  kAcquired,
  kAbandoned,  // acquired, but from a holder that died without releasing
  kTimedOut,
};

class NamedSemaphore {
 public:
  static constexpr uint32_t kHolderCheckMs = 100;

  // Opens the named semaphore or creates it with the given counts (an
  // existing one keeps its own). Returns 0, EINVAL (bad name, maximum 0 or
  // initial above maximum, or the file is not a semaphore) or an errno value.
  [[nodiscard]] int CreateOrOpen(std::string_view name, uint32_t initial, uint32_t maximum,
                                 bool* created = nullptr);
  // Opens an existing semaphore; ENOENT when there is none.
  [[nodiscard]] int Open(std::string_view name);
  void Close() { mapping_.Close(); }
  bool is_open() const { return mapping_.is_open(); }

  // Takes one unit, waiting up to timeout_ms (kWaitForever: no limit).
  // On a semaphore that is not open it returns kTimedOut at once.
  [[nodiscard]] AcquireResult Acquire(uint32_t timeout_ms = kWaitForever);
  // Gives back `count` units, waking as many waiters. Returns 0, EOVERFLOW
  // when the count would pass the maximum (nothing is released then), EINVAL
  // for a zero count, EBADF when not open.
  [[nodiscard]] int Release(uint32_t count = 1);
  // The units free now (for diagnostics; it may change at once).
  uint32_t Available() const;

 private:
  MappedObject mapping_;
};

}  // namespace trelun::platform
