#pragma once
// A thread whose end is waited for only up to a bound. A thread that outlives
// the bound is left running, detached: whatever it uses must be owned by its
// body (shared pointers captured by it), so that nothing it still touches is
// freed under it.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/event.h"

namespace trelun::storage_service {

class BoundedThread {
 public:
  BoundedThread() = default;
  ~BoundedThread();
  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;

  void Start(std::function<void()> body);
  bool started() const { return thread_.joinable(); }
  // True when the thread ended within bound_ms (it is then joined); false
  // when it still runs (it is then detached) or never started.
  bool Join(uint32_t bound_ms);

 private:
  std::thread thread_;
  std::shared_ptr<platform::Event> ended_;
};

}  // namespace trelun::storage_service
