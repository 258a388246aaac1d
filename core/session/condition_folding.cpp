/*
 * Reduces a condition of literals to no condition at all or to one always-false predicate.
 * ConstantConditionFoldable walks the tree first and accepts only predicate codes that can be
 * decided here; FoldConstantConditionTree then walks it again, evaluates each predicate through
 * PredicateValue and joins the results bottom-up with Combine. Between these steps a result is 1
 * true, 0 false or 2 unknown, and unknown becomes false only at the root. The second walk checks
 * neither codes nor depth, so it relies on the first having said yes.
 */
#include "core/session/condition_folding.h"

#include <initializer_list>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/statement_records.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/operators/truth_values.h"

namespace trelun {
namespace {

constexpr uint8_t kEntryNode = 1;  // a tree side naming a CondNodeRecord
// Condition trees deeper than this are left for the row checker to decide.
constexpr int32_t kMaxFoldDepth = 256;

// LIKE (7), EXISTS (10) and the always-true and always-false codes (36, 37) fall outside these
// ranges, so a tree that was already folded to false is not folded again.
bool FoldableCode(uint8_t code) { return code == 0 || (code >= 19 && code <= 25) || (code >= 27 && code <= 30); }

// A kind of 2 or more means there is no operand on that side, which never prevents folding. A
// handle that leads nowhere does.
bool FoldableAt(CBaseBson& arena, uint8_t kind, uint32_t handle, int32_t depth) {
  if (kind >= 2) return true;
  const uint8_t* place = StatementRecordAddress(arena, handle);
  if (place == nullptr || depth > kMaxFoldDepth) return false;
  if (kind == 0) return FoldableCode(LoadRecord<ConditionPredicate>(place).code);
  const CondNodeRecord n = LoadRecord<CondNodeRecord>(place);
  return FoldableAt(arena, n.left_kind, n.left, depth + 1) && FoldableAt(arena, n.right_kind, n.right, depth + 1);
}

// Evaluates the trees of a constant predicate: 1 true, 0 false, 2 unknown,
// or -1 with `code` set when evaluation fails.
class PredicateValue {
 public:
  PredicateValue(CBaseBson& arena, CTrelunBufferPool& pool, const CallFolder* calls)
      : arena_(arena), pool_(pool), calls_(calls) {}

  uint8_t Of(const ConditionPredicate& p, int32_t& code) {
    ValueCell v{}, lower{}, upper{};
    code = Evaluate(p.left, v);
    // A bare expression (code 0) has only its left tree, a comparison has two, and the range codes
    // from 27 up also have a third. Cells that are not filled stay zeroed.
    if (code == kOk && p.code != 0) code = Evaluate(p.right, lower);
    if (code == kOk && p.code >= 27) code = Evaluate(p.third, upper);
    if (code != kOk) return kTruthUnknown;
    if (IsNull(v) || (p.code != 0 && IsNull(lower)) || (p.code >= 27 && IsNull(upper))) return kTruthUnknown;
    // The ordering comparisons below take no text order, so the collation set on the cells is the
    // only way a COLLATE reaches them.
    for (ValueCell* cell : {&v, &lower, &upper}) ApplyPredicateCollation(p.binary, *cell);
    const TextOrder bytes = PredicateTextOrder(p.binary);
    uint8_t value = kTruthUnknown;
    switch (p.code) {
      case 0: value = GetValueBoolean(v); break;
      case 19: value = static_cast<uint8_t>(CompareEqual(v, lower)); break;
      case 20: value = CheckValueEqual(v, lower, bytes); break;
      case 21: {
        const uint8_t equal = CheckValueEqual(v, lower, bytes);
        // Inequality is derived from equality by cases, not by flipping a bit, so that an unknown
        // equality stays unknown.
        value = equal == kEqualityTrue ? 0 : equal == kEqualityFalse ? 1 : kTruthUnknown;
        break;
      }
      case 22: value = static_cast<uint8_t>(CompareGreater(v, lower)); break;
      case 23: value = static_cast<uint8_t>(CompareGreaterEqual(v, lower)); break;
      case 24: value = static_cast<uint8_t>(CompareLess(v, lower)); break;
      case 25: value = static_cast<uint8_t>(CompareLessEqual(v, lower)); break;
      // Codes 27 to 30 differ in which bounds belong to the range: both, the lower only, the upper
      // only, neither. With lower 5 and upper 9, the value 9 passes 27 and 29 but fails 28 and 30.
      case 27: value = static_cast<uint8_t>(CompareLessEqual(lower, v) && CompareGreaterEqual(upper, v)); break;
      case 28: value = static_cast<uint8_t>(CompareLessEqual(lower, v) && CompareGreater(upper, v)); break;
      case 29: value = static_cast<uint8_t>(CompareLess(lower, v) && CompareGreaterEqual(upper, v)); break;
      case 30: value = static_cast<uint8_t>(CompareLess(lower, v) && CompareGreater(upper, v)); break;
      default: return kTruthUnknown;
    }
    // Anything above 2 counts as unknown before NOT is applied. The flip below only makes sense
    // for 0 and 1, since 2 ^ 1 would give 3.
    if (value > kTruthUnknown) value = kTruthUnknown;
    if (p.negation != 0 && value != kTruthUnknown) value ^= 1;
    return value;
  }

