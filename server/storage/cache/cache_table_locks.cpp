// The lock slots of a cached table file for a statement: block locks by
// number (the block is pinned while the lock is taken), row locks by
// DataID with the wait each lock type asks for, and the replay of a row's
// slot reservation.
#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/block_requests.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {


SessionTransaction* SessionOfContext(const BlockContext& context) {
  return context.exec() != nullptr ? context.exec()->session : nullptr;
}

}  // namespace

int32_t CCacheTableFile::ReleaseStatementBlock(BlockContext& context, CBsonCellList* list, uint32_t block_number) {
  CTableBlock* block = FindTableBlock(block_number);
  if (block == nullptr) return kDataIdToPointerFailed;
  block->ReleaseTableBlockLock(context, list, kBlockLockMutex);
  return kOk;
}

int32_t CCacheTableFile::LockStatementBlock(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list,
                                            uint32_t block_number, uint8_t mode, uint32_t wait_ms) {
  CTableBlock* block = FindTableBlock(block_number);
  if (block == nullptr) return kDataIdToPointerFailed;
  const int64_t stamp = context.stamp();
  bool took_claim = false;
  {
    LockPairScope hold(claim_lock_);
    CachedBlockState& state = block->state();
    const int64_t owner = state.claim_owner.load(std::memory_order_acquire);
    if (state.claim.load(std::memory_order_acquire) == kBlockClaimed && owner != stamp) {
      if (context.WriterRunning(owner, false)) return kLockWaitTimeout;
      state.claim_owner.store(stamp, std::memory_order_release);
      took_claim = true;
    }
  }
  int32_t rc = kOk;
  if (!guard.holds() || guard.block_number != block_number || guard.file_number != file_number_) {
    CTableBlock* loaded = nullptr;
    rc = LoadTableBlock(SessionOfContext(context), guard, block_number, &loaded);
  }
  if (rc == kOk) rc = block->LockBlock(context, list, mode, wait_ms);
  if (took_claim) Unclaim(*block);
  return rc;
}

int32_t CCacheTableFile::LockRecord(BlockContext& context, DataID* id, uint8_t type, uint16_t wait_s) {
  if (type < kRowLockSessionWait || type > kRowLockGivenWait) return kBadArgument;
  uint32_t wait_ms = 0;
  if (type == kRowLockSessionWait) {
    const SessionInfo* info = SessionOf(SessionOfContext(context));
    wait_ms = (info != nullptr ? info->settings.lock_wait_timeout : SessionSettings{}.lock_wait_timeout) * 1000u;
  } else if (type == kRowLockGivenWait) {
    wait_ms = uint32_t{wait_s} * 1000u;
  }
  CacheBlockGuard guard(services_.cache);
  CTableBlock* block = nullptr;
  if (int32_t rc = LoadForRow(context, guard, *id, &block); rc != kOk) return rc;
  RowReadRequest request;
  return block->LockRecord(context, nullptr, request, id, wait_ms);
}

int32_t CCacheTableFile::RecoverDataID(BlockContext& context, CacheBlockGuard& guard, DataID id, uint8_t state,
                                       int32_t length) {
  const auto number = static_cast<uint32_t>(DataIDBlock(id));
  CTableBlock* block = DataIDFile(id) == file_number_ ? FindTableBlock(number) : nullptr;
  if (block == nullptr) {
    Trace("RecoverDataID", kLogNoCorrespondingDataBlockFoundRestoringInRecoverDataID,
          static_cast<long long>(id), int{state});
    return kNullArgument;
  }
  if (!guard.holds() || guard.block_number != number || guard.file_number != file_number_) {
    CTableBlock* loaded = nullptr;
    if (int32_t rc = LoadTableBlock(SessionOfContext(context), guard, number, &loaded); rc != kOk) {
      if (rc == kNullArgument) {
        Trace("RecoverDataID", kLogRestoringDataIDDatabaseInformationNotFound, static_cast<long long>(id), int{state});
      }
      return rc;
    }
  }
  BlockChangeScope change(block);
  const int32_t rc = block->RecoverSlot(context, DataIDRecord(id), (state & kSlotAppended) != 0, length);
  return rc == kOk ? RecordChange(context, *block) : rc;
}

}  // namespace trelun
