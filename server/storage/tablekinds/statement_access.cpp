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

uint8_t* FirstTableNode(const CExecuteContext& context) {
  const uint8_t statement_class = StatementClassOf(context);
  uint8_t* first = FirstRecord(context);
  if (first == nullptr) return nullptr;
  switch (static_cast<StatementClass>(statement_class)) {
    case StatementClass::kInsert:
    case StatementClass::kUpdate:
    case StatementClass::kDelete:
      return first;
    case StatementClass::kReplace: {
      // The REPLACE record's first word names its INSERT record.
      const uint32_t insert = LoadUnaligned<uint32_t>(first, 0);
      return insert != 0 ? context.arena->ConvertOffset2Addr(insert) : nullptr;
    }
    default:
      return statement_class == kLoadBatchClass ? first : nullptr;
  }
}

int32_t MoveToChainedStatement(CExecuteContext& context, bool* done) {
  *done = false;
  const auto* head = reinterpret_cast<const uint8_t*>(context.statement_head);
  const uint32_t next = LoadUnaligned<uint32_t>(head, kNextStatementWord);
  if (next == 0) {
    *done = true;
    return kOk;
  }
  uint8_t* body = ArenaItem(context, next);
  if (body == nullptr) return kNullArgument;
  CServiceBson* child = context.arena->GetNested();
  if (child == nullptr) return kNullArgument;
  const uint32_t total = LoadUnaligned<uint32_t>(body, 0);
  // A chained statement lies inside the one before it, so each is shorter:
  // a chain that names itself or a longer one is damaged (and would loop).
  if (total >= context.arena->GetSerializedSize()) return kBadArgument;
  if (const int32_t code = child->AttachRequestBuffer(0, body, total); code != kOk) return code;
  context.arena = child;
  context.statement_head = reinterpret_cast<const StatementHeadRecord*>(body);
  return kOk;
}

uint8_t* NextTableNode(const CExecuteContext& context, const uint8_t* table_node) {
  const uint32_t next = reinterpret_cast<const TableNodeHead*>(table_node)->next_node;
  if (next == 0 || context.arena == nullptr) return nullptr;
  uint8_t* node = context.arena->ConvertOffset2Addr(next);
  // Nodes are written one after the other: one that names an earlier node
  // (or itself) ends the chain rather than walking it in a circle.
  return node > table_node ? node : nullptr;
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
