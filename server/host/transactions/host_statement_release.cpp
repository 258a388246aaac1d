/*
 * Gives a statement's table lock back through the object manager of the context's current table,
 * and passes the session's modified files on to the transaction resources. The session is found
 * from the context; without one, InTransaction answers false and ReleaseModifiedFiles does
 * nothing.
 */
#include "server/host/transactions/host_statement_release.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/transactions/transaction_control.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

int32_t HostStatementRelease::UnlockTable(CExecuteContext& context, uint8_t* table_node) {
  ObjectInfo* table = context.current_object;
  // The lock is given back on current_object, not on the node. If the context were bound to
  // another node, a different table's lock would be released, so a mismatch is refused first.
  if (table == nullptr || table_node == nullptr || context.table_node != table_node) return kNullArgument;
  auto* manager = static_cast<IVirtualObjectManage*>(table->m_pObjectManage);
  if (manager == nullptr) return kOk;
  manager->UnLockObject(&context, table, nullptr, queues_);
  return kOk;
}

bool HostStatementRelease::InTransaction(CExecuteContext& context) {
  const SessionInfo* session = context.session != nullptr ? SessionOf(context.session) : nullptr;
  return session != nullptr && TransactionControl::InTransaction(*session);
}

// Does not ask InTransaction itself: keeping the files until the transaction ends is up to the
// caller.
void HostStatementRelease::ReleaseModifiedFiles(CExecuteContext& context) {
  SessionInfo* session = context.session != nullptr ? SessionOf(context.session) : nullptr;
  if (session != nullptr) resources_.ReleaseModifiedList(*session);
}

}  // namespace trelun
