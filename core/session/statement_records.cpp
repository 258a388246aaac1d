#include "core/session/statement_records.h"

#include <cstring>

#include "core/common/dcheck.h"
#include "core/document/buffer_section.h"
#include "core/memory/memory_results.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

namespace {
constexpr uint32_t kFirstMainBuffer = 0x10000;
}  // namespace

int AllocRecord(CBaseBson& document, uint32_t size, uint8_t*& pointer, uint32_t& offset) {
  if (document.Capacity() == 0 && document.GetBuffer() == nullptr) {
    if (int rc = document.AllocMainBuffer(nullptr, kFirstMainBuffer); rc != memory_result::kOk) return rc;
  }
  pointer = nullptr;
  return document.AllocBuffer(size, offset, pointer);
}

namespace {

// Both kinds of chain node take a second operand in their free right side
// before a new node is put over the chain. Fills the head node through
// `fill` when its right side is free; false when there is no such head.
template <typename Node, typename Fill>
bool FillFreeRightOperand(CBaseBson& document, uint32_t head, Fill fill) {
  if (head == 0) return false;
  uint8_t* place = document.ConvertOffset2Addr(head);
  TRELUN_DCHECK(place != nullptr);
  if (place == nullptr) return false;
  auto node = LoadRecord<Node>(place);
  if (node.right_kind != kNoRightOperand) return false;
  fill(node);
  StoreRecord(place, node);
  return true;
}

// Stores `node` as a new record that becomes the head of the chain.
template <typename Node>
[[nodiscard]] int PushChainNode(CBaseBson& document, StatementRecord record, const Node& node, uint32_t& head) {
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (int rc = AllocRecord(document, record, place, offset); rc != memory_result::kOk) return rc;
  StoreRecord(place, node);
  head = offset;
  return memory_result::kOk;
}

}  // namespace

int AppendConditionNode(CBaseBson& document, uint8_t kind, uint32_t value, uint8_t connective, uint32_t& head) {
  if (value == 0) return memory_result::kOk;
  const bool filled = FillFreeRightOperand<CondNodeRecord>(document, head, [&](CondNodeRecord& node) {
    node.connective = connective;
    node.right_kind = kind;
    node.right = value;
  });
  if (filled) return memory_result::kOk;
  const CondNodeRecord node = head == 0 ? CondNodeRecord{kind, kNoRightOperand, 0, 0, value, 0}
                                        : CondNodeRecord{kOperandIsNode, kind, 0, connective, head, value};
  return PushChainNode(document, StatementRecord::kListNode, node, head);
}

int AppendExprOperand(CBaseBson& document, uint32_t value, uint32_t& head) {
  const bool filled = FillFreeRightOperand<ExprNodeRecord>(document, head, [&](ExprNodeRecord& node) {
    node.op = 0;
    node.right_kind = kOperandIsValue;
    node.right = value;
  });
  if (filled) return memory_result::kOk;
  ExprNodeRecord node{};
  if (head == 0) {
    node.left_kind = kOperandIsValue;
    node.right_kind = kNoRightOperand;
    node.left = value;
  } else {
    node.left_kind = kOperandIsNode;
    node.right_kind = kOperandIsValue;
    node.left = head;
    node.right = value;
  }
  return PushChainNode(document, StatementRecord::kExprNode, node, head);
}

void ReleaseCellTexts(uint8_t* array) {
  TRELUN_DCHECK(array != nullptr);
  int32_t count;
  uint8_t* cells;
  std::memcpy(&count, array, sizeof count);
  std::memcpy(&cells, array + sizeof count, sizeof cells);
  if (cells == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* place = cells + static_cast<size_t>(i) * sizeof(ValueCell);
    ValueCell cell;
    std::memcpy(&cell, place, sizeof cell);
    if (cell.type != ValueType::Varchar) continue;
    cell.ReleaseBuffer();
    std::memcpy(place, &cell, sizeof cell);
  }
}

uint8_t* StatementRecordAddress(CBaseBson& document, uint32_t handle) {
  if (handle == 0 || handle == 0xFFFFFFFFu) return nullptr;
  if (IsTempHandle(handle)) {
    uint8_t* pointer = nullptr;
    return document.ConvertAddrID2Addr(handle, pointer) == 0 ? pointer : nullptr;
  }
  return document.ConvertOffset2Addr(handle);
}

}  // namespace trelun
