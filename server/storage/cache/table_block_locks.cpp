// Block locks of a cached table. The lock held alone (mutex or merge) and
// the share counter live in the block's CTableBlock, so they outlast the
// block's copy in the cache; the copy's header mirrors them while it is
// there, and the cache does not let a copy go while its block is locked.
// Grants run with the block pinned; waits are those of every block lock.
#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/table_manage.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/transaction_clock.h"
#include "server/system/timestamps/visibility.h"

namespace trelun {
namespace {

constexpr uint8_t kBlockWaitKind = 3;
// Mode while no transaction holds the block alone. The owner stamp is not cleared with it, so an
// owner means something only beside a mode other than this one.
constexpr uint8_t kNoBlockLock = 0;
constexpr const char* kLockName = "CTableManage::SetBlockLockStatus";


// The lock held alone, in the block and mirrored into its copy. The
// mirror is written first on a release, while the lock still keeps the
// copy in the cache.
void TakeAlone(CTableBlock& block, uint8_t type, int64_t stamp) {
  // Callers hold the object lock, so takers and releasers do not interleave. The owner is stored
  // before the mode, both with release order: a reader that acquires the new mode also sees an
  // owner at least as new.
  CachedBlockState& state = block.state();
  state.lock_owner.store(stamp, std::memory_order_release);
  state.lock_mode.store(type, std::memory_order_release);
  if (uint8_t* image = block.GetImage()) {
    BLOCK_STORE(image, BlockHeader, BlockLockOwner, stamp);
    BLOCK_STORE(image, BlockHeader, BlockLockMode, type);
  }
}

// Drops only the mode. The old stamp stays in lock_owner, which is why HeldAloneBy tests the mode
// before it compares the owner.
void ClearAlone(CTableBlock& block) {
  if (uint8_t* image = block.GetImage()) BLOCK_STORE(image, BlockHeader, BlockLockMode, kNoBlockLock);
  block.state().lock_mode.store(kNoBlockLock, std::memory_order_release);
}

void LogLockFailure(int32_t message, int32_t code) {
  Trace(kLockName, 0, message, LocalText("锁定块失败，错误码：%d", "Lock block failed, error code :%d"), code);
}

constexpr const char* kUnlockName = "CTableManage::UnLockObject";

// One try of a cached block's lock, for the shared wait.
class CachedBlockAttempt final : public IBlockLockAttempt {
 public:
  CachedBlockAttempt(CTableManage& manager, CExecuteContext& context, CBsonCellList* list, CTableBlock& block,
                     uint8_t type)
      : manager_(manager), context_(context), list_(list), block_(block), type_(type) {}
  // Each try takes and drops the object lock inside SetBlockLockStatus, so the lock is not kept
  // between tries and the holder can get in to release.
  int32_t TryGrant() override { return manager_.SetBlockLockStatus(context_, list_, block_, type_); }
  // Read without the object lock, so it names the last transaction that took the block alone,
  // which may have released it since.
  int64_t Holder() const override { return block_.state().lock_owner.load(std::memory_order_acquire); }
  void RecordWait() override { manager_.RecordBlockWait(context_, block_, type_); }

