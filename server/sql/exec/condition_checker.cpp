/*
 * Evaluates a condition tree to false, true, unknown, later (a value not computable yet) or outer
 * value. The check entry points share Walk, which descends connective nodes and hands leaf
 * predicates to AnswerSide, or to PreCheckSide before a row is read. Those two place a predicate
 * by its join position and keep its answer in the predicate record, where later join steps pick it
 * up. The loading methods copy column values into the arena and note the offset in the reference
 * record; the clearing methods withdraw them. Init points the evaluator at the context, arena and
 * table all of this uses.
 */
#include "server/sql/exec/condition_checker.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/common/result_codes.h"
#include "core/encoding/log_field_value.h"
#include "core/rows/cell_order.h"
#include "core/session/condition_codes.h"
#include "core/session/service_bson.h"
#include "core/values/operators/truth_values.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/json_path_references.h"
#include "server/sql/evaluator/operand_width.h"
#include "server/sql/evaluator/row_shape.h"
#include "server/sql/evaluator/subquery_rows.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/stored_record_reader.h"
#include "server/system/execute_context.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

// Type None counts as NULL too, so both take the unknown path in the predicate tests.
bool IsNullish(const ValueCell& c) { return c.type == ValueType::Null || c.type == ValueType::None; }
// Relies on false being 0 and true 1, the two lowest answer codes; the undecided ones lie above
// them.
bool IsDecided(uint8_t answer) { return answer <= kAnswerTrue; }
// An undecided answer passes through unchanged: NOT unknown is unknown, and NOT later has to stay
// open until the value can be computed.
uint8_t Negate(uint8_t answer) { return IsDecided(answer) ? static_cast<uint8_t>(1 - answer) : answer; }

// False wins over everything, even beside an undecided side. After that later outranks unknown,
// since the open side may still turn false: later AND unknown is later. An outer-value answer is
// not kept here; beside true it gives unknown.
uint8_t CombineAnd(uint8_t a, uint8_t h) {
  if (a == kAnswerFalse || h == kAnswerFalse) return kAnswerFalse;
  if (a == kAnswerTrue && h == kAnswerTrue) return kAnswerTrue;
  return a == kAnswerLater || h == kAnswerLater ? kAnswerLater : kAnswerUnknown;
}

// True wins, then later, because the open side can still make the whole true. Unknown OR false is
// unknown; only two false sides give false.
uint8_t CombineOr(uint8_t a, uint8_t h) {
  if (a == kAnswerTrue || h == kAnswerTrue) return kAnswerTrue;
  if (a == kAnswerLater || h == kAnswerLater) return kAnswerLater;
  return a != kAnswerFalse || h != kAnswerFalse ? kAnswerUnknown : kAnswerFalse;
}

// Three-valued: an undecided side leaves the answer undecided.
uint8_t CombineXor(uint8_t a, uint8_t h) {
  if (IsDecided(a) && IsDecided(h)) return a != h ? kAnswerTrue : kAnswerFalse;
  if (a == kAnswerLater || h == kAnswerLater) return kAnswerLater;
  if (a == kAnswerOuterValue || h == kAnswerOuterValue) return kAnswerOuterValue;
  return kAnswerUnknown;
}

// Pre-checks combine "needs an outer value" (3) as well: it yields to an
// answer that decides, to unknown and to "later".
uint8_t PreCombineAnd(uint8_t a, uint8_t h) {
  if (a == kAnswerFalse || h == kAnswerFalse) return kAnswerFalse;
  // Unknown comes before later, the reverse of CombineAnd: in a pre-check unknown AND later is
  // unknown.
  if (a == kAnswerUnknown || h == kAnswerUnknown) return kAnswerUnknown;
  if (a == kAnswerLater || h == kAnswerLater) return kAnswerLater;
  // Only true and outer value are left at this point, so a true left side makes the answer
  // whatever the right side is; otherwise an outer value is still needed.
  return a == kAnswerTrue ? h : kAnswerOuterValue;
}

// Later outranks unknown here, as the open side could still be true. False needs two false sides;
// false beside an outer value still waits for that value.
uint8_t PreCombineOr(uint8_t a, uint8_t h) {
  if (a == kAnswerTrue || h == kAnswerTrue) return kAnswerTrue;
  if (a == kAnswerLater || h == kAnswerLater) return kAnswerLater;
  if (a == kAnswerUnknown || h == kAnswerUnknown) return kAnswerUnknown;
  return a == kAnswerFalse && h == kAnswerFalse ? kAnswerFalse : kAnswerOuterValue;
}

// The answer a marker among the cells gives: an outer value 3, a deferred
// value "later" (a value that cannot be computed yet never filters a row);
// 0xFF for none. A deferred answer must stay undecided rather than true:
// under NOT, or beside a false OR side, a "true" would decide the row
// before its table is read.
uint8_t MarkerAnswer(std::initializer_list<const ValueCell*> cells) {
  // 0xFF is none of the answer codes, so callers can tell "no marker" from a real answer.
  uint8_t answer = 0xFF;
  for (const ValueCell* c : cells) {
    if (c == nullptr) continue;
    // An outer value ends the search at once and so outranks a deferred one wherever the two stand
    // in the list; a NoRow cell only sets the answer and lets the search go on.
    if (c->type == ValueType::ForeignRow) return kAnswerOuterValue;
    if (c->type == ValueType::NoRow) answer = kAnswerLater;
  }
  return answer;
}

