// The second pass of the condition parser: the postfix condition queue
// becomes CondNodeRecords, and a condition of constants is decided.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/lists/pointer_stack.h"
#include "core/parse/operator_codes.h"
#include "core/session/statement_records.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/operators/truth_values.h"
#include "server/sql/front/condition_balance.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/condition_queue.h"
#include "server/sql/front/expression_steps.h"
#include "core/session/condition_folding.h"
#include "server/sql/functions/function_folding.h"

namespace trelun {
namespace {

constexpr uint8_t kEntryNode = 1;  // a builder entry naming a CondNodeRecord
constexpr size_t kNegationByte = 1;
constexpr size_t kNodeNegationByte = 2;

int32_t Negate(CServiceBson& arena, ConditionEntry e) {
  uint8_t* place = RecordAddress(arena, e.value);
  if (place == nullptr) return kLogicStackIncorrect;
  place[e.kind == kEntryNode ? kNodeNegationByte : kNegationByte] ^= 1;
  return kOk;
}

}  // namespace

bool ConditionFoldable(CServiceBson& arena, uint32_t node) { return ConstantConditionFoldable(arena, node); }

int32_t BuildConditionTree(ExprParseContext& context) {
  context.root = 0;
  CServiceBson& arena = *context.state.arena;
  CPointerStack stack;
  int32_t code = kOk;
  while (code == kOk && context.condition_items.GetCount() > 0) {
    const ConditionEntry e = UnpackConditionEntry(context.condition_items.GetHead());
    context.condition_items.Pop();
    if (e.kind == kConditionPredicate) {
      if (!stack.Push(PackConditionEntry(e))) code = kOutOfMemory;
      continue;
    }
    if (e.value == kOpNot || e.value == kOpBang) {
      if (stack.Count() == 0) code = kLogicStackIncorrect;
      if (code == kOk) code = Negate(arena, UnpackConditionEntry(stack.GetTop()));
      continue;
    }
    if (stack.Count() < 2) {
      code = kLogicStackIncorrect;
      continue;
    }
    const ConditionEntry right = UnpackConditionEntry(stack.Pop());
    const ConditionEntry left = UnpackConditionEntry(stack.Pop());
    CondNodeRecord node{left.kind, right.kind, 0, static_cast<uint8_t>(e.value), left.value, right.value};
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    if (AllocRecord(arena, sizeof node, place, offset) != kOk) {
      code = kOutOfMemory;
      continue;
    }
    StoreRecord(place, node);
    if (!stack.Push(PackConditionEntry(ConditionEntry{kEntryNode, offset}))) code = kOutOfMemory;
  }
  if (code == kOk && stack.Count() == 0) return kOk;
  if (code == kOk && stack.Count() != 1) code = kLogicStackIncorrect;
  if (code != kOk) {
    context.condition_items.RemoveAll();
    return code;
  }
  const ConditionEntry last = UnpackConditionEntry(stack.Pop());
  if (last.kind == kEntryNode) {
    context.root = last.value;
    return BalanceConnectiveRuns(arena, context.root);
  }
  CondNodeRecord node{0, kNoRightOperand, 0, 0, last.value, 0};
  uint8_t* place = nullptr;
  if (AllocRecord(arena, sizeof node, place, context.root) != kOk) return kOutOfMemory;
  StoreRecord(place, node);
  return kOk;
}

int32_t FoldConstantCondition(ExprParseContext& context) {
  if (context.root == 0) return kSelectConditionError;
  CServiceBson& arena = *context.state.arena;
  return FoldConstantConditionTree(arena, arena.ScratchPool(), context.root, &ServerCallFolder());
}

}  // namespace trelun
