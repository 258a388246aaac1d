// The close of every statement on its tables: a failed statement's steps
// reverted table node by table node, and the statement's locks released.
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tablekinds/bound_node_walk.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// Objects below this id are the server's own: their changes are not steps.
constexpr int32_t kFirstUserObject = 100;

bool IsUserTable(CExecuteContext& context) {
  return context.current_object != nullptr && context.current_object->m_nObjectID >= kFirstUserObject &&
         context.services->tables->DataFile(context) != nullptr;
}

const char* TableName(const CExecuteContext& context) { return context.current_object->m_sObjectName; }

}  // namespace

int32_t CCommonMemObject::RollbackStep(CExecuteContext& context, int32_t code) {
  if (context.statement_head == nullptr || context.services == nullptr || context.services->tables == nullptr ||
      context.services->release == nullptr) {
    return kNullArgument;
  }
  IStatementRelease& release = *context.services->release;
  // The walk binds tables and moves through chained statements on a copy.
  CExecuteContext local = context;
  if (code == kAllocateRowSpaceFailed) local.flags |= kContextRollbackAfterTimeout;
  bool complete = true;
  // A lock that would not go is reported, and the other tables' locks are
  // released all the same.
  int32_t unlock_failure = kOk;
  for (;;) {
    for (uint8_t* node = FirstTableNode(local); node != nullptr; node = NextTableNode(local, node)) {
      bool gone = false;
      if (const int32_t bind = BindStatementNode(local, node, &gone); bind != kOk) return bind;
      if (gone) continue;  // a replayed statement's table dropped since: nothing of it to end
      if (code != kOk && IsUserTable(local)) {
        const int32_t reverted = RevertTableSteps(local, node);
        if (reverted == kOk) {
          Trace("RollbackStep", kLogRollbackSuccessfulUpdateTable,
                static_cast<int>(sizeof local.current_object->m_sObjectName), TableName(local));
        } else {
          complete = false;
          Trace("RollbackStep", kLogRollbackFailedErrorCode,
                reverted, static_cast<int>(sizeof local.current_object->m_sObjectName), TableName(local));
        }
      }
      if (const int32_t unlocked = release.UnlockTable(local, node); unlocked != kOk && unlock_failure == kOk) {
        unlock_failure = unlocked;
      }
    }
    bool done = false;
    if (const int32_t moved = MoveToChainedStatement(local, &done); moved != kOk) return moved;
    if (done) break;
  }
  if (!release.InTransaction(context)) release.ReleaseModifiedFiles(context);
  if (!complete) return kStatementRevertIncomplete;
  return unlock_failure;
}

}  // namespace trelun