// A range bound test: 27 both bounds included, 28 high excluded, 29 low
// excluded, 30 both excluded. One false bound decides alone.
uint8_t RangeTruth(uint8_t op, const ValueCell& x, const ValueCell& low, const ValueCell& high) {
  // For 28 the low bound is tested with 23 (included) and the high one with 24 (excluded), so 5 in
  // the range 1 to 5 is false. For 29 the pair is 22 and 25, and the same 5 is true.
  return BetweenTruth(op == 27 || op == 28 ? 23 : 22, op == 27 || op == 29 ? 25 : 24, x, low, high);
}

}  // namespace

void ConditionChecker::Init(ExecutionServices* services, CExecuteContext* context, CServiceBson* arena,
                            const ObjectInfo* table, const uint8_t* table_map, uint32_t condition_root) {
  condition = condition_root;
  // Programs and predicate facts were derived from the condition checked before, so they are
  // dropped before the evaluator gets its new context and arena.
  evaluator.programs.Forget();
  evaluator.predicate_facts.Forget();
  evaluator.services = services;
  evaluator.context = context;
  evaluator.arena = arena;
  // Without a table of its own the checker reads the statement's current
  // one.
  evaluator.table = table != nullptr || context == nullptr ? table : context->current_object;
  evaluator.table_map = table_map;
}

// With a null step no join position applies, so no predicate is put off or answered from an
// earlier step. The row may be null for conditions that read none.
int32_t ConditionChecker::CheckCondition(const PlanStepView* step, const RowSlot* row, uint32_t node,
                                         uint8_t& answer) {
  return Walk(step, row, node, WalkKind{false, false}, answer);
}

// Works without a step or a row: position takes the step's place in the ordering rules, and steps
// tells which position is the last, where nothing can be put off any longer.
int32_t ConditionChecker::CheckJoinedCondition(uint32_t node, uint8_t position, uint8_t steps, uint8_t& answer) {
  return Walk(nullptr, nullptr, node, WalkKind{false, false, position, steps}, answer);
}

// Tests the condition before a row of the step is read. With evaluate false the step's own
// predicates are not run and answer later, while those of earlier steps still give their kept
// answer unless mode is kCheckReevaluate.
int32_t ConditionChecker::PreCheckCondition(const PlanStepView* step, uint32_t node, bool evaluate,
                                            uint8_t& answer) {
  return Walk(step, nullptr, node, WalkKind{true, evaluate}, answer);
}

