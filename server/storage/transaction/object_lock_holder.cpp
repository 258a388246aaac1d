/*
 * Takes a table, index or index-block lock through a common holder and gives it back the same way.
 * An Init call stores the description, Lock turns it into the call that fits kind_, and
 * ReleaseHeld uses the same fields to undo it. held_stamp_ marks ownership: it is set by a
 * successful Lock and zeroed by the release. The context, manager and call tables are kept as
 * plain pointers, so they must outlive the lock.
 */
#include "server/storage/transaction/object_lock_holder.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {
int32_t LockTableObject(CExecuteContext* context, IVirtualObjectManage* manager, ObjectInfo* table,
                        int32_t object_id, uint8_t mode, uint32_t wait_ms, const TableLockCalls& calls) {
  if (object_id < kFirstUserObjectId) return kTableTypeIncorrect;
  // A view has no rows of its own to lock.
  if (table != nullptr && table->m_nObjectType == static_cast<uint8_t>(ObjectKind::View)) return kTableTypeIncorrect;
  if (manager == nullptr || context->session == nullptr) return kNullArgument;
  SessionTransaction* session = context->session;
  // Stored before LockObject, which may wait up to wait_ms, so the object is already on record
  // during the wait.
  session->lock_wait.waited_object_id.store(object_id, std::memory_order_relaxed);
  uint8_t waited = 0;
  return manager->LockObject(context, table, mode, wait_ms, calls.queues, calls.stop, &session->waiters[0], &waited);
}

void CObjectLockHolder::Init(CExecuteContext* context, uint8_t kind, ObjectInfo* object,
                             IVirtualObjectManage* manager, int32_t object_id, const TableLockCalls* calls) {
  // Must come first: the release reads the kind, object and manager of the old lock, which the
  // lines below overwrite.
  Unlock();
  context_ = context;
  kind_ = kind;
  object_ = object;
  manager_ = manager;
  object_id_ = object_id;
  calls_ = calls;
}

void CObjectLockHolder::InitIndex(CExecuteContext* context, const IndexLockView& index, const IndexLockCalls* calls) {
  Unlock();
  context_ = context;
  kind_ = kHoldIndex;
  index_view_ = index;
  object_id_ = index.index_id;
  index_calls_ = calls;
}

void CObjectLockHolder::InitIndexBlock(CExecuteContext* context, IIndexBlockLocks* locks, uint32_t index_id,
                                       uint32_t block_number, uint8_t block_kind) {
  Unlock();
  context_ = context;
  kind_ = kHoldIndexBlock;
  block_locks_ = locks;
  object_id_ = static_cast<int32_t>(index_id);
  block_number_ = block_number;
  block_kind_ = block_kind;
}

int32_t CObjectLockHolder::Lock(uint8_t mode, uint32_t wait_ms, int64_t stamp) {
  // ReleaseHeld and not Unlock, which would reset kind_ and send the switch to its default. The
  // old lock is gone even when the new one is then refused.
  if (held_stamp_ != 0) ReleaseHeld();
  int32_t code;
  switch (kind_) {
    case kHoldIndex:
      code = index_calls_ == nullptr || index_calls_->stamps == nullptr || index_calls_->services == nullptr ||
                     context_ == nullptr || index_view_.lock == nullptr
                 ? kNullArgument
                 : LockIndex(*context_, index_view_, mode, wait_ms, false, *index_calls_->stamps,
                             *index_calls_->services);
      break;
    case kHoldIndexBlock:
      code = block_locks_ == nullptr ? kNullArgument
                                     : block_locks_->LockBlock(static_cast<uint32_t>(object_id_), block_number_, mode,
                                                               wait_ms);
      break;
    case kHoldTable:
      code = calls_ == nullptr ? kNullArgument
                               : LockTableObject(context_, manager_, object_, object_id_, mode, wait_ms, *calls_);
      break;
    default:
      return kLockTypeError;
  }
  if (code != kOk) return code;
  // The stamp doubles as the held flag, so callers must pass a non-zero one, or Unlock would pass
  // the lock over.
  held_stamp_ = stamp;
  mode_ = mode;
  return kOk;
}

void CObjectLockHolder::ReleaseHeld() {
  if (kind_ == kHoldTable && manager_ != nullptr) {
    manager_->UnLockObject(context_, object_, nullptr, calls_ == nullptr ? nullptr : calls_->queues);
  }
  if (kind_ == kHoldIndex && index_calls_ != nullptr && index_calls_->services != nullptr &&
      index_calls_->services->queues != nullptr) {
    // Index and block releases need the mode the lock was taken with, which is why Lock keeps it
    // in mode_.
    UnlockIndex(*context_, mode_, index_view_, *index_calls_->services->queues);
  }
  if (kind_ == kHoldIndexBlock && block_locks_ != nullptr) {
    block_locks_->UnlockBlock(static_cast<uint32_t>(object_id_), block_number_, mode_);
  }
  held_stamp_ = 0;
}

void CObjectLockHolder::Unlock() {
  if (held_stamp_ != 0) ReleaseHeld();
  // From here on the holder needs a new Init call; Lock without one returns kLockTypeError.
  kind_ = kHoldNothing;
}

// The holder's destructor releases nothing, so its owner has to call this or Unlock on the way
// out.
void ReleaseLockHolder(CObjectLockHolder* holder) {
  if (holder != nullptr && holder->Holds()) holder->Unlock();
}

}  // namespace trelun
