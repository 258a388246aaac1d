#include "storage_service/redo/redo_save_gate.h"

#include <algorithm>

#include "formats/log_ring_room.h"
#include "platform/clock.h"
#include "platform/futex.h"

namespace trelun::storage_service {
namespace {

// A sleep on the durable count ends at least this often, to look at the
// drain flag and the bound.
constexpr uint32_t kDurableWaitSliceMs = 100;

}  // namespace

void RedoSaveGate::Attach(formats::LogRingView ring, formats::StatusBlockView status,
                          platform::NamedEvent* data_event) {
  const std::lock_guard<std::mutex> hold(mutex_);
  ring_ = ring;
  status_ = status;
  data_event_ = data_event;
}

void RedoSaveGate::Detach() {
  const std::lock_guard<std::mutex> hold(mutex_);
  ring_ = {};
  status_ = {};
  data_event_ = nullptr;
  claim_blocked_ = false;
}

void RedoSaveGate::MoveTaken(uint64_t taken, int32_t read_position) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (status_.valid()) status_.SetRedoTakenBytes(taken);
  ring_.StoreReadPos(read_position);
}

void RedoSaveGate::SetClaimBlocked(bool blocked) {
  const std::lock_guard<std::mutex> hold(mutex_);
  claim_blocked_ = blocked;
}

bool RedoSaveGate::WrittenCount(uint64_t* count) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (!ring_.valid() || !status_.valid()) return false;
  if (claim_blocked_) {
    *count = status_.RedoTakenBytes();
    return true;
  }
  const int32_t read = ring_.LoadReadPos();
  const uint64_t taken = status_.RedoTakenBytes();
  // Loaded last: every byte the server put in before this call is counted.
  const int32_t write = ring_.LoadWritePos();
  *count = taken + static_cast<uint64_t>(formats::RingBytesWaiting(ring_.Bounds(), write, read));
  return true;
}

bool RedoSaveGate::WaitDurable(uint64_t count, uint32_t bound_ms) const {
  return WaitDurableUnless(count, bound_ms, false);
}

bool RedoSaveGate::WaitDurableForBlock(uint64_t count, uint32_t bound_ms) const {
  return WaitDurableUnless(count, bound_ms, true);
}

bool RedoSaveGate::ClaimBlocked() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return claim_blocked_;
}

bool RedoSaveGate::WaitDurableUnless(uint64_t count, uint32_t bound_ms, bool pass_while_blocked) const {
  formats::LogRingView ring;
  formats::StatusBlockView status;
  platform::NamedEvent* data_event = nullptr;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    ring = ring_;
    status = status_;
    data_event = data_event_;
  }
  if (!ring.valid() || !status.valid()) return false;
  const uint64_t start = platform::MonotonicMs();
  for (;;) {
    const uint64_t seen = status.RedoDurableBytes();
    if (seen >= TargetWhileBlocked(count) || (pass_while_blocked && ClaimBlocked())) return true;
    if (!status.RedoDrainRunning()) return false;
    const uint64_t waited = platform::MonotonicMs() - start;
    if (waited >= bound_ms) return false;
    if (formats::AskRedoFlush(ring) && data_event != nullptr) data_event->Set();
    const auto slice = static_cast<uint32_t>(std::min<uint64_t>(bound_ms - waited, kDurableWaitSliceMs));
    status.WaitRedoDurableChange(seen, platform::WaitDeadline::AfterMs(slice));
  }
}

uint64_t RedoSaveGate::TargetWhileBlocked(uint64_t count) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (!claim_blocked_ || !status_.valid()) return count;
  return std::min(count, status_.RedoTakenBytes());
}

void RedoSaveGate::PointSaved(int64_t stamp) {
  saved_point_.store(stamp, std::memory_order_release);
  const std::lock_guard<std::mutex> hold(mutex_);
  if (data_event_ != nullptr) data_event_->Set();
}

void RedoSaveGate::CachedStampSaved(CachedStamp which, int64_t stamp) {
  (which == CachedStamp::kTables ? table_stamp_ : index_stamp_).store(stamp, std::memory_order_release);
  const std::lock_guard<std::mutex> hold(mutex_);
  if (data_event_ != nullptr) data_event_->Set();
}

int64_t RedoSaveGate::recovery_point() const {
  return std::min({saved_point(), table_stamp_.load(std::memory_order_acquire),
                   index_stamp_.load(std::memory_order_acquire)});
}

void RedoSaveGate::AskForSave() {
  if (save_asked_.exchange(true, std::memory_order_acq_rel)) return;
  if (platform::NamedEvent* event = save_event_.load(std::memory_order_acquire); event != nullptr) event->Set();
}

}  // namespace trelun::storage_service