int32_t ConditionChecker::Walk(const PlanStepView* step, const RowSlot* row, uint32_t node, WalkKind kind,
                               uint8_t& answer) {
  // Node 0 is the empty condition: it accepts the row, which is why true is set first.
  answer = kAnswerTrue;
  if (node == 0) return kOk;
  // Nested nodes come back into Walk, so a tree that is too deep is refused here instead of
  // running the stack out. FindEqualValue counts on the same depth_.
  const DepthGuard guard(depth_);
  if (guard.TooDeep()) return guard.Refusal();
  const uint8_t* place = evaluator.At(node, sizeof(CondNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  const auto n = LoadRecord<CondNodeRecord>(place);
  const bool left_absent = n.left_kind == 2 || n.left_kind == kNoRightOperand;
  const bool right_absent = n.right_kind == 2 || n.right_kind == kNoRightOperand;
  // The walk kind goes down unchanged, so one tree is either pre-checked as a whole or checked
  // against a row as a whole.
  const auto side = [&](uint8_t side_kind, uint32_t offset, uint8_t& side_answer) {
    if (side_kind == kOperandIsNode) return Walk(step, row, offset, kind, side_answer);
    return kind.pre ? PreCheckSide(step, offset, kind.evaluate, side_answer)
                    : AnswerSide(step, row, offset, kind, side_answer);
  };
  // An absent side counts as true and joins as AND, whatever the connective.
  uint8_t connective = n.connective;
  uint8_t left = kAnswerTrue;
  if (!left_absent) {
    const int32_t code = side(n.left_kind, n.left, left);
    if (code != kOk) return code;
  }
  const bool is_or = connective == kConnectiveOr;
  // A false left side settles AND and a true one settles OR, so the right side is not run; XOR
  // needs both. An undecided left side does not stop here: later AND false must still reach the
  // right side to become false. This early way out applies the node's negation itself.
  if ((!is_or && connective != kConnectiveXor && left == kAnswerFalse) || (is_or && left == kAnswerTrue)) {
    answer = n.negation != 0 ? Negate(left) : left;
    return kOk;
  }
  uint8_t right = kAnswerTrue;
  if (!right_absent) {
    const int32_t code = side(n.right_kind, n.right, right);
    if (code != kOk) return code;
  }
  // With no right side, a false left side under OR would meet the default true and turn true;
  // connective 0 sends it to the AND branch, where false AND true stays false.
  if (left_absent || right_absent) connective = 0;
  if (connective == kConnectiveOr) answer = kind.pre ? PreCombineOr(left, right) : CombineOr(left, right);
  else if (connective == kConnectiveXor) answer = CombineXor(left, right);
  else answer = kind.pre ? PreCombineAnd(left, right) : CombineAnd(left, right);
  // Negation covers the whole node, so it comes after the sides are joined: NOT (true AND false)
  // is true.
  if (n.negation != 0) answer = Negate(answer);
  return kOk;
}

// Answers one predicate before the row is read, by its join position against the step's. For a
// step at 2, position 3 gives later, position 1 gives the answer kept from before, and position 2
// is evaluated when evaluate is set. Position 0 or a missing step gives true, so nothing is
// rejected on it.
int32_t ConditionChecker::PreCheckSide(const PlanStepView* step, uint32_t offset, bool evaluate, uint8_t& answer) {
  uint8_t* place = evaluator.At(offset, sizeof(ConditionPredicate));
  if (place == nullptr) return kInvalidExpression;
  const uint8_t position = place[kPredicateJoinPosition];
  answer = kAnswerTrue;
  if (step == nullptr || position == 0 || place[offsetof(ConditionPredicate, code)] == kPredicateAlwaysTrue) return kOk;
  if (position > step->position) {
    answer = kAnswerLater;
    return kOk;
  }
  if (position < step->position && mode != kCheckReevaluate) {
    answer = place[kPredicateCachedAnswer];
    return kOk;
  }
  if (!evaluate) {
    answer = kAnswerLater;
    return kOk;
  }
  const int32_t code = PreCheckPredicate(step, offset, answer);
  // The answer goes into the predicate record, where the walk of a later step reads it; a failed
  // evaluation leaves the old one in place.
  if (code == kOk) place[kPredicateCachedAnswer] = answer;
  return code;
}

// Evaluates a predicate with no row at hand. The true that IN, EXISTS and JSON array predicates
// get means "not rejected yet" rather than fulfilled, so they return before the predicate's
// negation is applied.
int32_t ConditionChecker::PreCheckPredicate(const PlanStepView* step, uint32_t predicate, uint8_t& answer) {
  const uint8_t* place = evaluator.At(predicate, sizeof(ConditionPredicate));
  if (place == nullptr) return kInvalidExpression;
  const auto p = LoadRecord<ConditionPredicate>(place);
  // IN and EXISTS are not pre-checked.
  if (p.code >= kOperatorIn && p.code <= kPredicateNotExists) {
    answer = kAnswerTrue;
    return kOk;
  }
  if (p.code == kPredicateAlwaysFalse) {
    answer = p.negation != 0 ? kAnswerTrue : kAnswerFalse;
    return kOk;
  }
  // The elements of a JSON array are read with the row.
  const PredicateFactsEntry& facts = FactsOf(predicate, p);
  if (facts.json_arrays != 0) {
    answer = kAnswerTrue;
    return kOk;
  }
  // No row of the step is read yet: its columns, and sub-queries, are
  // deferred and reject nothing.
  const bool deferred = evaluator.defer_subqueries;
  // The old setting is put back after the evaluation, also when it fails, because the row check
  // uses the same evaluator.
  evaluator.defer_subqueries = true;
  // A row left from an earlier check must not be read as if it were this step's row.
  evaluator.current_row = nullptr;
  evaluator.current_row_id = 0;
  evaluator.plan_step = step;
  const int32_t code = EvaluateOperands(p, answer, &facts);
  evaluator.defer_subqueries = deferred;
  if (code == kOk && p.negation != 0) answer = Negate(answer);
  return code;
}

// Answers one predicate for a row, or for the joined position when there is no step, and keeps the
// answer for later positions.
int32_t ConditionChecker::AnswerSide(const PlanStepView* step, const RowSlot* row, uint32_t offset, WalkKind kind,
                                     uint8_t& answer) {
  uint8_t* place = evaluator.At(offset, sizeof(ConditionPredicate));
  if (place == nullptr) return kInvalidExpression;
  const uint8_t position = place[kPredicateJoinPosition];
  const uint8_t at = step != nullptr ? step->position : kind.joined_at;
  // With 3 joined steps, a predicate of position 4 answers later at position 2 but is evaluated at
  // position 3, the last. One of position 1 gives its kept answer at both, unless mode is
  // kCheckReevaluate. When at is 0 these rules are skipped.
  if (at != 0 && position != 0 && position != at) {
    // A position past a join's last step cannot wait any longer.
    if (position > at && (step != nullptr || at < kind.joined_steps)) {
      answer = kAnswerLater;
      return kOk;
    }
    if (position < at && mode != kCheckReevaluate) {
      answer = place[kPredicateCachedAnswer];
      return kOk;
    }
  }
  // The checker's key_bounded and the predicate's own mark must both be set before a test is
  // skipped as true; the mark alone changes nothing.
  if (place[offsetof(ConditionPredicate, code)] == kPredicateAlwaysTrue ||
      (key_bounded && (place[offsetof(ConditionPredicate, bind_flags)] & kPredicateKeyBounded) != 0)) {
    answer = kAnswerTrue;
  } else {
    const int32_t code = CheckPredicate(step, row, offset, answer);
    if (code != kOk) return code;
  }
  // Skipped predicates are noted as true as well, so a later step finds an answer for them.
  // Answers that were put off returned above and do not overwrite the kept one.
  place[kPredicateCachedAnswer] = answer;
  return kOk;
}

int32_t ConditionChecker::CheckPredicate(const PlanStepView* step, const RowSlot* row, uint32_t predicate,
                                         uint8_t& answer) {
  const uint8_t* place = evaluator.At(predicate, sizeof(ConditionPredicate));
  if (place == nullptr) return kInvalidExpression;
  const auto p = LoadRecord<ConditionPredicate>(place);
  // The evaluator is shared by all predicates, so row, row id, row number and step are set anew
  // for each one; otherwise operands could be read from the previous row.
  evaluator.current_row = row;
  evaluator.current_row_id = row != nullptr ? row->data_id : 0;
  evaluator.row_number = 0;
  evaluator.plan_step = step;
  int32_t code = kOk;
  // With one JSON array reference IN runs once per element, so this test has to come before the
  // plain IN branch.
  if ((p.code == kOperatorIn || p.code == kOperatorNotIn) && FactsOf(predicate, p).json_arrays == 1) {
    code = CheckJsonArray(p, row, answer);
  } else if (p.code == kOperatorIn || p.code == kOperatorNotIn) {
    code = CheckIn(p, answer);
  } else if (p.code == kPredicateExists || p.code == kPredicateNotExists) {
    code = CheckExists(p, answer);
  } else if (QuantifiedBlock(p) != 0) {
    // A comparison with an ALL or ANY sub-query is caught here, before the general branch would
    // compare it as an ordinary operand.
    code = CheckQuantified(p, answer);
  } else if (p.code == kPredicateAlwaysFalse) {
    answer = kAnswerFalse;
  } else if (p.code == kPredicateAlwaysTrue) {
    answer = kAnswerTrue;
  } else {
    const PredicateFactsEntry& facts = FactsOf(predicate, p);
    // CheckJsonArray steps through one array, so a predicate that refers to several is refused.
    if (facts.json_arrays > 1) return kInvalidExpression;
    code = facts.json_arrays == 1 ? CheckJsonArray(p, row, answer) : EvaluateOperands(p, answer, &facts);
  }
  // NOT IN and NOT EXISTS are already settled in their own methods. This is the separate outer
  // NOT, so NOT (x NOT IN ...) is negated twice and a decided answer ends as plain IN.
  if (code == kOk && p.negation != 0) answer = Negate(answer);
  return code;
}

// Looks up what is known about a predicate by record block, context, offset and record content,
// and works it out when nothing is found. If Keep gives no entry, the reference is to
// fresh_facts_, which the next call that finds nothing overwrites, so it must be used before then.
const PredicateFactsEntry& ConditionChecker::FactsOf(uint32_t predicate, const ConditionPredicate& p) {
  PredicateFacts& kept = evaluator.predicate_facts;
  const void* records = evaluator.stored.data != nullptr ? static_cast<const void*>(evaluator.stored.data)
                                                         : static_cast<const void*>(evaluator.arena);
  if (const PredicateFactsEntry* known = kept.Find(records, evaluator.context, predicate, p)) return *known;
  PredicateFactsEntry& facts = fresh_facts_;
  facts = PredicateFactsEntry{};
  facts.predicate = predicate;
  facts.record = p;
  facts.json_arrays = CountJsonArrayReferences(evaluator, p);
  uint32_t width = 0;
  // Only a comparison with both sides present can disagree in width. The width found is not kept,
  // just whether the shapes agree.
  facts.shapes_agree = !IsComparisonOperator(p.code) || p.left == 0 || p.right == 0 ||
                       CompareRowShapes(evaluator, kOperandIsNode, p.left, kOperandIsNode, p.right, width) == kOk;
  // Mismatched shapes and array elements need the general path, so for them plain keeps its
  // default.
  if (facts.shapes_agree && facts.json_arrays == 0) facts.plain = FindPlainOperands(evaluator, p);
  const PredicateFactsEntry* stored = kept.Keep(facts);
  return stored != nullptr ? *stored : facts;
}

// Short path for two operands. A side named by constant_side is taken from constant and not
// evaluated: with 2, only cells[0] is computed and y is the constant; with 0, both are computed.
int32_t ConditionChecker::ComparePlainOperands(const ConditionPredicate& p, const PlainOperands& plain,
                                               const ValueCell& constant, uint8_t& answer) {
  ValueCell cells[2] = {};
  int32_t code = kOk;
  for (int k = 0; k < 2 && code == kOk; ++k) {
    if (plain.constant_side == k + 1) continue;
    code = evaluator.EvaluateOperand(0, kOperandIsValue, plain.operands[k], cells[k]);
  }
  if (code == kOk) {
    const ValueCell& x = plain.constant_side == 1 ? constant : cells[0];
    const ValueCell& y = plain.constant_side == 2 ? constant : cells[1];
    code = TestPredicate(p.code, p.binary, x, y, answer);
  }
  // The first cell may hold a buffer when the second evaluation fails, so both are released
  // whatever the code.
  for (ValueCell& c : cells) c.ReleaseBuffer();
  return code;
}

// Evaluates up to three operands and tests them. facts may be null, as it is from CheckJsonArray;
// the short path is then skipped and the widths are checked on each call.
int32_t ConditionChecker::EvaluateOperands(const ConditionPredicate& p, uint8_t& answer,
                                           const PredicateFactsEntry* facts) {
  ValueCell constant{};
  // Facts are kept from call to call, so StillPlain has to confirm them for this one; it is also
  // handed the constant to fill.
  if (facts != nullptr && facts->plain.plain && StillPlain(evaluator, p, facts->plain, constant)) {
    return ComparePlainOperands(p, facts->plain, constant, answer);
  }
  const bool shapes_agree = facts != nullptr && facts->shapes_agree;
  // On a known mismatch the comparison runs again, because the refusal needs the width that
  // FactsOf did not keep. It stands before the evaluation, so a mismatched predicate fails without
  // running its operands.
  if (uint32_t width = 0; !shapes_agree && IsComparisonOperator(p.code) && p.left != 0 && p.right != 0 &&
                          CompareRowShapes(evaluator, kOperandIsNode, p.left, kOperandIsNode, p.right, width) != kOk) {
    return OperandWidthRefusal(evaluator.context, kFieldNumberError, width);
  }
  ValueCell cells[3] = {};
  ValueList lists[3];
  const uint32_t operands[3] = {p.left, p.right, p.third};
  const ValueList* present[3] = {nullptr, nullptr, nullptr};
  int32_t code = kOk;
  for (int k = 0; k < 3 && code == kOk; ++k) {
    // An operand offset of 0 leaves present[k] null, which TestPredicateLists reads as a missing
    // operand.
    if (operands[k] == 0) continue;
    code = evaluator.EvaluateValueList(operands[k], cells[k], lists[k]);
    present[k] = &lists[k];
  }
  if (code == kOk) code = TestPredicateLists(p.code, p.binary, present[0], present[1], present[2], answer);
  for (ValueCell& c : cells) c.ReleaseBuffer();
  return code;
}

// Tries the predicate on each element of the array the reference names. Negation in the code works
// per element, an outer NOT on the joined answer: for [1, 2], NOT IN (1) is true through element
// 2, while NOT (IN (1)) is false because element 1 matches.
int32_t ConditionChecker::CheckJsonArray(const ConditionPredicate& p, const RowSlot* row, uint8_t& answer) {
  const uint8_t* reference = FindJsonArrayReference(evaluator, p);
  if (reference == nullptr) return kInvalidExpression;
  // A statement that reads its rows into slots reads the reference's own.
  const auto c = LoadRecord<ColumnReference>(reference);
  if (row == nullptr) row = evaluator.SlotOfTable(c.table_number);
  const bool in = p.code == kOperatorIn || p.code == kOperatorNotIn;
  // An entity row is not read as a stored record: the predicate runs once, without stepping
  // through elements.
  if (row != nullptr && row->kind == RowKind::kEntity) return in ? CheckIn(p, answer) : EvaluateOperands(p, answer);
  if (row == nullptr || row->kind != RowKind::kStoredRecord) return kInvalidData;
  // The binding must come before evaluator.table is used below, so that the columns are those of
  // the reference's table.
  if (const int32_t bound = evaluator.BindReferenceTable(c); bound != kOk) return bound;
  const uint8_t* document = nullptr;
  const RecordView record{static_cast<const uint8_t*>(row->data), static_cast<uint32_t>(row->length)};
  int32_t code = GetJsonFieldData(ColumnsOfObject(*evaluator.table), record, kExtraJsonColumn, &document);
  if (code != kOk) return code;
  // A row without a document has no element that could satisfy the
  // predicate.
  answer = kAnswerFalse;
  if (document == nullptr) return kOk;
  int32_t elements = 0;
  if (code = JsonArrayElements(reference, record, &elements); code != kOk) return code;
  // True when one element satisfies the predicate; else unknown when one
  // gives unknown; else false.
  for (int32_t k = 0; k < elements && answer != kAnswerTrue && code == kOk; ++k) {
    evaluator.json_element = k;
    uint8_t one = kAnswerFalse;
    code = in ? CheckIn(p, one) : EvaluateOperands(p, one);
    if (code == kOk && (one == kAnswerTrue || one == kAnswerUnknown)) answer = one;
  }
  // Reset after a failure as well, so that the next evaluation is not tied to an element of this
  // row.
  evaluator.json_element = -1;
  return code;
}

// Counts the elements at the reference's path in the row's document. A row without an entry has 0
// elements and is no error; a document that does not open or proves damaged gives
// kIncorrectDataFormat.
int32_t ConditionChecker::JsonArrayElements(const uint8_t* reference, RecordView record, int32_t* elements) {
  *elements = 0;
  JsonKeyStep steps[kMaxReferencePathSteps];
  int32_t count = 0;
  if (evaluator.pool == nullptr) return kNullArgument;
  if (const int32_t code = ReferencePathSteps(evaluator, reference, *evaluator.pool, steps, &count); code != kOk) {
    return code;
  }
  const uint8_t* entry = nullptr;
  uint32_t size = 0;
  if (const int32_t code = GetExtraJsonEntry(ColumnsOfObject(*evaluator.table), record, &entry, &size); code != kOk) {
    return code;
  }
  // The document starts at the entry's second byte, so an entry of one byte leaves nothing to
  // open, and one of 10 bytes opens as 9.
  if (entry == nullptr || size < 2) return kOk;
  StoredJsonDocument document;
  if (document.Open(entry + 1, size - 1) != JsonLookup::kFound) return kIncorrectDataFormat;
  if (CountJsonKeyElements(document, steps, count, elements) == JsonLookup::kDamaged) return kIncorrectDataFormat;
  return kOk;
}

int32_t ConditionChecker::CheckIn(const ConditionPredicate& p, uint8_t& answer) {
  if (p.left == 0 || p.right == 0) return kInvalidExpression;
  ValueCell one{};
  ValueList left;
  int32_t code = evaluator.EvaluateValueList(p.left, one, left);
  if (code != kOk) return code;
  // A sub-query without rows answers even a NULL value (IN 0, NOT IN 1).
  if (left.count == 1 && IsNullish(left.cells[0]) && InListSubqueryBlock(evaluator, p.right) == 0) {
    answer = kAnswerUnknown;
    return kOk;
  }
  // A value still to come cannot be looked up, so its marker answers first. NOT IN gets the same
  // marker answer, undecided and therefore not negated.
  const uint8_t marker = MarkerAnswer({&left.cells[0]});
  if (marker != 0xFF) {
    answer = marker;
    return kOk;
  }
  code = InListMembership(evaluator, p.right, left, answer);
  if (code != kOk) return code;
  // NOT IN of an unknown membership stays unknown.
  if (p.code == kOperatorNotIn && IsDecided(answer)) answer = Negate(answer);
  return kOk;
}

// Gives the block of an ALL or ANY sub-query on the right of a comparison, else 0. A sub-query
// with another quantifier also gives 0 and is then compared like other operands.
uint32_t ConditionChecker::QuantifiedBlock(const ConditionPredicate& p) const {
  if (!IsComparisonOperator(p.code) || p.right == 0) return 0;
  const uint32_t block = SubqueryBlockOf(evaluator, kOperandIsNode, p.right);
  const uint8_t quantifier = block != 0 ? SubqueryQuantifier(evaluator, block) : 0;
  return quantifier == kSubqueryAll || quantifier == kSubqueryAny ? block : 0;
}

int32_t ConditionChecker::CheckQuantified(const ConditionPredicate& p, uint8_t& answer) {
  if (p.left == 0) return kInvalidExpression;
  // As a value list, so that a HAVING side reads its group's cell.
  ValueCell x{};
  ValueList list;
  int32_t code = evaluator.EvaluateValueList(p.left, x, list);
  // The left side must be a single value: a pair before ANY is refused with the expected width 1.
  if (code == kOk && list.count != 1) code = OperandWidthRefusal(evaluator.context, kFieldNumberError, 1);
  // The block is looked up again here without a test for 0, because CheckPredicate comes here only
  // after QuantifiedBlock gave one.
  if (code == kOk) code = evaluator.QuantifiedAnswer(p.code, list.cells[0], QuantifiedBlock(p), answer);
  x.ReleaseBuffer();
  return code;
}

int32_t ConditionChecker::CheckExists(const ConditionPredicate& p, uint8_t& answer) {
  const uint32_t block = SubqueryBlockOf(evaluator, kOperandIsNode, p.right);
  if (block == 0) return kInvalidExpression;
  SubqueryRows* rows = nullptr;
  if (int32_t code = evaluator.SubqueryResult(block, rows); code != kOk) return code;
  // While the rows are pending, their count says nothing about EXISTS, so the pending kind decides
  // the answer.
  if (rows->Pending() != ValueType::None) {
    answer = PendingAnswer(rows->Pending());
    return kOk;
  }
  // With 0 rows NOT EXISTS compares false with false and gives true; with 3 rows it compares true
  // with false and gives false.
  answer = (rows->Count() != 0) == (p.code == kPredicateExists) ? kAnswerTrue : kAnswerFalse;
  return kOk;
}

// Tests operands that are already evaluated. A null list stands for a missing operand: EXISTS
// needs only right, a bare predicate only left, a range all three.
int32_t ConditionChecker::TestPredicateLists(uint8_t op, uint8_t case_flag, const ValueList* left,
                                             const ValueList* right, const ValueList* third, uint8_t& answer) {
  if (op == kPredicateBare) {
    if (left == nullptr || left->count == 0) {
      answer = kAnswerFalse;
      return kOk;
    }
    const uint8_t marker = MarkerAnswer({&left->cells[0]});
    answer = marker != 0xFF ? marker : GetValueBoolean(left->cells[0]);
    return kOk;
  }
  if (op == kPredicateExists || op == kPredicateNotExists) {
    if (right == nullptr || right->count == 0) return kNullArgument;
    // The sub-query's outcome arrives here as a cell: Int 1 counts as having rows, another number
    // or type as having none.
    const bool one = right->cells[0].type == ValueType::Int && right->cells[0].Int() == 1;
    answer = one == (op == kPredicateExists) ? kAnswerTrue : kAnswerFalse;
    return kOk;
  }
  if (left == nullptr || left->count == 0) return kInvalidExpression;
  const ValueCell none{};
  const ValueCell& x = left->cells[0];
  const ValueCell& y = right != nullptr && right->count > 0 ? right->cells[0] : none;
  if (op >= 27 && op <= 30) {
    if (third == nullptr || third->count == 0 || right == nullptr) return kInvalidExpression;
    const ValueCell& z = third->cells[0];
    // NULL as the tested value decides before the markers, so NULL in a range with a deferred
    // bound is unknown, not later. A NULL bound goes on to RangeTruth, where the other bound can
    // still decide: 10 between NULL and 5 is false.
    if (IsNullish(x)) {
      answer = kAnswerUnknown;
      return kOk;
    }
    const uint8_t marker = MarkerAnswer({&x, &y, &z});
    answer = marker != 0xFF ? marker : RangeTruth(op, x, y, z);
    return kOk;
  }
  // Rows are compared here once either side has more than one cell; single cells fall through to
  // TestPredicate.
  if (IsComparisonOperator(op) && right != nullptr && (left->count > 1 || right->count > 1)) {
    // A side not computable yet (a deferred sub-query stands as one
    // marker) answers as its marker says, whatever the widths.
    uint8_t marker = 0xFF;
    for (const ValueList* side : {left, right}) {
      // A deferred cell lets the scan go on, since an outer value further along outranks it; the
      // outer value ends the scan.
      for (uint8_t i = 0; i < side->count && marker != kAnswerOuterValue; ++i) {
        const uint8_t m = MarkerAnswer({&side->cells[i]});
        if (m != 0xFF) marker = m;
      }
    }
    if (marker != 0xFF) {
      answer = marker;
      return kOk;
    }
    // The refusal carries the left side's width: comparing (1, 2) with (1, 2, 3) reports 2.
    if (left->count != right->count) return OperandWidthRefusal(evaluator.context, kFieldNumberError, left->count);
    answer = CompareRowTruth(op, left->cells, right->cells, left->count, PredicateTextOrder(case_flag));
    return kOk;
  }
  return TestPredicate(op, case_flag, x, y, answer);
}

int32_t ConditionChecker::TestPredicate(uint8_t op, uint8_t case_flag, const ValueCell& x, const ValueCell& y,
                                        uint8_t& answer) {
  // IS and IS NOT ask about NULL itself, so they must get past the rule that a NULL operand makes
  // the answer unknown.
  const bool null_test = op == 19 || op == kOperatorIs || op == kOperatorIsNot;
  if (!null_test && (IsNullish(x) || IsNullish(y))) {
    answer = kAnswerUnknown;
    return kOk;
  }
  // Markers come after the NULL rule, so NULL compared with a deferred value is unknown, not
  // later.
  const uint8_t marker = MarkerAnswer({&x, &y});
  if (marker != 0xFF) {
    answer = marker;
    return kOk;
  }
  if (case_flag == kPredicateFoldsCase) return TestFoldedPredicate(op, x, y, answer);
  const TextOrder text_order = PredicateTextOrder(case_flag);
  switch (op) {
    case kOperatorLike:
    case kOperatorNotLike: {
      // One operand with a binary collation or of type Blob is enough to make the pattern match
      // exact.
      const bool exact = text_order != TextOrder::kCollation || HasBinaryCollation(x) || HasBinaryCollation(y) ||
                         x.type == ValueType::Blob || y.type == ValueType::Blob;
      const int32_t code = evaluator.MatchLike(x, y, exact, answer);
      if (code == kOk && op == kOperatorNotLike) answer = Negate(answer);
      return code;
    }
    case kOperatorIs: answer = IsNullish(x) ? kAnswerTrue : kAnswerFalse; return kOk;
    case kOperatorIsNot: answer = IsNullish(x) ? kAnswerFalse : kAnswerTrue; return kOk;
    default:
      if (!IsComparisonOperator(op)) return kInvalidOperator;
      answer = CompareTruth(op, x, y, text_order);
      return kOk;
  }
}

// A COLLATE of a case-insensitive collation folds letter case whatever
// collations the texts carry: the test runs on copies that carry none.
int32_t ConditionChecker::TestFoldedPredicate(uint8_t op, const ValueCell& x, const ValueCell& y, uint8_t& answer) {
  ValueCell folded[2] = {x, y};
  for (ValueCell& cell : folded) ApplyPredicateCollation(kPredicateFoldsCase, cell);
  // Flag 0 keeps TestPredicate from coming back here with the copies.
  return TestPredicate(op, 0, folded[0], folded[1], answer);
}

// Copies a value into the arena and lets the reference record point at it by offset. An allocation
// failure is reported as kOutOfMemory, whatever code the arena gave.
int32_t ConditionChecker::Preload(uint8_t* record, const ValueCell& read) {
  ValueCell value = read;
  uint32_t offset = 0;
  uint8_t* cell = nullptr;
  int32_t code = evaluator.arena->AllocCheckSpace(sizeof(ValueCell), offset, cell);
  // LoadReference releases the cell it read right after this call, so the text needs its own copy
  // in the arena. Empty text and types without a buffer need only the cell.
  if (code == kOk && ValueCell::HoldsBuffer(value.type) && value.Text() != nullptr && value.length > 0) {
    uint32_t text_offset = 0;
    uint8_t* text = nullptr;
    code = evaluator.arena->AllocCheckSpace(value.length, text_offset, text);
    if (code == kOk) {
      std::memcpy(text, value.Text(), value.length);
      // The arena holds the copied text, so the stored cell is marked as having no owner.
      value.owner = 0;
      value.StoreText(reinterpret_cast<const char*>(text));
    }
  }
  if (code != kOk) return kOutOfMemory;
  std::memcpy(cell, &value, sizeof value);
  // The offset is written last, when cell and text are complete; a failed copy never leaves the
  // record pointing at a half-filled cell.
  StorePreloadedOffset(record, offset);
  return kOk;
}

int32_t ConditionChecker::LoadReference(uint8_t* record, const RowSlot* row, uint64_t row_id) {
  // The offset of an earlier row goes first, so a failed read leaves the reference marked as not
  // preloaded instead of showing the old row's value.
  StorePreloadedOffset(record, kNotPreloaded);
  evaluator.current_row = row;
  evaluator.current_row_id = row_id;
  ValueCell value{};
  int32_t code = evaluator.GetRecordFieldValue(record, value);
  if (code == kOk) code = Preload(record, value);
  value.ReleaseBuffer();
  return code;
}

// Loads the step's columns from one row. The references of the step's table must stand at the
// front of the list.
int32_t ConditionChecker::LoadFieldValues(const PlanStepView& step, const RowSlot* row, uint64_t row_id,
                                          const uint32_t* references, uint32_t count) {
  if (evaluator.arena == nullptr) return kNullArgument;
  evaluator.plan_step = nullptr;
  // Step and slots are cleared so that the values come from the row passed in. They stay cleared
  // after the call.
  evaluator.row_slots = nullptr;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* record = evaluator.OperandAt(references[k]);
    if (record == nullptr || !IsColumnReference(record)) return kInvalidExpression;
    const auto c = LoadRecord<ColumnReference>(record);
    // The first reference to another table ends the loop, while one of another query level is only
    // passed over.
    if (c.table_number != step.table_number) break;
    if (c.query_level != step.query_level) continue;
    const int32_t code = LoadReference(record, row, row_id);
    if (code != kOk) return code;
  }
  return kOk;
}

// Loads columns of all the joined rows read so far, up to position. row_ids may be null, in which
// case each row id is 0.
int32_t ConditionChecker::LoadJoinFieldValues(const RowSlot* slots, const uint64_t* row_ids, uint8_t slot_count,
                                              uint8_t position, uint8_t query_level, const uint32_t* references,
                                              uint32_t count) {
  if (evaluator.table_map == nullptr) return kNullArgument;
  if (evaluator.arena == nullptr) return kNullArgument;
  evaluator.plan_step = nullptr;
  evaluator.row_slots = nullptr;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* record = evaluator.OperandAt(references[k]);
    if (record == nullptr || !IsColumnReference(record)) return kInvalidExpression;
    const auto c = LoadRecord<ColumnReference>(record);
    if (c.query_level != query_level || c.table_number == 0) continue;
    const uint8_t slot = evaluator.table_map[c.table_number - 1];
    // Table numbers and slots both count from 1, and 0 means no slot: table 3 is looked up at
    // table_map[2], and a 2 found there means slots[1]. Slots past position or without a row are
    // passed over, and their references keep their state.
    if (slot == 0 || slot > position || slot > slot_count || slots[slot - 1].kind == RowKind::kNone) continue;
    const int32_t code = LoadReference(record, &slots[slot - 1], row_ids == nullptr ? 0 : row_ids[slot - 1]);
    if (code != kOk) return code;
  }
  return kOk;
}

