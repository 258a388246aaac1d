/*
 * Follows arena offsets from expressions and column references to the JSON paths they carry. The
 * counting half walks an expression through CountIn, CountSide and CountArguments, which call each
 * other down to the plain operands and gather the [ANY] references in an ArrayReferences. The
 * other half reads a path's head and steps, as a yes or no in HasJsonPath or as JsonKeyStep values
 * in ReferencePathSteps. A record that cannot be reached counts as nothing in the walk but is an
 * error in ReferencePathSteps.
 */
#include "server/sql/evaluator/json_path_references.h"

#include "core/common/result_codes.h"
#include "core/encoding/log_field_value.h"
#include "core/session/ddl_records.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

// The parsed path a reference of form kPathRecordFollows names, 0 none.
uint32_t PathOffset(const ColumnReference& c, const uint8_t* record) {
  // The path's offset is a 32-bit number stored right behind the ColumnReference, so the record's
  // length must leave room for it before it is read.
  if (c.path_form != kPathRecordFollows || c.length < static_cast<int32_t>(sizeof(uint32_t))) return 0;
  return LoadRecord<uint32_t>(record + sizeof(ColumnReference));
}

uint8_t StepCount(const ExprEvaluator& e, uint32_t path) {
  const uint8_t* head = e.At(path, sizeof(IndexPathHead));
  // An unreachable head reads as a path without steps, which callers cannot tell from the empty
  // path.
  return head == nullptr ? 0 : LoadRecord<IndexPathHead>(head).count;
}

// Whether the parsed path at `path` has an [ANY] step.
bool HasAnyStep(const ExprEvaluator& e, uint32_t path) {
  const uint8_t count = StepCount(e, path);
  const uint8_t* steps = e.At(path + sizeof(IndexPathHead), sizeof(IndexPathStep) * count);
  for (uint8_t k = 0; steps != nullptr && k < count; ++k) {
    const auto step = LoadRecord<IndexPathStep>(steps + sizeof(IndexPathStep) * k);
    // The subscript field means something only when has_subscript is set, so both are tested.
    if (step.has_subscript != 0 && step.subscript == kAnySubscript) return true;
  }
  return false;
}

bool IsJsonArrayReference(const ExprEvaluator& e, uint32_t operand) {
  const uint8_t* record = e.OperandAt(operand);
  if (record == nullptr || !IsColumnReference(record)) return false;
  const auto c = LoadRecord<ColumnReference>(record);
  // An [ANY] step counts only on the table's extra JSON column; the same path on another column is
  // read as one value.
  if (c.column != kExtraJsonColumn) return false;
  const uint32_t path = PathOffset(c, record);
  return path != 0 && HasAnyStep(e, path);
}

// The walk over an expression counts the [ANY] references and keeps the
// first.
struct ArrayReferences {
  uint32_t count = 0;
  const uint8_t* first = nullptr;
};

// Declared ahead because CountSide and CountIn call each other.
uint32_t CountIn(const ExprEvaluator& e, uint32_t node, uint32_t depth, ArrayReferences& found);

// The return value covers this side alone, while found adds up across all sides visited. With one
// [ANY] reference on each side of a node, the two calls return 1 each and found.count ends at 2.
uint32_t CountSide(const ExprEvaluator& e, uint8_t kind, uint32_t offset, uint32_t depth, ArrayReferences& found) {
  if (kind == kOperandIsNode) return CountIn(e, offset, depth + 1, found);
  if ((kind == kOperandIsJsonDocument || kind == kOperandIsValue) && IsJsonArrayReference(e, offset)) {
    if (found.first == nullptr) found.first = e.OperandAt(offset);
    ++found.count;
    return 1;
  }
  return 0;
}

uint32_t CountArguments(const ExprEvaluator& e, uint32_t list, uint32_t depth, ArrayReferences& found) {
  const uint8_t* place = e.At(list, sizeof(FunctionArgList));
  if (place == nullptr) return 0;
  const auto head = LoadRecord<FunctionArgList>(place);
  const uint8_t* offsets = e.At(list + sizeof(FunctionArgList), kFunctionArgSlotSize * head.count);
  uint32_t counted = 0;
  for (uint8_t k = 0; offsets != nullptr && k < head.count; ++k) {
    const uint8_t* entry = e.At(LoadRecord<uint32_t>(offsets + kFunctionArgSlotSize * k), sizeof(FunctionArgEntry));
    // An argument that cannot be read is passed over; the others still count.
    if (entry == nullptr) continue;
    const auto arg = LoadRecord<FunctionArgEntry>(entry);
    counted += CountSide(e, arg.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue, arg.offset, depth, found);
  }
  return counted;
}

