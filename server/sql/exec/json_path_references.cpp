#include "server/sql/exec/json_path_references.h"

#include "core/encoding/log_field_value.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/ddl_records.h"
#include "server/sql/exec/column_reference.h"
#include "server/sql/exec/evaluator_detail.h"
#include "server/sql/front/expression_records.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

// The parsed path a reference of form kPathRecordFollows names, 0 none.
uint32_t PathOffset(const ColumnReference& c, const uint8_t* record) {
  if (c.path_form != kPathRecordFollows || c.length < static_cast<int32_t>(sizeof(uint32_t))) return 0;
  return LoadRecord<uint32_t>(record + sizeof(ColumnReference));
}

uint8_t StepCount(const ExprEvaluator& e, uint32_t path) {
  const uint8_t* head = e.At(path, sizeof(IndexPathHead));
  return head == nullptr ? 0 : LoadRecord<IndexPathHead>(head).count;
}

// Whether the parsed path at `path` has an [ANY] step.
bool HasAnyStep(const ExprEvaluator& e, uint32_t path) {
  const uint8_t count = StepCount(e, path);
  const uint8_t* steps = e.At(path + sizeof(IndexPathHead), sizeof(IndexPathStep) * count);
  for (uint8_t k = 0; steps != nullptr && k < count; ++k) {
    const auto step = LoadRecord<IndexPathStep>(steps + sizeof(IndexPathStep) * k);
    if (step.has_subscript != 0 && step.subscript == kAnySubscript) return true;
  }
  return false;
}

bool IsJsonArrayReference(const ExprEvaluator& e, uint32_t operand) {
  const uint8_t* record = e.OperandAt(operand);
  if (record == nullptr || !IsColumnReference(record)) return false;
  const auto c = LoadRecord<ColumnReference>(record);
  if (c.column != kExtraJsonColumn) return false;
  const uint32_t path = PathOffset(c, record);
  return path != 0 && HasAnyStep(e, path);
}

uint32_t CountIn(const ExprEvaluator& e, uint32_t node, uint32_t depth);

uint32_t CountSide(const ExprEvaluator& e, uint8_t kind, uint32_t offset, uint32_t depth) {
  if (kind == kOperandIsNode) return CountIn(e, offset, depth + 1);
  if (kind == kOperandIsJsonDocument || kind == kOperandIsValue) return IsJsonArrayReference(e, offset) ? 1 : 0;
  return 0;
}

uint32_t CountArguments(const ExprEvaluator& e, uint32_t list, uint32_t depth) {
  const uint8_t* place = e.At(list, sizeof(FunctionArgList));
  if (place == nullptr) return 0;
  const auto head = LoadRecord<FunctionArgList>(place);
  const uint8_t* offsets = e.At(list + sizeof(FunctionArgList), kFunctionArgSlotSize * head.count);
  uint32_t found = 0;
  for (uint8_t k = 0; offsets != nullptr && k < head.count; ++k) {
    const uint8_t* entry = e.At(LoadRecord<uint32_t>(offsets + kFunctionArgSlotSize * k), sizeof(FunctionArgEntry));
    if (entry == nullptr) continue;
    const auto arg = LoadRecord<FunctionArgEntry>(entry);
    found += CountSide(e, arg.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue, arg.offset, depth);
  }
  return found;
}

uint32_t CountIn(const ExprEvaluator& e, uint32_t node, uint32_t depth) {
  if (depth > DepthGuard::kMaxDepth) return 0;
  const uint8_t* place = e.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return 0;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if (n.left_kind == kOperandIsCall) return CountArguments(e, n.left, depth);
  return CountSide(e, n.left_kind, n.left, depth) + CountSide(e, n.right_kind, n.right, depth);
}

}  // namespace

bool HasJsonPath(const ExprEvaluator& evaluator, const uint8_t* reference) {
  const auto c = LoadRecord<ColumnReference>(reference);
  if (c.path_form == 0) return false;
  if (c.path_form != kPathRecordFollows) return true;
  const uint32_t path = PathOffset(c, reference);
  return path != 0 && StepCount(evaluator, path) != 0;
}

uint32_t CountJsonArrayReferences(const ExprEvaluator& evaluator, uint32_t node) {
  return CountIn(evaluator, node, 0);
}

uint32_t CountJsonArrayReferences(const ExprEvaluator& evaluator, const ConditionPredicate& predicate) {
  uint32_t found = 0;
  for (const uint32_t operand : {predicate.left, predicate.right, predicate.third}) {
    if (operand != 0) found += CountIn(evaluator, operand, 0);
  }
  return found;
}

}  // namespace trelun