// Loads from cells already computed instead of a row; table number and query level are not looked
// at.
int32_t ConditionChecker::LoadCellValues(const ValueCell* cells, uint32_t cell_count, const uint32_t* references,
                                         uint32_t count) {
  if (evaluator.arena == nullptr) return kNullArgument;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* record = evaluator.OperandAt(references[k]);
    if (record == nullptr || !IsColumnReference(record)) return kInvalidExpression;
    const auto c = LoadRecord<ColumnReference>(record);
    // Columns count from 1: column 3 reads cells[2], and with 3 cells column 4 is refused.
    if (c.column == 0 || c.column > cell_count) return kInvalidRecordType;
    const int32_t code = Preload(record, cells[c.column - 1]);
    if (code != kOk) return code;
  }
  return kOk;
}

// Withdraws the values of one query level, whatever their table. Offsets that are no column
// reference are passed over, as there is no code to return; the arena space stays taken.
void ConditionChecker::ClearLevelFieldValues(const uint32_t* references, uint32_t count, uint8_t query_level) {
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* record = evaluator.OperandAt(references[k]);
    if (record == nullptr || !IsColumnReference(record)) continue;
    if (LoadRecord<ColumnReference>(record).query_level == query_level) StorePreloadedOffset(record, kPreloadWithdrawn);
  }
}