uint32_t CountIn(const ExprEvaluator& e, uint32_t node, uint32_t depth, ArrayReferences& found) {
  // Bounds the recursion, so a very deep tree, or nodes that lead back to themselves, cannot
  // exhaust the stack. What lies deeper counts as 0.
  if (depth > DepthGuard::kMaxDepth) return 0;
  const uint8_t* place = e.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return 0;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  // For a call, left is the offset of the argument list rather than an operand, and the right side
  // is not visited.
  if (n.left_kind == kOperandIsCall) return CountArguments(e, n.left, depth, found);
  return CountSide(e, n.left_kind, n.left, depth, found) + CountSide(e, n.right_kind, n.right, depth, found);
}

ArrayReferences ReferencesOf(const ExprEvaluator& evaluator, const ConditionPredicate& predicate) {
  ArrayReferences found;
  // The right side of IN is its list, no expression.
  const bool in = predicate.code == kOperatorIn || predicate.code == kOperatorNotIn;
  for (const uint32_t operand : {predicate.left, in ? 0u : predicate.right, in ? 0u : predicate.third}) {
    // Offset 0 stands for an absent operand. One found is shared by the operands, so the count is
    // the predicate's total.
    if (operand != 0) CountIn(evaluator, operand, 0, found);
  }
  return found;
}

}  // namespace

bool HasJsonPath(const ExprEvaluator& evaluator, const uint8_t* reference) {
  const auto c = LoadRecord<ColumnReference>(reference);
  if (c.path_form == 0) return false;
  // Any other non-zero form counts as a path with steps, without its contents being read.
  if (c.path_form != kPathRecordFollows) return true;
  const uint32_t path = PathOffset(c, reference);
  return path != 0 && StepCount(evaluator, path) != 0;
}

uint32_t CountJsonArrayReferences(const ExprEvaluator& evaluator, uint32_t node) {
  ArrayReferences found;
  return CountIn(evaluator, node, 0, found);
}

uint32_t CountJsonArrayReferences(const ExprEvaluator& evaluator, const ConditionPredicate& predicate) {
  return ReferencesOf(evaluator, predicate).count;
}

const uint8_t* FindJsonArrayReference(const ExprEvaluator& evaluator, const ConditionPredicate& predicate) {
  return ReferencesOf(evaluator, predicate).first;
}

// The steps array carries no size, so the caller provides room for kMaxReferencePathSteps entries;
// the 8-bit step count cannot exceed 255. On failure the count stays 0, though earlier entries may
// already be filled.
int32_t ReferencePathSteps(const ExprEvaluator& evaluator, const uint8_t* reference, CTrelunBufferPool& pool,
                           JsonKeyStep* steps, int32_t* count) {
  *count = 0;
  const auto c = LoadRecord<ColumnReference>(reference);
  const uint32_t path = PathOffset(c, reference);
  if (path == 0) return kInvalidExpression;
  const uint8_t n = StepCount(evaluator, path);
  const uint8_t* records = evaluator.At(path + sizeof(IndexPathHead), sizeof(IndexPathStep) * n);
  if (records == nullptr) return kInvalidExpression;
  for (uint8_t k = 0; k < n; ++k) {
    const auto step = LoadRecord<IndexPathStep>(records + sizeof(IndexPathStep) * k);
    JsonKeyStep& out = steps[k];
    const char* name = "";
    // A step without a key keeps the empty name, and its key_text is not looked at.
    if (step.key_length != 0) {
      name = reinterpret_cast<const char*>(evaluator.At(step.key_text, step.key_length));
      if (name == nullptr || step.key_text == 0) return kInvalidExpression;
    }
    if (const int32_t code = SetJsonKeyStepName(name, step.key_length, pool, &out); code != kOk) return code;
    // A step without a subscript, one with [ANY] and one with [2] give kJsonKeyNoSubscript,
    // kJsonKeyAnyElement and 2.
    out.subscript = step.has_subscript == 0   ? kJsonKeyNoSubscript
                    : step.subscript == kAnySubscript ? kJsonKeyAnyElement
                                                      : step.subscript;
  }
  *count = n;
  return kOk;
}

}  // namespace trelun
