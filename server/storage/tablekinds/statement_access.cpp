#include "server/storage/tablekinds/statement_access.h"

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "core/session/service_bson.h"
#include "server/system/execute_context.h"

namespace trelun {

uint8_t StatementClassOf(const CExecuteContext& context) {
  return StatementHeadField<uint8_t>(context, offsetof(StatementHeadRecord, statement_class));
}

uint32_t FirstRecordOffset(const CExecuteContext& context) {
  return StatementHeadField<uint32_t>(context, offsetof(StatementHeadRecord, first_record));
}

uint8_t* FirstRecord(const CExecuteContext& context) {
  const uint32_t offset = FirstRecordOffset(context);
  if (offset == 0 || context.arena == nullptr) return nullptr;
  return context.arena->ConvertOffset2Addr(offset);
}

uint8_t* NextTableNode(const CExecuteContext& context, const uint8_t* table_node) {
  const uint32_t next = reinterpret_cast<const TableNodeHead*>(table_node)->next_node;
  if (next == 0 || context.arena == nullptr) return nullptr;
  return context.arena->ConvertOffset2Addr(next);
}

uint8_t* ArenaItem(const CExecuteContext& context, uint32_t handle) {
  uint8_t* item = nullptr;
  if (handle == 0 || context.arena == nullptr || context.arena->ConvertAddrID2Addr(handle, item) != kOk) {
    return nullptr;
  }
  return item;
}

RecordHeadRecord* RecordHeadAt(const CExecuteContext& context, uint32_t handle) {
  return reinterpret_cast<RecordHeadRecord*>(ArenaItem(context, handle));
}

StepRecord* StepAt(const CExecuteContext& context, uint32_t handle) {
  return reinterpret_cast<StepRecord*>(ArenaItem(context, handle));
}

}  // namespace trelun