bool ConditionChecker::IsColumnOperand(uint32_t node, uint8_t column) {
  const uint8_t* place = evaluator.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  // The column must stand alone: a node with an operator on it, such as column + 1, does not
  // count.
  if (n.left_kind != kOperandIsValue || n.op != 0) return false;
  const uint8_t* record = evaluator.OperandAt(n.left);
  return record != nullptr && IsColumnReference(record) && LoadRecord<ColumnReference>(record).column == column;
}

// Evaluates the constant that a predicate of code 20 sets against the column, on either side. When
// nothing fits it returns kOk and leaves out untouched, so kOk alone does not mean that a value
// was found.
int32_t ConditionChecker::GetEqualValue(uint8_t column, uint32_t predicate, ValueCell& out) {
  const uint8_t* place = evaluator.At(predicate, sizeof(ConditionPredicate));
  if (place == nullptr) return kInvalidExpression;
  const auto p = LoadRecord<ConditionPredicate>(place);
  if (p.code != 20 || p.left == 0 || p.right == 0) return kOk;
  uint32_t constant = 0;
  if (IsColumnOperand(p.left, column) && IsConstantNode(evaluator, p.right)) constant = p.right;
  else if (IsColumnOperand(p.right, column) && IsConstantNode(evaluator, p.left)) constant = p.left;
  if (constant == 0) return kOk;
  return evaluator.EvaluateExpression(constant, out);
}