 private:
  CTableManage& manager_;
  CExecuteContext& context_;
  CBsonCellList* list_;
  CTableBlock& block_;
  uint8_t type_;
};

}  // namespace

bool CTableManage::HeldAloneBy(const CTableBlock& block, int64_t stamp) {
  const CachedBlockState& state = block.state();
  const uint8_t mode = state.lock_mode.load(std::memory_order_acquire);
  return (mode == kBlockLockMutex || mode == kBlockLockMerge) &&
         state.lock_owner.load(std::memory_order_acquire) == stamp;
}

TableTransSlot* CTableManage::insert_slots() const {
  TableLockFields* fields = LockFields();
  return fields != nullptr ? fields->m_pTransSlots : nullptr;
}

uint8_t CTableManage::FileNumber() const {
  return header_ != nullptr ? BYTE_LAYOUT_LOAD(header_, formats::CachedFileHeader, FileNumber) : uint8_t{0};
}

// Without a stamp service no transaction counts as ended, so a lock held alone is then given up
// only by its holder's own release. Of the visibility results only 1 means ended.
bool CTableManage::Ended(CExecuteContext& context, int64_t stamp, bool report) {
  if (services_.stamps == nullptr) return false;
  return CheckTimestampVisible(*services_.stamps, context.session, stamp, report) == 1;
}

// Keeps one cell per block number in the transaction's list, which ReleaseBlockLocks walks later.
// With a null list the lock is granted but not recorded, and the caller has to release it with
// UnlockBlock itself.
int32_t CTableManage::NoteCell(CBsonCellList* list, CTableBlock& block, bool share) {
  if (list == nullptr) return kOk;
  const uint32_t number = block.GetBlockNumber();
  uint8_t* cell = nullptr;
  if (int32_t rc = list->FindKey(number, &cell); rc != kOk) {
    LogLockFailure(129001001, rc);
    return rc;
  }
  // A successful search that leaves the cell null means the block is not listed yet. Size, kind
  // and state are filled in only for such a new cell; a cell found again keeps them.
  if (cell == nullptr) {
    if (int32_t rc = list->Append(&cell); rc != kOk) {
      LogLockFailure(129001002, rc);
      return rc;
    }
    if (cell == nullptr) {
      LogLockFailure(129001003, kNullArgument);
      return kNullArgument;
    }
    LAYOUT_STORE(cell, BlockLockCell, size, block.GetBlockSize());
    LAYOUT_STORE(cell, BlockLockCell, object_kind, object_kind_);
    LAYOUT_STORE(cell, BlockLockCell, state, static_cast<uint8_t>(BlockLockCellState::kUsedAsItWas));
  }
  // The flag is set and never cleared here: a block locked shared first and as mutex later still
  // has its share released at the end.
  if (share) LAYOUT_STORE(cell, BlockLockCell, share_flag, uint8_t{1});
  LAYOUT_STORE(cell, BlockLockCell, block_number, number);
  // A cell marked released by UnlockBlock is in force again once the same block is locked anew.
  LAYOUT_STORE(cell, BlockLockCell, released_flag, uint8_t{0});
  if (const uint8_t* image = block.GetImage()) {
    LAYOUT_STORE(cell, BlockLockCell, round, static_cast<uint8_t>(BLOCK_LOAD(image, BlockHeader, BlockRound)));
  }
  return kOk;
}

// Makes one try and never waits; kLockWaitTimeout says that this try was refused. Mode and owner
// are tested and changed under the object lock, so two transactions cannot both find the block
// free and take it.
int32_t CTableManage::SetBlockLockStatus(CExecuteContext& context, CBsonCellList* list, CTableBlock& block,
                                         uint8_t type) {
  if (context.statement_head == nullptr) return kNullArgument;
  CachedBlockState& state = block.state();
  {
    CSessionCriticalPtr guard(GetObjectLock(), CoreOf(context.session));
    const uint8_t mode = state.lock_mode.load(std::memory_order_acquire);
    const int64_t owner = state.lock_owner.load(std::memory_order_acquire);
    if (mode == kBlockLockMerge) {
      // The merge holder itself passes. A share is counted and noted for it; any other request
      // changes nothing, so asking for a mutex leaves the merge lock in place.
      if (owner == context.stamp) {
        if (type == kBlockLockShare) GrantShareLock(block);
        return type == kBlockLockShare ? NoteCell(list, block, true) : kOk;
      }
      // A merge lock shuts out every other transaction, readers included, for as long as its owner
      // runs. If 700 holds it, 900 is refused until 700 has ended; then the leftover lock is
      // cleared and the request is judged as on a block without a merge.
      if (!Ended(context, owner, true)) return kLockWaitTimeout;
      ClearAlone(block);
    }
    const bool mutex_held = state.lock_mode.load(std::memory_order_acquire) == kBlockLockMutex;
    switch (type) {
      case kBlockLockShare:
        // Shares are granted beside a mutex, and a mutex beside shares: readers and one writer may
        // use the block together. Only merge excludes readers.
        GrantShareLock(block);
        break;
      case kBlockLockMutex:
        // Refused only while another transaction that still runs owns the mutex. The own stamp
        // passes, so locking twice works, and the lock of an ended owner is simply taken over.
        if (mutex_held && owner != 0 && owner != context.stamp && !Ended(context, owner, false)) {
          return kLockWaitTimeout;
        }
        TakeAlone(block, type, context.stamp);
        break;
      case kBlockLockMerge:
        // Compaction moves rows: no reader may hold the block, and no
        // writer, the mutex holder itself included (it still fills it).
        if (block.GetShareLockCount() != 0) return kLockWaitTimeout;
        if (mutex_held && (owner == context.stamp || !Ended(context, owner, false))) return kLockWaitTimeout;
        TakeAlone(block, type, context.stamp);
        break;
      default:
        break;
    }
  }
  return NoteCell(list, block, type == kBlockLockShare);
}

// Publishes what this session waits for in its lock_wait fields. A missing session has nowhere to
// record it, and without a clock the start time is left as it was.
void CTableManage::RecordBlockWait(CExecuteContext& context, const CTableBlock& block, uint8_t type) {
  if (context.session == nullptr) return;
  LockWaitFields& wait = context.session->lock_wait;
  const CachedBlockState& state = block.state();
  wait.blocking_stamp.store(state.lock_owner.load(std::memory_order_acquire), std::memory_order_relaxed);
  if (services_.clock != nullptr) wait.wait_start.store(services_.clock->FileTime(), std::memory_order_relaxed);
  wait.lock_kind.store(kBlockWaitKind, std::memory_order_relaxed);
  wait.lock_mode.store(type, std::memory_order_relaxed);
  // The block number goes above bit 32 and the file number into bits 24 and up: block 5 of file 2
  // gives 21474836480 + 33554432 = 21508390912. It is stored last, with release order, so whoever
  // acquires this id also sees the fields written before it.
  wait.waited_lock_id.store((static_cast<int64_t>(block.GetBlockNumber()) << 32) +
                                (static_cast<int64_t>(FileNumber()) << 24),
                            std::memory_order_release);
}

// Finds the block, pins it, and lets the shared wait repeat CachedBlockAttempt. A number of zero
// or less, an unknown block and a block of another table all give kNullArgument before anything is
// locked.
int32_t CTableManage::LockBlock(CExecuteContext* context, CBsonCellList* list, int64_t block_number,
                                uint32_t wait_ms, CLockQueueManage* queues, const StopFlag* stop, uint8_t type,
                                LockWaiter* waiter, uint8_t* waited) {
  uint8_t ignored = 0;
  if (waited == nullptr) waited = &ignored;
  *waited = 0;
  CTableBlock* block = block_number > 0 ? BlockObject(static_cast<uint32_t>(block_number)) : nullptr;
  if (context == nullptr || block == nullptr || block->object_id() != static_cast<uint32_t>(object_id_)) {
    return kNullArgument;
  }
  // The id of an earlier wait is wiped first, so that it is not taken for a wait on this block.
  if (context->session != nullptr) context->session->lock_wait.waited_lock_id.store(0, std::memory_order_release);
  CacheBlockGuard guard(cache_);
  if (pin_) {
    // A failed pin returns before the first try, so neither a lock nor a cell is left behind.
    if (int32_t rc = pin_(context->session, guard, block->GetBlockNumber()); rc != kOk) return rc;
  }
  CachedBlockAttempt attempt(*this, *context, list, *block, type);
  const BlockLockWaitRequest request{context, queues,  stop, waiter, FileNumber(), block_number,
                                     wait_ms, type};
  // The pin spans the whole wait, because a grant writes the lock mirror into the cached copy. It
  // is released whatever the result was.
  const int32_t rc = WaitBlockLock(request, services_, attempt, waited);
  guard.Release(context->session);
  return rc;
}

int32_t CTableManage::LockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* header,
                                      uint32_t wait_ms, CLockQueueManage* queues, const StopFlag* stop,
                                      uint8_t type, LockWaiter* waiter, uint8_t* waited) {
  if (header == nullptr) return kNullArgument;
  const uint32_t number = BLOCK_LOAD(reinterpret_cast<uint8_t*>(header), BlockHeader, BlockNumber);
  return LockBlock(context, list, number, wait_ms, queues, stop, type, waiter, waited);
}

