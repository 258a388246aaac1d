#include "server/storage/cache/local_flush_ring.h"

#include "core/locks/lock_pair_scope.h"
#include "server/storage/cache/flush_entry_access.h"

namespace trelun {
namespace {

int32_t Ahead(int32_t at, int32_t places) { return (at + places) % kLocalRingEntries; }

formats::FlushQueueEntry StampEntry(int64_t stamp) {
  formats::FlushQueueEntry entry{};
  entry.Kind = static_cast<uint8_t>(formats::FlushKind::kConfirmedStamp);
  entry.Stamp = stamp;
  return entry;
}

}  // namespace

LocalFlushRing::LocalFlushRing() : entries_(new formats::FlushQueueEntry[kLocalRingEntries]()) {}

void LocalFlushRing::AppendLocked(const formats::FlushQueueEntry& entry) {
  formats::FlushQueueEntry filled = entry;
  filled.StagingOrResult = 1;
  FillAndPublish(entries_[write_], filled);
  write_ = Ahead(write_, 1);
  total_.fetch_add(1, std::memory_order_release);
}

bool LocalFlushRing::PushBlock(const formats::FlushQueueEntry& entry, const std::function<void()>& nudge) {
  LockPairScope hold(lock_);
  while (IsReady(entries_[write_])) nudge();
  AppendLocked(entry);
  return write_ % 256 == 0 && IsReady(entries_[Ahead(write_, 2048)]);
}

int32_t LocalFlushRing::TryPushStamp(int64_t stamp) {
  if (!TryEnterOnce(lock_)) return -1;
  int32_t result = -2;
  if (!IsReady(entries_[write_])) {
    AppendLocked(StampEntry(stamp));
    result = IsReady(entries_[Ahead(write_, 4096)]) ? 1 : 0;
  }
  LeaveLockPair(lock_);
  return result;
}

void LocalFlushRing::PushStamp(int64_t stamp, const std::function<void()>& nudge) {
  LockPairScope hold(lock_);
  while (IsReady(entries_[write_])) nudge();
  AppendLocked(StampEntry(stamp));
}

bool LocalFlushRing::ReadyAtRead() const { return IsReady(entries_[read_]); }

int32_t LocalFlushRing::Occupancy() const {
  int32_t ready = 0;
  for (int32_t i = 0; i < kLocalRingEntries; ++i) ready += IsReady(entries_[i]) ? 1 : 0;
  return ready;
}

bool LocalFlushRing::ScanReady(const std::function<bool(formats::FlushQueueEntry&)>& visit) {
  LockPairScope hold(lock_);
  for (int32_t step = 1; step <= kLocalRingEntries; ++step) {
    formats::FlushQueueEntry& entry = entries_[(write_ - step + kLocalRingEntries) % kLocalRingEntries];
    if (!IsReady(entry)) break;
    if (visit(entry)) return true;
  }
  return false;
}

}  // namespace trelun
