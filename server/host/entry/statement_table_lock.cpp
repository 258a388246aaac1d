#include "server/host/entry/statement_table_lock.h"

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/entry/running_statement.h"
#include "server/storage/transaction/object_lock_holder.h"
#include "server/storage/transaction/table_lock.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {

namespace {

constexpr int kHoldAttempts = 100;

// Counts the statement's hold once the lock is its own, under the lock's
// guard: false when another request took the lock over in the moment
// between the grant and the guard.
bool CountSchemaHold(CExecuteContext& context, IVirtualObjectManage& manager, ObjectInfo& table) {
  const CSessionCriticalPtr guard(manager.GetObjectLock(), context.session != nullptr ? context.session->core : nullptr);
  if (table.m_nLockMode != kTableLockMutex || table.m_pTransSlots == nullptr ||
      table.m_pTransSlots[0].m_nTransactionId != context.stamp) {
    return false;
  }
  AddSchemaHold(table);
  return true;
}

}  // namespace

int32_t StatementTableLock::LockObject(ObjectInfo& table) {
  CExecuteContext* context = CurrentStatement().context;
  auto* manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
  if (context == nullptr || manager == nullptr) return kOk;
  // A take-over needs a request to arrive in that moment: a few tries do.
  for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
    const int32_t code = LockTableObject(context, manager, &table, table.m_nObjectID, kTableLockMutex,
                                         kStatementTableLockWaitMs, TableLockCalls{&queues_, &stop_});
    if (code != kOk || CountSchemaHold(*context, *manager, table)) return code;
  }
  return kLockWaitTimeout;
}

void StatementTableLock::UnlockObject(ObjectInfo& table) {
  CExecuteContext* context = CurrentStatement().context;
  auto* manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
  if (context == nullptr || manager == nullptr) return;
  manager->UnLockObject(context, &table, nullptr, &queues_);
  DropSchemaHold(table);
}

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