void CTableManage::UnlockBlock(CExecuteContext* context, CBsonCellList* list, int64_t block_number, uint8_t type,
                               CLockQueueManage* queues) {
  CTableBlock* block = block_number > 0 ? BlockObject(static_cast<uint32_t>(block_number)) : nullptr;
  if (context == nullptr || block == nullptr) return;
  // A share is counted without naming its holder, so one is dropped for any caller; it must match
  // a share granted earlier.
  if (type == kBlockLockShare) {
    ReleaseShareLock(*block);
  } else if (type == kBlockLockMutex || type == kBlockLockMerge) {
    CSessionCriticalPtr guard(GetObjectLock(), CoreOf(context->session));
    // The stamp is compared because the lock may have passed on: if 900 took over the mutex of the
    // ended 700, a late release by 700 must not clear it.
    if (block->state().lock_owner.load(std::memory_order_acquire) == context->stamp) ClearAlone(*block);
  }
  if (list == nullptr) return;
  // Waiters are woken after the lock is gone and the object lock is dropped, so that their next
  // try can succeed.
  if (queues != nullptr) queues->WakeQueue(FileNumber(), block_number);
  uint8_t* cell = nullptr;
  if (list->FindKey(static_cast<uint32_t>(block_number), &cell) == kOk && cell != nullptr) {
    LAYOUT_STORE(cell, BlockLockCell, released_flag, uint8_t{1});
  }
}

