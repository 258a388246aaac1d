#include "storage_service/bounded_thread.h"

#include <utility>

namespace trelun::storage_service {

BoundedThread::~BoundedThread() {
  // A thread nobody joined in time must not end the process when its
  // handle goes away.
  if (thread_.joinable()) thread_.detach();
}

void BoundedThread::Start(std::function<void()> body) {
  ended_ = std::make_shared<platform::Event>(platform::ResetMode::kManual);
  thread_ = std::thread([body = std::move(body), ended = ended_] {
    body();
    ended->Set();
  });
}

bool BoundedThread::Join(uint32_t bound_ms) {
  if (!thread_.joinable()) return false;
  if (ended_->Wait(bound_ms)) {
    thread_.join();
    return true;
  }
  thread_.detach();
  return false;
}

}  // namespace trelun::storage_service
