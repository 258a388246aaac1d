#include "server/host/host_index_key_services.h"

#include <new>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/base_index_file.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/row_lock_wait.h"

namespace trelun {
namespace {

CExecuteContext ExecuteContextOf(const IndexFileContext& context) {
  CExecuteContext exec;
  exec.session = context.session;
  exec.stamp = context.stamp;
  return exec;
}

class EndedByStamps final : public ITransactionEndTest {
 public:
  explicit EndedByStamps(IIndexLockStamps& stamps) : stamps_(stamps) {}
  bool Finished(int64_t stamp) override { return !stamps_.TransactionRunning(stamp); }

 private:
  IIndexLockStamps& stamps_;
};

}  // namespace

IndexLockState* HostIndexKeyServices::LockOf(int32_t index_id) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto& state = locks_[index_id];
  if (state == nullptr) state.reset(new (std::nothrow) IndexLockState());
  return state.get();
}

IndexLockState* HostIndexKeyServices::FindIndexLock(int32_t index_id) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = locks_.find(index_id);
  return it == locks_.end() ? nullptr : it->second.get();
}

IndexLockView HostIndexKeyServices::ViewOf(IndexInfo& index, IndexLockState* lock) const {
  IndexLockView view;
  view.lock = lock;
  view.index_id = index.m_nIndexID;
  // The table's name field may fill its bytes without an end: the
  // time-out text names the index alone.
  view.index_name = index.m_sIndexName;
  return view;
}

int32_t HostIndexKeyServices::LockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode,
                                        uint32_t timeout_ms) {
  if (index == nullptr || context.session == nullptr) return kNullArgument;
  IndexLockState* lock = LockOf(index->m_nIndexID);
  if (lock == nullptr) return kOutOfMemory;
  CExecuteContext exec = ExecuteContextOf(context);
  return trelun::LockIndex(exec, ViewOf(*index, lock), mode, timeout_ms, false, stamps_, waits_);
}

void HostIndexKeyServices::UnlockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode) {
  if (index == nullptr || waits_.queues == nullptr) return;
  IndexLockState* lock = FindIndexLock(index->m_nIndexID);
  if (lock == nullptr) return;
  CExecuteContext exec = ExecuteContextOf(context);
  trelun::UnlockIndex(exec, mode, ViewOf(*index, lock), *waits_.queues);
}

bool HostIndexKeyServices::ExclusiveWaiting(const IndexFileContext&, IndexInfo* index) {
  if (index == nullptr) return false;
  const IndexLockState* lock = FindIndexLock(index->m_nIndexID);
  return lock != nullptr && ExclusiveWaiterQueued(*lock);
}

int32_t HostIndexKeyServices::WaitTransactionEnd(const IndexFileContext& context, int64_t stamp) {
  if (context.session == nullptr) return kNullArgument;
  CExecuteContext exec = ExecuteContextOf(context);
  EndedByStamps ended(stamps_);
  return trelun::WaitTransactionEnd(exec, stamp, ended, waits_);
}

TreeContext HostIndexKeyServices::TreeStamps(const IndexFileContext& context) {
  TreeContext stamps;
  stamps.transaction_stamp = context.stamp;
  stamps.snapshot_stamp = context.stamp;
  stamps.oldest_active_stamp = stamps_.VisibilityBound();
  return stamps;
}

KeyUniqueCheck HostIndexKeyServices::UniqueCheck(const IndexFileContext&, IndexInfo*) {
  KeyUniqueCheck check;
  check.snapshot_low_bound = stamps_.VisibilityBound();
  return check;
}

}  // namespace trelun
