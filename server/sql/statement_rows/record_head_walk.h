#pragma once
// The walk over a table node's row list: every record head in collection
// order, through the statement's record-head list.
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/storage/records/record_head.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {

// Calls `each(head, handle)` for every head of the node (null heads are
// passed over); the first failure ends the walk.
template <typename Each>
[[nodiscard]] int32_t ForEachRecordHead(CExecuteContext& context, uint8_t* table_node, Each each) {
  if (context.services == nullptr || context.services->record_heads == nullptr) return kNullArgument;
  IRecordHeadList& heads = *context.services->record_heads;
  uint32_t count = 0;
  if (const int32_t code = heads.MoveFirst(context, table_node, &count); code != kOk) return code;
  for (uint32_t i = 0; i < count; ++i) {
    RecordHeadRecord* head = nullptr;
    uint32_t handle = 0;
    if (const int32_t code = heads.NextRecordHead(&head, &handle); code != kOk) return code;
    if (head == nullptr) continue;
    if (const int32_t code = each(*head, handle); code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