 private:
  static bool IsNull(const ValueCell& v) { return v.type == ValueType::Null; }
  int32_t Evaluate(uint32_t root, ValueCell& out) {
    return EvaluateFunctionNode(arena_, pool_, root, out, calls_);
  }
  CBaseBson& arena_;
  CTrelunBufferPool& pool_;
  const CallFolder* calls_;
};

// Three-valued logic: one true side decides OR and one false side decides AND even when the other
// is unknown, while XOR needs both sides known. Any other connective, kConnectiveSingle included,
// is treated as AND.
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

uint8_t ValueAt(CBaseBson& arena, CTrelunBufferPool& pool, const CallFolder* calls, uint8_t kind, uint32_t handle,
                int32_t& code) {
  // An absent side counts as true, the neutral value of AND. A single false predicate thus gives
  // Combine(0, 0, 1) = 0, and an unknown one stays 2.
  if (kind >= 2) return 1;
  const uint8_t* place = StatementRecordAddress(arena, handle);
  if (place == nullptr) {
    code = kLogicStackIncorrect;
    return kTruthUnknown;
  }
  if (kind == 0) return PredicateValue(arena, pool, calls).Of(LoadRecord<ConditionPredicate>(place), code);
  const CondNodeRecord n = LoadRecord<CondNodeRecord>(place);
  const uint8_t left = ValueAt(arena, pool, calls, n.left_kind, n.left, code);
  const uint8_t right = ValueAt(arena, pool, calls, n.right_kind, n.right, code);
  uint8_t value = Combine(n.connective, left, right);
  if (n.negation != 0 && value != kTruthUnknown) value ^= 1;
  return value;
}

}  // namespace

bool ConstantConditionFoldable(CBaseBson& document, uint32_t node) { return FoldableAt(document, kEntryNode, node, 0); }

int32_t FoldConstantConditionTree(CBaseBson& document, CTrelunBufferPool& pool, uint32_t& root,
                                  const CallFolder* calls) {
  int32_t code = kOk;
  const uint8_t value = ValueAt(document, pool, calls, kEntryNode, root, code);
  if (code != kOk && code != kInvalidFunctionType) return code;
  if (code == kInvalidFunctionType) return kOk;  // not decidable now: the rows decide
  if (value == 1) {
    root = 0;
    return kOk;
  }
  uint8_t* place = StatementRecordAddress(document, root);
  CondNodeRecord node = LoadRecord<CondNodeRecord>(place);
  uint32_t predicate = node.left;
  // A predicate directly on the left is overwritten in its own record, which needs no allocation.
  // A subtree on the left has no such record to reuse, so a new predicate is allocated.
  if (node.left_kind == 0) {
    uint8_t* p = StatementRecordAddress(document, predicate);
    ConditionPredicate falsePredicate{};
    falsePredicate.code = kPredicateAlwaysFalse;
    // The value already counts the predicate's own NOT: what stands in for
    // it is false as it is.
    falsePredicate.binary = p[5];
    falsePredicate.outer_side = p[7];
    StoreRecord(p, falsePredicate);
  } else {
    uint8_t* p = nullptr;
    if (AllocRecord(document, sizeof(ConditionPredicate), p, predicate) != kOk) return kOutOfMemory;
    ConditionPredicate falsePredicate{};
    falsePredicate.code = kPredicateAlwaysFalse;
    StoreRecord(p, falsePredicate);
    // The allocation may move the document's bytes, so the root's address is looked up again
    // before the node is stored.
    place = StatementRecordAddress(document, root);
  }
  // The root keeps its handle and drops its right side and its NOT. A NOT left here would turn the
  // always-false predicate into a true one.
  node.left_kind = 0;
  node.right_kind = kNoRightOperand;
  node.negation = 0;
  node.left = predicate;
  node.right = 0;
  StoreRecord(place, node);
  return kOk;
}

}  // namespace trelun
