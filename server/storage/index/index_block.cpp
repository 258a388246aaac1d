#include "server/storage/index/index_block.h"

#include <cstring>

#include "core/locks/lock_pair_scope.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/clock.h"
#include "server/system/sessions/index_lock.h"
#include "server/system/timestamps/transaction_clock.h"

namespace trelun {
namespace {

constexpr const char* kTryLockName = "CIndexBlock::TryLock";
// Node states from which a finished holder's exclusive lock may be taken
// over; from the election on, the cluster decides.
constexpr uint8_t kLastTakeoverNodeState = 2;

}  // namespace

void InitKeyBlock(uint8_t* data, uint32_t index_id) {
  IndexBlockHead* head = IndexHeadOf(data);
  head->OwnerIndexId = index_id;
  head->UsedEnd = kKeyStorageDataStart;
  head->DataStart = kKeyStorageDataStart;
  head->PieceCount = 0;
  head->BlockKind = kKeyStorageBlockKind;
}

void CIndexBlock::GetHolder(void** entry, uint8_t* hold_kind) const {
  *entry = holder_entry_.load(std::memory_order_acquire);
  *hold_kind = hold_kind_.load(std::memory_order_acquire);
}

void CIndexBlock::SetHolder(void* entry, uint8_t hold_kind, uint8_t* data) {
  // The image first: a reader that sees the new entry sees its image.
  data_.store(data, std::memory_order_release);
  hold_kind_.store(hold_kind, std::memory_order_release);
  holder_entry_.store(entry, std::memory_order_release);
}

bool CIndexBlock::HeadMatches(const IndexBlockHead* head) const {
  return head->BlockNumber == block_number_ && head->FileNumber == file_number_;
}

bool CIndexBlock::IsValid() const {
  const uint8_t* data = DataAddress();
  if (data == nullptr) return false;
  const auto* head = reinterpret_cast<const IndexBlockHead*>(data);
  return std::memcmp(head->Tag, kRowBlockTag, 4) == 0 && HeadMatches(head);
}

bool CIndexBlock::Grant(IndexBlockHead* head, uint8_t mode, int64_t stamp, int64_t now) {
  head->LockState = mode;
  if (mode == kBlockLockShared) {
    shared_holders_.fetch_add(1, std::memory_order_acq_rel);
    head->LockStamp = now;
  } else {
    head->LockStamp = stamp;
  }
  return true;
}

bool CIndexBlock::TryLock(const BlockLockServices& services, IndexBlockLockPairs& pairs, SessionTransaction* session,
                          int64_t stamp, uint8_t mode) {
  TransactionClock& clock = services.clock != nullptr ? *services.clock : SystemTransactionClock();
  // Taken for every leaf a reader enters; the age of a shared lock is
  // counted in minutes, so the coarse clock does.
  const auto now = static_cast<int64_t>(clock.CoarseFileTime());
  if (mode != kBlockLockShared && mode != kBlockLockExclusive) return false;
  LockPairScope pair(pairs.Of(block_number_));
  uint8_t* data = DataAddress();
  if (data == nullptr) return false;
  IndexBlockHead* head = IndexHeadOf(data);
  if (!HeadMatches(head)) return false;
  switch (head->LockState) {
    case kBlockLockFree:
      return Grant(head, mode, stamp, now);
    case kBlockLockShared: {
      if (mode == kBlockLockShared) return Grant(head, mode, stamp, now);
      const int32_t holders = shared_holders_.load(std::memory_order_acquire);
      if (holders != 0 && now - head->LockStamp <= kStaleSharedLockTicks) return false;
      if (holders != 0) {
        Trace(kTryLockName, kLogSharedLockBlockOlder120S, static_cast<int32_t>(block_number_), holders);
      }
      shared_holders_.store(0, std::memory_order_release);
      head->LockState = kBlockLockExclusive;
      head->LockStamp = stamp;
      return true;
    }
    case kBlockLockExclusive: {
      // The caller's own transaction holds it already.
      if (stamp != 0 && head->LockStamp == stamp) return true;
      if (services.stamps == nullptr) return false;
      if (services.stamps->NodeState() > kLastTakeoverNodeState) return false;
      if (services.stamps->TransactionRunning(head->LockStamp)) return false;
      (void)session;
      if (mode == kBlockLockShared) shared_holders_.store(0, std::memory_order_release);
      return Grant(head, mode, stamp, now);
    }
    default:
      return false;
  }
}

void CIndexBlock::Unlock(IndexBlockLockPairs& pairs, int64_t stamp, uint8_t mode) {
  if (mode == kBlockLockShared) {
    // Never below 0: holders overridden by a stale-lock takeover still
    // unlock.
    int32_t holders = shared_holders_.load(std::memory_order_acquire);
    while (holders > 0 &&
           !shared_holders_.compare_exchange_weak(holders, holders - 1, std::memory_order_acq_rel)) {
    }
    return;
  }
  uint8_t* data = DataAddress();
  if (data == nullptr) return;
  if (!HeadMatches(IndexHeadOf(data))) {
    platform::SleepMs(1);
    data = DataAddress();
    if (data == nullptr || !HeadMatches(IndexHeadOf(data))) return;
  }
  LockPairScope pair(pairs.Of(block_number_));
  IndexBlockHead* head = IndexHeadOf(data);
  if (mode == kBlockLockExclusive && head->LockStamp == stamp) {
    head->LockStamp = 0;
    head->LockState = kBlockLockFree;
  }
}

}  // namespace trelun