// Searches the tree depth first, left side before right, and stops at the first value. out must be
// NULL or None on entry, or the first side that finds nothing would look like a hit.
int32_t ConditionChecker::FindEqualValue(uint8_t column, uint32_t node, ValueCell& out) {
  const DepthGuard guard(depth_);
  if (guard.TooDeep()) return guard.Refusal();
  const uint8_t* place = evaluator.At(node, sizeof(CondNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  const auto n = LoadRecord<CondNodeRecord>(place);
  for (const auto& [kind, offset] : {std::pair{n.left_kind, n.left}, std::pair{n.right_kind, n.right}}) {
    if (kind == 2 || kind == kNoRightOperand) continue;
    const int32_t code =
        kind == kOperandIsNode ? FindEqualValue(column, offset, out) : GetEqualValue(column, offset, out);
    if (code != kOk) return code;
    // A constant that evaluates to NULL counts as not found, and the search goes on.
    if (!IsNullish(out)) return kOk;
  }
  return kOk;
}

// Withdraws the values of the step's own table and level. Unlike LoadFieldValues it goes through
// the whole list, so the order of the references does not matter.
void ConditionChecker::ClearFieldValues(const PlanStepView& step, const uint32_t* references, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* record = evaluator.OperandAt(references[k]);
    if (record == nullptr || !IsColumnReference(record)) continue;
    const auto c = LoadRecord<ColumnReference>(record);
    if (c.table_number == step.table_number && c.query_level == step.query_level) {
      StorePreloadedOffset(record, kPreloadWithdrawn);
    }
  }
}

}  // namespace trelun
