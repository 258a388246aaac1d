#include "server/sql/exec/system_view_iterator.h"

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/condition_checker.h"
#include "server/sql/exec/data_id_container.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

constexpr uint8_t kInListClass = 6;
// Deeper trees than this are taken to read the column (no narrowing, a
// full walk): the answer errs on the side that loses no rows.
constexpr uint32_t kDepthLimit = 200;
// Column numbers of a reference (one byte) and the entry before column 1.
constexpr size_t kPointerEntries = 257;

RowOutcome OutcomeOf(uint8_t answer) {
  switch (answer) {
    case kAnswerTrue: return RowOutcome::kTrue;
    case kAnswerFalse: return RowOutcome::kFalse;
    case kAnswerUnknown: return RowOutcome::kUnknown;
    default: return RowOutcome::kNotYetDecidable;  // decided later or by an outer query
  }
}

}  // namespace

SystemViewIterator::SystemViewIterator(ConditionChecker& checker, uint32_t condition, CDataIDContainer& result,
                                       RowSlot* slots, uint64_t* data_ids, uint8_t slot)
    : checker_(checker), condition_(condition), result_(result), slots_(slots), data_ids_(data_ids), slot_(slot) {}

int32_t SystemViewIterator::Run(int32_t view_id, SystemViewContext& context, uint32_t columns) {
  SystemViewProducer producer = nullptr;
  if (const int32_t code = FindSystemViewProducer(view_id, producer); code != kOk) return code;
  if (producer == nullptr) return kOk;
  std::vector<ValueCell> cells(columns, ValueCell{});
  pointers_.assign(kPointerEntries, nullptr);
  SystemViewRow row{columns, cells.data()};
  const int32_t code = producer(context, row, *this);
  ClearViewRow(row);  // a producer that stopped early may leave owned texts
  slots_[slot_] = RowSlot{};
  return code;
}

const RowSlot& SystemViewIterator::Present(const SystemViewRow& row) {
  const uint32_t shown = row.cell_count < kPointerEntries - 1 ? row.cell_count : kPointerEntries - 1;
  for (uint32_t i = 0; i < shown; ++i) pointers_[i + 1] = IsMissing(row.cells[i]) ? nullptr : &row.cells[i];
  RowSlot& slot = slots_[slot_];
  slot = RowSlot{};
  slot.kind = RowKind::kCellPointers;
  slot.data = pointers_.data() + 1;
  slot.data_id = rows_ + 1;
  return slot;
}

int32_t SystemViewIterator::CheckRow(const SystemViewRow& row, RowOutcome& outcome) {
  outcome = RowOutcome::kTrue;
  if (condition_ == 0) return kOk;
  uint8_t answer = kAnswerFalse;
  const int32_t code = checker_.CheckCondition(nullptr, &Present(row), condition_, answer);
  outcome = OutcomeOf(answer);
  checked_ = code == kOk && (outcome == RowOutcome::kTrue || outcome == RowOutcome::kNotYetDecidable);
  return code;
}

int32_t SystemViewIterator::AppendRow(const SystemViewRow& row) {
  // A producer that gives its rows whatever the condition (DUAL) appends
  // them unchecked: the condition still decides here.
  const bool checked = checked_;
  checked_ = false;
  if (!checked && condition_ != 0) {
    RowOutcome outcome = RowOutcome::kFalse;
    if (int32_t code = CheckRow(row, outcome); code != kOk) return code;
    checked_ = false;
    if (outcome != RowOutcome::kTrue && outcome != RowOutcome::kNotYetDecidable) return kOk;
  }
  Present(row);
  data_ids_[slot_] = rows_ + 1;
  const int32_t code = result_.AddRow(slots_, data_ids_);
  if (code == kOk) ++rows_;
  return code;
}

int32_t SystemViewIterator::FindEqualValue(int32_t column, ValueCell& value, bool& found) {
  found = false;
  if (condition_ == 0 || column < 1 || column > 255) return kOk;
  return FindInAndChain(condition_, static_cast<uint8_t>(column), value, found, 0);
}

