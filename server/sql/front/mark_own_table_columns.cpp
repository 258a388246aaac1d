#include "server/sql/front/mark_own_table_columns.h"

#include <cstddef>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

constexpr uint8_t kValueOperand = 0;
constexpr uint8_t kNodeOperand = 1;
constexpr uint8_t kCallOperand = 2;
constexpr uint8_t kListValueOperand = 9;
// A walk deeper than this is a damaged tree, not an expression.
constexpr int kMaxDepth = 512;

struct MarkContext {
  int depth = 0;
};

}  // namespace

int32_t WalkOperandSides(CBaseBson& arena, uint32_t node, OperandVisitor visit, int32_t* stop, void* context) {
  if (node == 0) return kOk;
  uint8_t* place = arena.ConvertOffset2Addr(node);
  if (place == nullptr) return kOk;
  if (place[offsetof(ExprNodeRecord, left_kind)] == kCallOperand) {
    uint32_t listHandle = LoadRecord<uint32_t>(place + offsetof(ExprNodeRecord, left));
    uint8_t* list = arena.ConvertOffset2Addr(listHandle);
    if (list == nullptr) return kOk;
    const uint8_t count = list[offsetof(FunctionArgList, count)];
    for (uint8_t k = 0; k < count; ++k) {
      const uint32_t entryHandle = LoadRecord<uint32_t>(list + sizeof(FunctionArgList) + kFunctionArgSlotSize * k);
      uint8_t* entry = arena.ConvertOffset2Addr(entryHandle);
      if (entry == nullptr) continue;
      auto* handle = reinterpret_cast<uint32_t*>(entry + offsetof(FunctionArgEntry, offset));
      if (int32_t rc = visit(arena, entry + offsetof(FunctionArgEntry, kind), handle, stop, context); rc != kOk) {
        return rc;
      }
      if (*stop != 0) break;
    }
    return kOk;
  }
  auto* left = reinterpret_cast<uint32_t*>(place + offsetof(ExprNodeRecord, left));
  if (int32_t rc = visit(arena, place + offsetof(ExprNodeRecord, left_kind), left, stop, context); rc != kOk) {
    return rc;
  }
  if (*stop != 0) return kOk;
  auto* right = reinterpret_cast<uint32_t*>(place + offsetof(ExprNodeRecord, right));
  return visit(arena, place + offsetof(ExprNodeRecord, right_kind), right, stop, context);
}

int32_t MarkOwnTableColumns(CBaseBson& arena, uint8_t* kind, uint32_t* handle, int32_t* stop, void* context) {
  const uint32_t target = LoadRecord<uint32_t>(reinterpret_cast<const uint8_t*>(handle));
  if (*kind == kValueOperand || *kind == kListValueOperand) {
    uint8_t* operand = arena.ConvertOffset2Addr(target);
    if (operand != nullptr && operand[offsetof(OperandRecord, kind)] == static_cast<uint8_t>(OperandKind::kColumn)) {
      operand[offsetof(OperandRecord, table_number)] = 1;
      operand[offsetof(OperandRecord, reserved6)] = 1;
    }
    return kOk;
  }
  if (*kind != kNodeOperand) return kOk;
  auto* mark = static_cast<MarkContext*>(context);
  if (mark == nullptr || mark->depth >= kMaxDepth) return kExpectedExpression;
  ++mark->depth;
  const int32_t rc = WalkOperandSides(arena, target, MarkOwnTableColumns, stop, context);
  --mark->depth;
  return rc;
}

int32_t MarkColumnsOfExpression(CBaseBson& arena, uint32_t root) {
  MarkContext context;
  int32_t stop = 0;
  return WalkOperandSides(arena, root, MarkOwnTableColumns, &stop, &context);
}

}  // namespace trelun
