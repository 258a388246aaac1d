/*
 * Takes and gives back the exclusive lock on one table through the table's own object manager,
 * with the wait bounded by kStatementTableLockWaitMs and handed the lock queues and the stop flag.
 * The lock and unlock pair finds its context in the running statement, while the plain wait is
 * given one.
 */
#include "server/host/statement_table_lock.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/running_statement.h"
#include "server/storage/transaction/object_lock_holder.h"
#include "server/storage/transaction/table_lock.h"

namespace trelun {

int32_t StatementTableLock::LockObject(ObjectInfo& table) {
  CExecuteContext* context = CurrentStatement().context;
  auto* manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
  if (context == nullptr || manager == nullptr) return kOk;
  return LockTableObject(context, manager, &table, table.m_nObjectID, kTableLockMutex, kStatementTableLockWaitMs,
                         TableLockCalls{&queues_, &stop_});
}

// Leaves early under the same two conditions as LockObject, so a lock that was skipped there is
// not released here.
void StatementTableLock::UnlockObject(ObjectInfo& table) {
  CExecuteContext* context = CurrentStatement().context;
  auto* manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
  if (context == nullptr || manager == nullptr) return;
  manager->UnLockObject(context, &table, nullptr, &queues_);
}

// Takes the exclusive lock only to give it straight back: getting it shows that earlier holders
// are done. After kOk nothing is held, so keeping new users off the table is the caller's part.
int32_t WaitForTableUsers(CExecuteContext& context, ObjectInfo& table, CLockQueueManage& queues,
                          const std::atomic<uint8_t>& stop) {
  auto* manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
  // No statement opened the table since it was loaded: nobody uses it.
  if (manager == nullptr) return kOk;
  const int32_t code = LockTableObject(&context, manager, &table, table.m_nObjectID, kTableLockMutex,
                                       kStatementTableLockWaitMs, TableLockCalls{&queues, &stop});
  if (code != kOk) return code;
  manager->UnLockObject(&context, &table, nullptr, &queues);
  return kOk;
}

}  // namespace trelun