int32_t SystemViewIterator::FindInAndChain(uint32_t node, uint8_t column, ValueCell& value, bool& found,
                                           uint32_t depth) {
  const uint8_t* place = checker_.evaluator.At(node, sizeof(CondNodeRecord));
  if (place == nullptr || depth > kDepthLimit) return kOk;
  const auto n = LoadRecord<CondNodeRecord>(place);
  if (n.negation != 0 || (n.connective != kConnectiveAnd && n.connective != kConnectiveSingle)) return kOk;
  for (const auto& [kind, offset] : {std::pair{n.left_kind, n.left}, std::pair{n.right_kind, n.right}}) {
    int32_t code = kOk;
    if (kind == kOperandIsNode) {
      code = FindInAndChain(offset, column, value, found, depth + 1);
    } else if (kind == kOperandIsValue) {
      const uint8_t* predicate = checker_.evaluator.At(offset, sizeof(ConditionPredicate));
      if (predicate == nullptr || LoadRecord<ConditionPredicate>(predicate).negation != 0) continue;
      code = checker_.GetEqualValue(column, offset, value);
      found = !IsMissing(value);
    }
    if (code != kOk || found) return code;
  }
  return kOk;
}

bool SystemViewIterator::ReferencesColumn(int32_t column) const {
  if (condition_ == 0 || column < 1 || column > 255) return false;
  return ConditionReads(condition_, static_cast<uint8_t>(column), 0);
}

bool SystemViewIterator::ConditionReads(uint32_t node, uint8_t column, uint32_t depth) const {
  const uint8_t* place = checker_.evaluator.At(node, sizeof(CondNodeRecord));
  if (place == nullptr || depth > kDepthLimit) return true;
  const auto n = LoadRecord<CondNodeRecord>(place);
  for (const auto& [kind, offset] : {std::pair{n.left_kind, n.left}, std::pair{n.right_kind, n.right}}) {
    if (kind == kOperandIsNode && ConditionReads(offset, column, depth + 1)) return true;
    if (kind == kOperandIsValue && PredicateReads(offset, column, depth + 1)) return true;
  }
  return false;
}

bool SystemViewIterator::PredicateReads(uint32_t predicate, uint8_t column, uint32_t depth) const {
  const uint8_t* place = checker_.evaluator.At(predicate, sizeof(ConditionPredicate));
  if (place == nullptr) return true;
  const auto p = LoadRecord<ConditionPredicate>(place);
  // The values of an IN list are not looked into.
  const bool in_list = p.right_class == kInListClass || p.code == kPredicateIn || p.code == kPredicateNotIn;
  return ExpressionReads(p.left, column, depth) || (!in_list && ExpressionReads(p.right, column, depth)) ||
         ExpressionReads(p.third, column, depth);
}

bool SystemViewIterator::ExpressionReads(uint32_t node, uint8_t column, uint32_t depth) const {
  if (node == 0) return false;
  const uint8_t* place = checker_.evaluator.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr || depth > kDepthLimit) return true;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  for (const auto& [kind, offset] : {std::pair{n.left_kind, n.left}, std::pair{n.right_kind, n.right}}) {
    if (kind == kOperandIsNode && ExpressionReads(offset, column, depth + 1)) return true;
    if (kind == kOperandIsCall && CallReads(offset, column, depth + 1)) return true;
    if (kind == kOperandIsValue && OperandReads(offset, column)) return true;
  }
  return false;
}

bool SystemViewIterator::OperandReads(uint32_t operand, uint8_t column) const {
  if (operand == 0) return false;
  const uint8_t* record = checker_.evaluator.OperandAt(operand);
  return record != nullptr && IsColumnReference(record) && LoadRecord<ColumnReference>(record).column == column;
}

bool SystemViewIterator::CallReads(uint32_t arguments, uint8_t column, uint32_t depth) const {
  const uint8_t* place = checker_.evaluator.At(arguments, sizeof(FunctionArgList));
  if (place == nullptr) return true;
  const auto list = LoadRecord<FunctionArgList>(place);
  const uint8_t* slots = checker_.evaluator.At(arguments, static_cast<uint32_t>(FunctionArgListSize(list.count, false)));
  if (slots == nullptr) return true;
  for (uint32_t k = 0; k < list.count; ++k) {
    const auto entry_offset = LoadRecord<uint32_t>(slots + sizeof(FunctionArgList) + kFunctionArgSlotSize * k);
    const uint8_t* entry_place = checker_.evaluator.At(entry_offset, sizeof(FunctionArgEntry));
    if (entry_place == nullptr) return true;
    const auto entry = LoadRecord<FunctionArgEntry>(entry_place);
    if (entry.kind == kArgIsNode && ExpressionReads(entry.offset, column, depth + 1)) return true;
    if (entry.kind == kArgIsOperand && OperandReads(entry.offset, column)) return true;
  }
  return false;
}

}  // namespace trelun
