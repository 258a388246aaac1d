#include "server/host/host_index_keys.h"

#include <chrono>

#include "core/common/result_codes.h"
#include "platform/clock.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/base_index_file.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

constexpr uint8_t kExclusive = 2;
// The longest wait for another transaction's end, and the pause between
// two looks.
constexpr uint64_t kLongestTransactionWaitMs = 50000;
constexpr uint32_t kTransactionPauseMs = 1;

}  // namespace

HostIndexKeys::Stripe& HostIndexKeys::StripeOf(const IndexInfo* index) {
  const auto id = static_cast<uint32_t>(index != nullptr ? index->m_nIndexID : 0);
  return stripes_[id % kStripes];
}

int32_t HostIndexKeys::LockIndex(const IndexFileContext&, IndexInfo* index, uint8_t mode, uint32_t timeout_ms) {
  Stripe& stripe = StripeOf(index);
  const auto wait = std::chrono::milliseconds(timeout_ms);
  if (mode == kExclusive) {
    stripe.exclusive_waiting.fetch_add(1, std::memory_order_acq_rel);
    const bool taken = stripe.lock.try_lock_for(wait);
    stripe.exclusive_waiting.fetch_sub(1, std::memory_order_acq_rel);
    return taken ? kOk : kLockWaitTimeout;
  }
  return stripe.lock.try_lock_shared_for(wait) ? kOk : kLockWaitTimeout;
}

void HostIndexKeys::UnlockIndex(const IndexFileContext&, IndexInfo* index, uint8_t mode) {
  Stripe& stripe = StripeOf(index);
  if (mode == kExclusive) {
    stripe.lock.unlock();
  } else {
    stripe.lock.unlock_shared();
  }
}

bool HostIndexKeys::ExclusiveWaiting(const IndexFileContext&, IndexInfo* index) {
  return StripeOf(index).exclusive_waiting.load(std::memory_order_acquire) > 0;
}

// The transaction has ended once the oldest open one is younger, or none
// is open.
int32_t HostIndexKeys::WaitTransactionEnd(const IndexFileContext&, int64_t stamp) {
  const uint64_t until = platform::MonotonicMs() + kLongestTransactionWaitMs;
  for (;;) {
    const int64_t oldest = stamps_.GetOldestOpenTimestamp();
    if (oldest == 0 || oldest > stamp) return kOk;
    if (platform::MonotonicMs() >= until) return kLockWaitTimeout;
    platform::SleepMs(kTransactionPauseMs);
  }
}

TreeContext HostIndexKeys::TreeStamps(const IndexFileContext& context) {
  TreeContext tree;
  tree.transaction_stamp = context.stamp;
  tree.snapshot_stamp = context.stamp;
  tree.oldest_active_stamp = stamps_.GetOldestOpenTimestamp();
  return tree;
}

KeyUniqueCheck HostIndexKeys::UniqueCheck(const IndexFileContext&, IndexInfo*) {
  KeyUniqueCheck check;
  check.rows = &live_keys_;
  return check;
}

int32_t HostIndexKeys::LiveKeyIsDuplicate::CheckUnique(int64_t, uint8_t area, bool* duplicate, int64_t* wait_stamp) {
  *duplicate = area == kNewKeyArea;
  *wait_stamp = 0;
  return kOk;
}

}  // namespace trelun
