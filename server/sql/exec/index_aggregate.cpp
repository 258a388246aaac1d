// Aggregates of a block whose select list an index range serves: COUNT,
// SUM and AVG of a column share one running sum of that column, and the
// driver answers MIN and MAX from the index's boundaries.
#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/operators/value_into.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/exec/data_id_container.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

namespace fc = function_code;

bool SummableCall(uint8_t code) { return code == fc::kFirstAggregate || code == fc::kSum || code == fc::kAvg; }

// The operand of a call's only argument when it is a column, else 0.
uint32_t ColumnArgument(const ExprEvaluator& e, uint32_t expression) {
  const uint8_t* place = e.At(expression, sizeof(ExprNodeRecord));
  if (place == nullptr) return 0;
  const auto node = LoadRecord<ExprNodeRecord>(place);
  if (node.left_kind != kOperandIsCall) return 0;
  const uint8_t* head = e.At(node.left, sizeof(FunctionArgList) + kFunctionArgSlotSize);
  if (head == nullptr || LoadRecord<FunctionArgList>(head).count != 1) return 0;
  const uint8_t* entry = e.At(LoadRecord<uint32_t>(head + sizeof(FunctionArgList)), sizeof(FunctionArgEntry));
  if (entry == nullptr) return 0;
  const auto argument = LoadRecord<FunctionArgEntry>(entry);
  if (argument.kind != kArgIsOperand) return 0;
  const uint8_t* operand = e.OperandAt(argument.offset);
  return operand != nullptr && IsColumnReference(operand) ? argument.offset : 0;
}

uint16_t ColumnKey(const ExprEvaluator& e, uint32_t operand) {
  const auto c = LoadRecord<ColumnReference>(e.OperandAt(operand));
  return static_cast<uint16_t>((c.table_number << 8) | c.column);
}

}  // namespace

int32_t CDataIDContainer::PrepareIndexAggregate(const IndexAccess* access, uint32_t count) {
  if (items_ == nullptr || access == nullptr || count != item_count_) return kBadArgument;
  if (from_count_ >= 2 || !aggregate_) return kOk;
  column_operands_ = static_cast<uint32_t*>(config_pool_.AllocZero(uint64_t{sizeof(uint32_t)} * item_count_));
  if (column_operands_ == nullptr) return kOutOfMemory;
  for (uint32_t i = 0; i < item_count_; ++i) {
    ResultItem& item = items_[i];
    switch (access[i]) {
      case IndexAccess::kRows: break;
      case IndexAccess::kAnswered:
        // MIN or MAX from an index boundary, COUNT from an index's keys.
        if (grouping_ || (item.aggregate_code != fc::kMin && item.aggregate_code != fc::kMax &&
                          item.aggregate_code != fc::kFirstAggregate)) {
          return kBadArgument;
        }
        break;
      case IndexAccess::kColumnSum:
        if (int32_t code = AddColumnSum(item, item.column_entry); code != kOk) return code;
        break;
      default: return kBadArgument;
    }
    item.index_access = static_cast<uint8_t>(access[i]);
  }
  index_aggregate_ = true;
  // The column sums came between the slots and the sort key cells.
  PlaceSortKeyCells();
  return kOk;
}

int32_t CDataIDContainer::AddColumnSum(const ResultItem& item, uint16_t& entry) {
  // A variance needs every value, not their sum.
  if (!SummableCall(item.aggregate_code) || item.distinct_arguments != 0 || item.aggregate_sub_code != 0) {
    return kBadArgument;
  }
  const uint32_t operand = ColumnArgument(evaluator_, item.expression);
  if (operand == 0) return kBadArgument;
  const uint16_t key = ColumnKey(evaluator_, operand);
  uint32_t k = 0;
  while (k < column_cells_ && ColumnKey(evaluator_, column_operands_[k]) != key) ++k;
  if (k == column_cells_) column_operands_[column_cells_++] = operand;
  entry = static_cast<uint16_t>(k + 1);
  return kOk;
}

// Each sum is an average accumulator: its row count counts the column's
// values that are not NULL.
int32_t CDataIDContainer::AccumulateColumns(ValueCell* row) {
  evaluator_.pool = &values_pool_;
  ValueCell* sums = row + item_count_ + slot_cells_;
  const FunctionArgList one{1, 0, 0, 0};
  for (uint32_t k = 0; k < column_cells_; ++k) {
    ValueCell value{};
    int32_t code = evaluator_.EvaluateOperand(0, kOperandIsValue, column_operands_[k], value);
    if (code == kOk) code = evaluator_detail::StepAggregate(evaluator_, fc::kAvg, one, &value, sums[k]);
    value.ReleaseBuffer();
    if (code != kOk) return code;
  }
  return kOk;
}

void CDataIDContainer::FinishColumnSum(const ResultItem& item, ValueCell* row) {
  const ValueCell& sum = row[item_count_ + slot_cells_ + item.column_entry - 1u];
  ValueCell& cell = row[&item - items_];
  const bool empty = sum.type == ValueType::None;
  if (item.aggregate_code == fc::kFirstAggregate) {
    cell = BigintCell(empty ? 0 : static_cast<int64_t>(sum.row_count));
    return;
  }
  if (empty) {
    cell = NullCell();
    return;
  }
  cell = sum;
  if (item.aggregate_code == fc::kAvg) {
    FinishAverage(cell, values_pool_);
  } else {
    cell.average_mark = 0;
    cell.row_count = 0;
  }
}

}  // namespace trelun