void CTableManage::UnlockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* header,
                                     uint8_t type, CLockQueueManage* queues) {
  if (header == nullptr) return;
  UnlockBlock(context, list, BLOCK_LOAD(reinterpret_cast<uint8_t*>(header), BlockHeader, BlockNumber), type,
              queues);
}

// Gives up whatever the list records for one transaction. Both context and list are used unchecked
// and must not be null.
void CTableManage::ReleaseBlockLocks(CExecuteContext* context, CBsonCellList* list, CLockQueueManage* queues) {
  VisitHeldCells(*list, kUnlockName, 129002001, [&](uint8_t* cell, uint32_t number) {
    CTableBlock* block = BlockObject(number);
    // The list may name blocks that are not, or no longer, this table's; their locks are left
    // alone.
    if (block == nullptr || block->object_id() != static_cast<uint32_t>(object_id_)) return;
    {
      CSessionCriticalPtr guard(GetObjectLock(), CoreOf(context->session));
      // A cell does not say whether the block was held alone, so the owner stamp decides. The
      // share below is tested separately, since one transaction can hold both.
      if (block->state().lock_owner.load(std::memory_order_acquire) == context->stamp) ClearAlone(*block);
    }
    if (LAYOUT_LOAD(cell, BlockLockCell, share_flag) != 0) ReleaseShareLock(*block);
  });
  // The cells go last: the visit above takes block numbers and share flags from them.
  ClearHeldCells(*list, queues, FileNumber(), kUnlockName, 129002002);
}

}  // namespace trelun
