/*
 * Walks the chain of table nodes, binding each one and locking its table before going on to the
 * next. The first failure ends the walk with its code.
 */
#include "server/sql/exec/engine/statement_table_locks.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/storage/transaction/table_lock.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

int32_t LockStatementTables(CExecuteContext& context, uint8_t* first_node, ITableBinder& tables,
                            const TableLockCalls& calls, CTimestampManage& stamps) {
  if (context.session == nullptr) return kNullArgument;
  for (uint8_t* node = first_node; node != nullptr; node = NextTableNode(context, node)) {
    if (const int32_t code = tables.BindTableRef(context, node); code != kOk) return code;
    // Binding leaves the table in the context, so this is read only after the bind succeeded, and
    // anew for each node.
    ObjectInfo* table = context.current_object;
    if (table == nullptr) return kNullArgument;
    const bool serializable = context.session->isolation == kIsolationSerializable;
    const uint8_t mode = serializable ? kTableLockMutex : kTableLockShare;
    if (const int32_t code =
            LockTableObject(&context, static_cast<IVirtualObjectManage*>(table->m_pObjectManage), table,
                            table->m_nObjectID, mode, kWriteTableLockWaitMs, calls);
        code != kOk) {
      return code;
    }
    // A snapshot taken before the wait could miss rows committed by the lock's previous holder.
    // With two tables the stamp is requested twice, once after each lock.
    if (serializable) (void)stamps.GetTimestamp(context.session);  // the snapshot taken under the lock
  }
  return kOk;
}

}  // namespace trelun
