#pragma once
// The handlers' walk over a statement's table nodes, each node's table
// bound before it is visited. A statement replayed from the redo log may
// name a table dropped after it ran: the drop was saved before it was
// answered, and the table's rows went with it, so its node has nothing
// left to take back or apply and is passed over. So is a node of a table a
// TRUNCATE logged after the statement emptied (the binder answers it as
// gone): its rows went with the TRUNCATE.
#include "core/common/result_codes.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {

// Binds the node's table; kOk with `*gone` set for a replayed node whose
// table no longer exists.
inline int32_t BindStatementNode(CExecuteContext& context, uint8_t* node, bool* gone) {
  *gone = false;
  const int32_t bound = context.services->tables->BindTableRef(context, node);
  if (bound == kTableNotFound && (context.flags & kContextReplay) != 0) {
    *gone = true;
    return kOk;
  }
  return bound;
}

template <typename Visit>
int32_t CCommonMemObject::ForEachBoundNode(CExecuteContext& context, Visit visit) {
  if (context.services == nullptr || context.services->tables == nullptr) return kNullArgument;
  for (uint8_t* node = FirstTableNode(context); node != nullptr; node = NextTableNode(context, node)) {
    bool gone = false;
    if (const int32_t code = BindStatementNode(context, node, &gone); code != kOk) return code;
    if (gone) continue;
    if (const int32_t code = visit(node); code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
