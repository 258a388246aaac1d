// The collecting drivers of INSERT and DELETE: the statement's tables
// locked, then each table node's rows collected into record heads (the
// steps that change data files and indexes come later, from the heads).
#include "core/common/result_codes.h"
#include "server/storage/tablekinds/common_mem_object.h"
#include "server/storage/tablekinds/insert_rows.h"
#include "server/storage/tablekinds/statement_access.h"
#include "server/storage/tablekinds/table_kind_services.h"
#include "server/storage/tablekinds/target_rows.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// The chain's first node, bound, with the chain's tables locked.
[[nodiscard]] int32_t LockedFirstNode(CExecuteContext& context, uint8_t** first) {
  *first = nullptr;
  if (context.services == nullptr || context.services->tables == nullptr ||
      context.services->write_inputs == nullptr) {
    return kNullArgument;
  }
  uint8_t* node = FirstTableNode(context);
  if (node == nullptr) return kNullArgument;
  if (const int32_t code = context.services->write_inputs->LockTables(context, node); code != kOk) return code;
  if (const int32_t code = context.services->tables->BindTableRef(context, node); code != kOk) return code;
  *first = node;
  return kOk;
}

}  // namespace

int32_t CCommonMemObject::ExecuteInsert(CExecuteContext& context, int64_t, int64_t) {
  uint8_t* node = nullptr;
  if (const int32_t code = LockedFirstNode(context, &node); code != kOk) return code;
  if (context.current_object == nullptr) return kNullArgument;
  IWriteStatementInputs& inputs = *context.services->write_inputs;
  InsertCollection collection;
  if (const int32_t code = inputs.InsertInputs(context, node, &collection); code != kOk) return code;
  InsertResult result;
  if (const int32_t code = CollectInsertRows(context, node, *context.current_object, collection, &result);
      code != kOk) {
    return code;
  }
  context.affected_rows += result.rows;
  if (result.last_insert_id != 0) inputs.SetLastInsertId(context, result.last_insert_id);
  return kOk;
}

int32_t CCommonMemObject::ExecuteDelete(CExecuteContext& context, int64_t, int64_t) {
  uint8_t* first = nullptr;
  if (const int32_t code = LockedFirstNode(context, &first); code != kOk) return code;
  IWriteStatementInputs& inputs = *context.services->write_inputs;
  for (uint8_t* node = first; node != nullptr; node = NextTableNode(context, node)) {
    if (const int32_t code = context.services->tables->BindTableRef(context, node); code != kOk) return code;
    TargetCollection collection;
    if (const int32_t code = inputs.TargetInputs(context, node, &collection); code != kOk) return code;
    collection.kind = RecordHeadKind::kDelete;
    uint32_t matched = 0;
    if (const int32_t code = CollectTargetRows(context, node, collection, &matched); code != kOk) return code;
    context.affected_rows += matched;
  }
  return kOk;
}

}  // namespace trelun
