#pragma once
// An event for threads of one process. An auto-reset event releases exactly
// one waiter per Set and then clears itself; a manual-reset event stays set,
// releasing every waiter, until Reset. A Set while nobody waits is kept.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace trelun::platform {

enum class ResetMode { kAuto, kManual };

// Wait time-out that never expires.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class Event {
 public:
  explicit Event(ResetMode mode = ResetMode::kAuto, bool initially_set = false)
      : manual_(mode == ResetMode::kManual), set_(initially_set) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was set (and, for auto-reset, taken) within
  // timeout_ms milliseconds; kWaitForever waits without limit.
  bool Wait(uint32_t timeout_ms = kWaitForever);

 private:
  const bool manual_;
  bool set_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace trelun::platform
