/*
 * Does the work of ending a transaction that lies outside its own bookkeeping: undoing changes,
 * giving back retained table locks, releasing modified blocks and waking those who wait for the
 * end. Undo and UnlockSessionTables each build a short-lived execute context from the session and
 * stamp, since they run without a statement.
 */
#include "server/host/transactions/host_transaction_resources.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/wiring/server_runtime.h"
#include "server/system/sessions/session_info.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

int32_t HostTransactionResources::Undo(SessionInfo& session, int64_t stamp, uint16_t position) {
  CSystemManage* manage = runtime_.manage();
  if (manage == nullptr) return kServiceNotRunning;
  CExecuteContext context;
  context.stamp = stamp;
  // HostUndoRows::Chain finds the undo chain through this pointer, so without it an undo would
  // have no chain to work on.
  context.session = &session.transaction;
  context.services = services_;
  IVirtualMemObject* handler = nullptr;
  // A context without a statement selects the user-table handler.
  if (const int32_t code = GetMemObject(context, manage->storage_handlers(), manage->system_file(), &handler);
      code != kOk) {
    return code;
  }
  // Success without a handler is still refused, or an undo that never ran would look done.
  return handler != nullptr ? handler->ExecuteUndoByUndoManager(context, position) : kNullArgument;
}

void HostTransactionResources::UnlockSessionTables(SessionInfo& session, int64_t stamp) {
  CMapData& kept = session.transaction.retained_locks;
  CExecuteContext context;
  context.stamp = stamp;
  context.session = &session.transaction;
  // The entries are object ids, not pointers, so each table is looked up again and one dropped in
  // the meantime is simply passed over.
  for (uint32_t i = 0; i < kept.Count(); ++i) {
    ObjectInfo* table = runtime_.dictionary().FindObjectByID(static_cast<int32_t>(kept.At(i)));
    if (table == nullptr || table->m_pObjectManage == nullptr) continue;  // dropped since: nothing held
    static_cast<IVirtualObjectManage*>(table->m_pObjectManage)
        ->ReleaseObjectHold(&context, table, &runtime_.lock_queues());
  }
  // Emptied only after the walk, since the loop reads by index and count. Skipped ids go too, so a
  // second call finds nothing to release.
  kept.Clear();
}

void HostTransactionResources::ReleaseModifiedList(SessionInfo& session) {
  CMapDataModify* list = session.current_modified;
  if (list == nullptr || list->Count() == 0) return;
  runtime_.modified_blocks().ReleaseModifiedFiles(*list);
}

void HostTransactionResources::WakeWaiters(int64_t stamp) {
  runtime_.lock_queues().WakeQueue(kTransactionEndQueue, stamp);
}

}  // namespace trelun
