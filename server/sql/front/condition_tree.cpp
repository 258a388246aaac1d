// The second pass of the condition parser: the postfix condition queue
// becomes CondNodeRecords, and a condition of constants is decided.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/lists/pointer_stack.h"
#include "core/session/statement_records.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/operators/truth_values.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/condition_queue.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/functions/constant_folding.h"

namespace trelun {
namespace {

constexpr uint8_t kOpBang = 39;
constexpr uint8_t kOpNot = 42;
constexpr uint8_t kEntryNode = 1;  // a builder entry naming a CondNodeRecord
constexpr size_t kNegationByte = 1;
constexpr size_t kNodeNegationByte = 2;
// Condition trees deeper than this are left for the row checker to decide.
constexpr int32_t kMaxFoldDepth = 256;

int32_t Negate(CServiceBson& arena, ConditionEntry e) {
  uint8_t* place = RecordAddress(arena, e.value);
  if (place == nullptr) return kLogicStackIncorrect;
  place[e.kind == kEntryNode ? kNodeNegationByte : kNegationByte] ^= 1;
  return kOk;
}

bool FoldableCode(uint8_t code) { return code == 0 || (code >= 19 && code <= 25) || (code >= 27 && code <= 30); }

bool FoldableAt(CServiceBson& arena, uint8_t kind, uint32_t handle, int32_t depth) {
  if (kind >= 2) return true;
  const uint8_t* place = RecordAddress(arena, handle);
  if (place == nullptr || depth > kMaxFoldDepth) return false;
  if (kind == 0) return FoldableCode(LoadRecord<ConditionPredicate>(place).code);
  const CondNodeRecord n = LoadRecord<CondNodeRecord>(place);
  return FoldableAt(arena, n.left_kind, n.left, depth + 1) && FoldableAt(arena, n.right_kind, n.right, depth + 1);
}

// Evaluates the trees of a constant predicate: 1 true, 0 false, 2 unknown,
// or -1 with `code` set when evaluation fails.
class PredicateValue {
 public:
  explicit PredicateValue(CServiceBson& arena) : arena_(arena) {}

  uint8_t Of(const ConditionPredicate& p, int32_t& code) {
    ValueCell v{}, lower{}, upper{};
    code = Evaluate(p.left, v);
    if (code == kOk && p.code != 0) code = Evaluate(p.right, lower);
    if (code == kOk && p.code >= 27) code = Evaluate(p.third, upper);
    if (code != kOk) return kTruthUnknown;
    if (IsNull(v) || (p.code != 0 && IsNull(lower)) || (p.code >= 27 && IsNull(upper))) return kTruthUnknown;
    uint8_t value = kTruthUnknown;
    switch (p.code) {
      case 0: value = GetValueBoolean(v); break;
      case 19: value = static_cast<uint8_t>(CompareEqual(v, lower)); break;
      case 20: value = CheckValueEqual(v, lower, p.binary != 0); break;
      case 21: {
        const uint8_t equal = CheckValueEqual(v, lower, p.binary != 0);
        value = equal == kEqualityTrue ? 0 : equal == kEqualityFalse ? 1 : kTruthUnknown;
        break;
      }
      case 22: value = static_cast<uint8_t>(CompareGreater(v, lower)); break;
      case 23: value = static_cast<uint8_t>(CompareGreaterEqual(v, lower)); break;
      case 24: value = static_cast<uint8_t>(CompareLess(v, lower)); break;
      case 25: value = static_cast<uint8_t>(CompareLessEqual(v, lower)); break;
      case 27: value = static_cast<uint8_t>(CompareLessEqual(lower, v) && CompareGreaterEqual(upper, v)); break;
      case 28: value = static_cast<uint8_t>(CompareLessEqual(lower, v) && CompareGreater(upper, v)); break;
      case 29: value = static_cast<uint8_t>(CompareLess(lower, v) && CompareGreaterEqual(upper, v)); break;
      case 30: value = static_cast<uint8_t>(CompareLess(lower, v) && CompareGreater(upper, v)); break;
      default: return kTruthUnknown;
    }
    if (value > kTruthUnknown) value = kTruthUnknown;
    if (p.negation != 0 && value != kTruthUnknown) value ^= 1;
    return value;
  }

