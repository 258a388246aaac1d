#pragma once
// The handlers' walk over a statement's table nodes, each node's table
// bound before it is visited.
#include "core/common/result_codes.h"
#include "server/storage/tablekinds/common_mem_object.h"
#include "server/storage/tablekinds/statement_access.h"
#include "server/storage/tablekinds/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {

template <typename Visit>
int32_t CCommonMemObject::ForEachBoundNode(CExecuteContext& context, Visit visit) {
  if (context.services == nullptr || context.services->tables == nullptr) return kNullArgument;
  for (uint8_t* node = FirstTableNode(context); node != nullptr; node = NextTableNode(context, node)) {
    if (const int32_t code = context.services->tables->BindTableRef(context, node); code != kOk) return code;
    if (const int32_t code = visit(node); code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
