#include "core/session/statement_records.h"

#include <cstring>

#include "core/memory/memory_results.h"
#include "core/values/value_cell.h"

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

int AppendConditionNode(CBaseBson& document, uint8_t kind, uint32_t value, uint8_t connective, uint32_t& head) {
  if (value == 0) return memory_result::kOk;
  if (head != 0) {
    uint8_t* place = document.ConvertOffset2Addr(head);
    if (place != nullptr) {
      auto node = LoadRecord<CondNodeRecord>(place);
      if (node.right_kind == kNoRightOperand) {
        node.connective = connective;
        node.right_kind = kind;
        node.right = value;
        StoreRecord(place, node);
        return memory_result::kOk;
      }
    }
  }
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (int rc = AllocRecord(document, StatementRecord::kListNode, place, offset); rc != memory_result::kOk) return rc;
  CondNodeRecord node{};
  if (head == 0) {
    node = CondNodeRecord{kind, kNoRightOperand, 0, 0, value, 0};
  } else {
    node = CondNodeRecord{kOperandIsNode, kind, 0, connective, head, value};
  }
  StoreRecord(place, node);
  head = offset;
  return memory_result::kOk;
}

int AppendExprOperand(CBaseBson& document, uint32_t value, uint32_t& head) {
  if (head != 0) {
    uint8_t* place = document.ConvertOffset2Addr(head);
    if (place != nullptr) {
      auto node = LoadRecord<ExprNodeRecord>(place);
      if (node.right_kind == kNoRightOperand) {
        node.op = 0;
        node.right_kind = kOperandIsValue;
        node.right = value;
        StoreRecord(place, node);
        return memory_result::kOk;
      }
    }
  }
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (int rc = AllocRecord(document, StatementRecord::kExprNode, place, offset); rc != memory_result::kOk) return rc;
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
  StoreRecord(place, node);
  head = offset;
  return memory_result::kOk;
}

void ReleaseCellTexts(uint8_t* array) {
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

}  // namespace trelun