 private:
  static bool IsNull(const ValueCell& v) { return v.type == ValueType::Null; }
  int32_t Evaluate(uint32_t root, ValueCell& out) {
    return EvaluateFunctionNode(arena_, arena_.ScratchPool(), root, out);
  }
  CServiceBson& arena_;
};

uint8_t Combine(uint8_t connective, uint8_t a, uint8_t b) {
  if (connective == kConnectiveOr) {
    if (a == 1 || b == 1) return 1;
    return a == 0 && b == 0 ? 0 : kTruthUnknown;
  }
  if (connective == kConnectiveXor) {
    if (a == kTruthUnknown || b == kTruthUnknown) return kTruthUnknown;
    return a != b ? 1 : 0;
  }
  if (a == 1 && b == 1) return 1;
  return a == 0 || b == 0 ? 0 : kTruthUnknown;
}

uint8_t ValueAt(CServiceBson& arena, uint8_t kind, uint32_t handle, int32_t& code) {
  if (kind >= 2) return 1;
  const uint8_t* place = RecordAddress(arena, handle);
  if (place == nullptr) {
    code = kLogicStackIncorrect;
    return kTruthUnknown;
  }
  if (kind == 0) return PredicateValue(arena).Of(LoadRecord<ConditionPredicate>(place), code);
  const CondNodeRecord n = LoadRecord<CondNodeRecord>(place);
  const uint8_t left = ValueAt(arena, n.left_kind, n.left, code);
  const uint8_t right = ValueAt(arena, n.right_kind, n.right, code);
  uint8_t value = Combine(n.connective, left, right);
  if (n.negation != 0 && value != kTruthUnknown) value ^= 1;
  return value;
}

}  // namespace

bool ConditionFoldable(CServiceBson& arena, uint32_t node) { return FoldableAt(arena, kEntryNode, node, 0); }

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
    return kOk;
  }
  CondNodeRecord node{0, kNoRightOperand, 0, 0, last.value, 0};
  uint8_t* place = nullptr;
  if (AllocRecord(arena, sizeof node, place, context.root) != kOk) return kOutOfMemory;
  StoreRecord(place, node);
  return kOk;
}

int32_t FoldConstantCondition(ExprParseContext& context) {
  CServiceBson& arena = *context.state.arena;
  if (context.root == 0) return kSelectConditionError;
  int32_t code = kOk;
  const uint8_t value = ValueAt(arena, kEntryNode, context.root, code);
  if (code != kOk && code != kInvalidFunctionType) return code;
  if (code == kInvalidFunctionType) return kOk;  // not decidable now: the rows decide
  if (value == 1) {
    context.root = 0;
    return kOk;
  }
  uint8_t* place = RecordAddress(arena, context.root);
  CondNodeRecord root = LoadRecord<CondNodeRecord>(place);
  uint32_t predicate = root.left;
  if (root.left_kind == 0) {
    uint8_t* p = RecordAddress(arena, predicate);
    ConditionPredicate falsePredicate{};
    falsePredicate.code = kPredicateAlwaysFalse;
    // The value already counts the predicate's own NOT: what stands in for
    // it is false as it is.
    falsePredicate.binary = p[5];
    falsePredicate.outer_side = p[7];
    StoreRecord(p, falsePredicate);
  } else {
    uint8_t* p = nullptr;
    if (AllocRecord(arena, sizeof(ConditionPredicate), p, predicate) != kOk) return kOutOfMemory;
    ConditionPredicate falsePredicate{};
    falsePredicate.code = kPredicateAlwaysFalse;
    StoreRecord(p, falsePredicate);
    place = RecordAddress(arena, context.root);
  }
  root.left_kind = 0;
  root.right_kind = kNoRightOperand;
  root.negation = 0;
  root.left = predicate;
  root.right = 0;
  StoreRecord(place, root);
  return kOk;
}

}  // namespace trelun
