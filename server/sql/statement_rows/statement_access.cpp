#include "server/sql/statement_rows/statement_access.h"

#include <cstdint>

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

namespace {

// The `size` bytes at `offset` of the arena, or null unless all of them lie
// in it (a buffer from elsewhere may name a place near its end).
uint8_t* WholeRecordAt(const CExecuteContext& context, uint32_t offset, uint32_t size) {
  if (offset == 0 || context.arena == nullptr) return nullptr;
  uint8_t* first = context.arena->ConvertOffset2Addr(offset);
  if (first == nullptr || uint64_t{offset} + size - 1 > UINT32_MAX) return nullptr;
  return context.arena->ConvertOffset2Addr(offset + size - 1) == first + size - 1 ? first : nullptr;
}

constexpr auto kTableNodeSize = static_cast<uint32_t>(sizeof(TableNodeHead));

}  // namespace

uint8_t* FirstTableNode(const CExecuteContext& context) {
  const uint8_t statement_class = StatementClassOf(context);
  const uint32_t first = FirstRecordOffset(context);
  switch (static_cast<StatementClass>(statement_class)) {
    case StatementClass::kInsert:
    case StatementClass::kUpdate:
    case StatementClass::kDelete:
      return WholeRecordAt(context, first, kTableNodeSize);
    case StatementClass::kReplace: {
      // The REPLACE record's first word names its INSERT record.
      const uint8_t* record = WholeRecordAt(context, first, sizeof(uint32_t));
      return record != nullptr ? WholeRecordAt(context, LoadUnaligned<uint32_t>(record, 0), kTableNodeSize) : nullptr;
    }
    default:
      return statement_class == kLoadBatchClass ? WholeRecordAt(context, first, kTableNodeSize) : nullptr;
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
  const uint8_t* word = ArenaItemSized(context, next, sizeof(uint32_t));
  if (word == nullptr) return kNullArgument;
  const uint32_t total = LoadUnaligned<uint32_t>(word, 0);
  // A chained statement lies inside the one before it, so each is shorter:
  // a chain that names itself or a longer one is damaged (and would loop).
  if (total >= context.arena->GetSerializedSize() || total < sizeof(StatementHeadRecord)) return kBadArgument;
  uint8_t* body = ArenaItemSized(context, next, total);
  if (body == nullptr) return kBadArgument;
  CServiceBson* child = context.arena->GetNested();
  if (child == nullptr) return kNullArgument;
  if (const int32_t code = child->AttachRequestBuffer(0, body, total); code != kOk) return code;
  context.arena = child;
  context.statement_head = reinterpret_cast<const StatementHeadRecord*>(body);
  return kOk;
}

uint8_t* NextTableNode(const CExecuteContext& context, const uint8_t* table_node) {
  const uint32_t next = reinterpret_cast<const TableNodeHead*>(table_node)->next_node;
  uint8_t* node = WholeRecordAt(context, next, kTableNodeSize);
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

uint8_t* ArenaItemSized(const CExecuteContext& context, uint32_t handle, uint32_t size) {
  uint8_t* item = ArenaItem(context, handle);
  if (item == nullptr || size <= 1) return item;
  // The last byte must be the same item's: inside the handle's section.
  return context.arena->ItemRoom(handle) >= size ? item : nullptr;
}

RecordHeadRecord* RecordHeadAt(const CExecuteContext& context, uint32_t handle) {
  return reinterpret_cast<RecordHeadRecord*>(ArenaItemSized(context, handle, sizeof(RecordHeadRecord)));
}

StepRecord* StepAt(const CExecuteContext& context, uint32_t handle) {
  return reinterpret_cast<StepRecord*>(ArenaItemSized(context, handle, sizeof(StepRecord)));
}

}  // namespace trelun
