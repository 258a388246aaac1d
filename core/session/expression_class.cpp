#include "core/session/expression_class.h"

#include <cstring>

#include "core/document/base_bson.h"
#include "core/lists/pointer_stack.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// Deeper trees are classed as plain expressions: the walk stays within a
// small machine stack whatever the statement.
constexpr int kDeepestWalk = 200;
// OperandRecord::path_form of column->path and column->>path.
constexpr uint8_t kArrowPathForm = 11;
constexpr uint8_t kUnquoteArrowPathForm = 12;
// Operand kinds of a node side beyond those of a value, a node and a call.
constexpr uint8_t kSideSubquery = 7;
constexpr uint8_t kSideJsonDocument = 9;

uint8_t NodeClass(CBaseBson& arena, uint32_t node, int depth);

uint8_t OperandClass(CBaseBson& arena, uint32_t offset) {
  const uint8_t* place = StatementRecordAddress(arena, offset);
  if (place == nullptr) return kClassNone;
  if (place[offsetof(OperandRecord, kind)] != static_cast<uint8_t>(OperandKind::kColumn)) return kClassConstant;
  // column->path and column->>path are values read from the column, not it.
  const uint8_t path_form = place[offsetof(OperandRecord, path_form)];
  return path_form == kArrowPathForm || path_form == kUnquoteArrowPathForm ? kClassExpression : kClassColumn;
}

uint8_t SideClass(CBaseBson& arena, uint8_t kind, uint32_t offset, int depth) {
  switch (kind) {
    case kOperandIsValue: return OperandClass(arena, offset);
    case kOperandIsNode: return NodeClass(arena, offset, depth + 1);
    case kSideSubquery: return 7;
    case 8: return kClassConstant;
    case kSideJsonDocument: return 9;
    default: return kClassNone;
  }
}

uint8_t Combine(uint8_t a, uint8_t b) {
  if (a == kClassNone) return b;
  if (b == kClassNone) return a;
  if (a == kClassConstant && b == kClassConstant) return kClassConstant;
  if (a == kClassAggregate || a == kClassMixed || b == kClassAggregate || b == kClassMixed) return kClassMixed;
  return kClassExpression;
}

uint8_t FunctionClass(CBaseBson& arena, uint8_t code, uint32_t listOffset, int depth) {
  if (code >= 80 && code <= 90) return kClassAggregate;
  const uint8_t* list = StatementRecordAddress(arena, listOffset);
  if (list == nullptr) return kClassExpression;
  const FunctionArgList head = LoadRecord<FunctionArgList>(list);
  for (uint32_t k = 0; k < head.count; ++k) {
    uint32_t entryOffset;
    std::memcpy(&entryOffset, list + sizeof head + kFunctionArgSlotSize * k, sizeof entryOffset);
    const uint8_t* place = StatementRecordAddress(arena, entryOffset);
    if (place == nullptr) return kClassExpression;
    const FunctionArgEntry entry = LoadRecord<FunctionArgEntry>(place);
    if (entry.kind == kArgIsNode) {
      const uint8_t inner = NodeClass(arena, entry.offset, depth + 1);
      return inner == kClassAggregate || inner == kClassMixed ? kClassMixed : kClassExpression;
    }
    if (OperandClass(arena, entry.offset) == kClassColumn) return kClassExpression;
  }
  return kClassConstant;
}

uint8_t NodeClass(CBaseBson& arena, uint32_t node, int depth) {
  if (node == 0) return kClassNone;
  if (depth > kDeepestWalk) return kClassExpression;
  const uint8_t* place = StatementRecordAddress(arena, node);
  if (place == nullptr) return kClassExpression;
  const ExprNodeRecord n = LoadRecord<ExprNodeRecord>(place);
  if (n.left_kind == kOperandIsCall) return FunctionClass(arena, n.op, n.left, depth);
  return Combine(SideClass(arena, n.left_kind, n.left, depth), SideClass(arena, n.right_kind, n.right, depth));
}

bool IsAggregate(uint8_t code) { return code >= 80 && code <= 90; }

// A node to look into, and whether it lies inside an aggregate's arguments.
void* PackVisit(uint32_t node, bool inside) { return reinterpret_cast<void*>((uintptr_t{node} << 1) | (inside ? 1 : 0)); }

}  // namespace

uint8_t GetExpressionClass(CBaseBson& arena, uint32_t node) { return NodeClass(arena, node, 0); }


bool HasNestedAggregate(CBaseBson& document, uint32_t node) {
  if (node == 0) return false;
  if (const uint8_t* root = StatementRecordAddress(document, node); root != nullptr) {
    // A lone operand or a node over two operands holds no call.
    const ExprNodeRecord n = LoadRecord<ExprNodeRecord>(root);
    if (n.left_kind != kOperandIsCall && n.left_kind != kOperandIsNode && n.right_kind != kOperandIsNode) return false;
  }
  CPointerStack pending;
  if (!pending.Push(PackVisit(node, false))) return false;
  while (pending.Count() > 0) {
    const auto v = reinterpret_cast<uintptr_t>(pending.Pop());
    const auto offset = static_cast<uint32_t>(v >> 1);
    bool inside = (v & 1) != 0;
    const uint8_t* place = StatementRecordAddress(document, offset);
    if (place == nullptr) continue;
    const ExprNodeRecord n = LoadRecord<ExprNodeRecord>(place);
    if (IsAggregate(n.op) && n.left_kind == kOperandIsCall) {
      if (inside) return true;
      inside = true;
    }
    if (n.left_kind == kOperandIsCall) {
      const uint8_t* list = StatementRecordAddress(document, n.left);
      if (list == nullptr) continue;
      const FunctionArgList head = LoadRecord<FunctionArgList>(list);
      for (uint32_t k = 0; k < head.count; ++k) {
        uint32_t entryOffset;
        std::memcpy(&entryOffset, list + sizeof head + kFunctionArgSlotSize * k, sizeof entryOffset);
        const uint8_t* entryPlace = StatementRecordAddress(document, entryOffset);
        if (entryPlace == nullptr) continue;
        const FunctionArgEntry entry = LoadRecord<FunctionArgEntry>(entryPlace);
        if (entry.kind == kArgIsNode && !pending.Push(PackVisit(entry.offset, inside))) return false;
      }
      continue;
    }
    if (n.left_kind == kOperandIsNode && !pending.Push(PackVisit(n.left, inside))) return false;
    if (n.right_kind == kOperandIsNode && !pending.Push(PackVisit(n.right, inside))) return false;
  }
  return false;
}

}  // namespace trelun
