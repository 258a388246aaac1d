// Hints for the aggregate calls of a one-table query read through a
// covering index: MIN and MAX of a key column right after the equalities
// of the range are the range's ends, and COUNT counts keys.
#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/session/expression_class.h"
#include "core/session/query_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/optimizer/plan_steps.h"
#include "server/sql/records/column_reference.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

namespace fc = function_code;

struct AggregateCall {
  uint32_t node = 0;
  uint8_t code = 0;
  uint8_t hint = 0;
  bool distinct = false;
  uint8_t column = 0;  // the argument's column when it is one column, else 0
};

bool ReadCall(const AccessPlanState& plan, uint32_t node, AggregateCall& call) {
  const uint8_t* place = plan.evaluator.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if (n.left_kind != kOperandIsCall || n.op < fc::kFirstAggregate || n.op > fc::kSum) return false;
  call.node = node;
  call.code = n.op;
  call.hint = place[kAggregateHintByte];
  const uint8_t* head = plan.evaluator.At(n.left, sizeof(FunctionArgList) + kFunctionArgSlotSize);
  if (head == nullptr) return true;
  const auto list = LoadRecord<FunctionArgList>(head);
  call.distinct = list.call_flag != 0;
  if (list.count != 1) return true;
  const uint8_t* entry_place = plan.evaluator.At(LoadRecord<uint32_t>(head + sizeof(FunctionArgList)),
                                                 sizeof(FunctionArgEntry));
  if (entry_place == nullptr) return true;
  const auto entry = LoadRecord<FunctionArgEntry>(entry_place);
  const uint8_t* operand = nullptr;
  if (entry.kind == kArgIsOperand) {
    operand = plan.evaluator.OperandAt(entry.offset);
  } else if (entry.kind == kArgIsNode) {
    const uint8_t* inner = plan.evaluator.At(entry.offset, sizeof(ExprNodeRecord));
    const auto in = inner == nullptr ? ExprNodeRecord{} : LoadRecord<ExprNodeRecord>(inner);
    if (inner != nullptr && in.left_kind == kOperandIsValue && in.op == 0) operand = plan.evaluator.OperandAt(in.left);
  }
  if (operand != nullptr && IsColumnReference(operand) && IsPlanTableColumn(plan, operand)) {
    call.column = LoadRecord<ColumnReference>(operand).column;
  }
  return true;
}

void WriteHint(AccessPlanState& plan, const AggregateCall& call, uint8_t hint) {
  uint8_t* place = plan.evaluator.At(call.node, sizeof(ExprNodeRecord));
  if (place != nullptr) place[kAggregateHintByte] = hint;
}

uint8_t StepHint(const AccessPlanState& plan, const IndexAccessRecord& record, const uint8_t* parts,
                 const AggregateCall& call) {
  if (call.code == fc::kFirstAggregate) {
    if (!plan.grouping || call.distinct) return call.hint;
    return call.column != 0 ? kHintCountColumn : kHintCountRanges;
  }
  if ((call.code != fc::kMin && call.code != fc::kMax) || plan.grouping) return kHintEvaluate;
  // The key parts fixed by equalities; the next key column is ordered
  // within the range.
  int32_t equal = 0;
  while (equal < record.part_count && equal < 7 && parts[sizeof(KeyRange) * equal + offsetof(KeyRange, code)] == kKindEqual) {
    ++equal;
  }
  int32_t position = 0;
  while (position <= equal && record.key_columns[position] != call.column) ++position;
  return call.column != 0 && position <= equal && record.coverage == 1 ? kHintIndexEnd : kHintEvaluate;
}

}  // namespace

int32_t SetAggregateHints(AccessPlanState& plan, uint32_t handle) {
  if (plan.table_count != 1 || plan.select_list == 0) return kOk;
  const uint8_t* head = plan.arena->GetBuffer() + plan.arena->BaseOffset();
  if (LoadRecord<StatementHeadRecord>(head).lock_mode != 0) return kOk;
  const uint8_t* place = plan.evaluator.At(handle, sizeof(IndexAccessRecord));
  if (place == nullptr) return kOk;
  const auto record = LoadRecord<IndexAccessRecord>(place);
  if (record.covering == 0) return kOk;
  const uint8_t* parts = plan.evaluator.At(handle, IndexAccessRecordSize(record.part_count));
  if (parts == nullptr) return kOk;
  parts += sizeof(IndexAccessRecord);
  uint32_t item = plan.select_list;
  for (int32_t guard = 0; item != 0 && guard < 4096; ++guard) {
    const uint8_t* item_place = plan.evaluator.At(item, sizeof(SelectItem));
    if (item_place == nullptr) break;
    const auto select = LoadRecord<SelectItem>(item_place);
    item = select.next;
    AggregateCall call;
    if (select.expression_class != kClassAggregate || !ReadCall(plan, select.expression, call)) continue;
    if (call.code == fc::kFirstAggregate && record.next != 0) {
      WriteHint(plan, call, kHintCountRanges);
      continue;
    }
    if (call.hint == kHintNone) WriteHint(plan, call, StepHint(plan, record, parts, call));
  }
  return kOk;
}

}  // namespace trelun
