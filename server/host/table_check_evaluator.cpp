/*
 * Decides whether a row meets a table's CHECK constraint. The condition's text is prepared at its
 * first use and kept with its checker, so later rows go straight to evaluation. Each row, given as
 * value cells or as a stored record, is put into a RowSlot, and the checker's answer becomes a
 * true, false or unknown verdict. The cell pointer array is shared by all conditions and refilled
 * for each row of cells, so one evaluator serves one evaluation at a time.
 */
#include "server/host/table_check_evaluator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/evaluator/check_condition.h"
#include "server/sql/evaluator/row_slot.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/condition_checker.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

constexpr size_t kColumnNumbers = 256;

// Matches without regard to ASCII case and returns the column's number, not its slot; 0 means no
// such column, which is why slots numbered 0 are passed over. strnlen bounds the read when a name
// fills its whole array.
uint8_t ColumnNamed(const ObjectInfo& table, std::string_view name) {
  if (table.m_pFieldInfo == nullptr) return 0;
  for (uint32_t slot = 0; slot < table.m_nFieldArraySize; ++slot) {
    const FieldInfo& field = table.m_pFieldInfo[slot];
    if (field.m_nFieldNo == 0) continue;
    if (strnlen(field.m_sFieldName, sizeof field.m_sFieldName) == name.size() &&
        strncasecmp(field.m_sFieldName, name.data(), name.size()) == 0) {
      return field.m_nFieldNo;
    }
  }
  return 0;
}

}  // namespace

// The checker points into the condition's arena, so both live in one heap object whose address
// stays put when the list grows.
struct TableCheckEvaluator::Prepared {
  const CheckConstraintInfo* check = nullptr;
  const ObjectInfo* table = nullptr;
  CheckCondition condition;
  ConditionChecker checker;
};

TableCheckEvaluator::TableCheckEvaluator() = default;

TableCheckEvaluator::~TableCheckEvaluator() = default;

// Entries are matched by the addresses of the constraint and the table, not by name. Only a
// condition that prepared without error is kept; a failing one is prepared again at the next call.
int32_t TableCheckEvaluator::Find(CExecuteContext& context, const CheckConstraintInfo& check, Prepared** out) {
  const ObjectInfo* table = context.current_object;
  if (table == nullptr) return kNullArgument;
  for (const std::unique_ptr<Prepared>& p : prepared_) {
    if (p->check == &check && p->table == table) {
      *out = p.get();
      return kOk;
    }
  }
  auto prepared = std::make_unique<Prepared>();
  prepared->check = &check;
  prepared->table = table;
  const auto* text = reinterpret_cast<const char*>(check.m_pCondition);
  const size_t length = text == nullptr || check.m_nConditionLength <= 0 ? 0 : static_cast<size_t>(check.m_nConditionLength);
  const std::string_view name = ReadTextField(check.m_sCheckName);
  std::string argument;
  const CheckCondition::ColumnLookup lookup = [table](std::string_view column) { return ColumnNamed(*table, column); };
  if (int32_t code = prepared->condition.Prepare(name, std::string_view(text != nullptr ? text : "", length), lookup,
                                                 &argument);
      code != kOk) {
    if (context.message_text != nullptr && context.message_size > 0) {
      std::snprintf(context.message_text, context.message_size, "%s", argument.c_str());
    }
    return code;
  }
  prepared->checker.Init(services_, &context, &prepared->condition.arena(), table, nullptr);
  // Every predicate is evaluated on the row given, never taken from an
  // earlier row's answer.
  prepared->checker.mode = kCheckReevaluate;
  *out = prepared.get();
  prepared_.push_back(std::move(prepared));
  return kOk;
}

int32_t TableCheckEvaluator::Evaluate(CExecuteContext& context, const CheckConstraintInfo& check, const RowSource& row,
                                      CheckVerdict* verdict) {
  *verdict = CheckVerdict::kTrue;
  Prepared* prepared = nullptr;
  if (int32_t code = Find(context, check, &prepared); code != kOk) return code;
  const ObjectInfo& table = *prepared->table;
  RowSlot slot;
  if (row.kind == RowSourceKind::kValueCells) {
    // The cells stand in slot order; the condition reads column numbers.
    if (row.data == nullptr || table.m_pFieldInfo == nullptr) return kBadArgument;
    const auto* cells = static_cast<const ValueCell*>(row.data);
    // Made at the first row checked: most statements' tables have no CHECK.
    by_column_.assign(kColumnNumbers, nullptr);
    for (uint32_t k = 0; k < row.length && k < table.m_nFieldArraySize; ++k) {
      const uint8_t number = table.m_pFieldInfo[k].m_nFieldNo;
      // Column numbers start at 1: a cell in slot 0 whose column is number 3 goes to entry 2.
      // Entries without a cell stay null.
      if (number != 0) by_column_[number - 1u] = &cells[k];
    }
    slot.kind = RowKind::kCellPointers;
    slot.data = by_column_.data();
  } else {
    if (row.data == nullptr) return kBadArgument;
    slot.kind = RowKind::kStoredRecord;
    slot.length = static_cast<int32_t>(row.length);
    slot.data = row.data;
  }
  ConditionChecker& checker = prepared->checker;
  // A kept checker may have been set up under an earlier context, so the present one is put in for
  // each row.
  checker.evaluator.context = &context;
  checker.evaluator.scratch.Reset();
  uint8_t answer = kAnswerTrue;
  const int32_t code = checker.CheckCondition(nullptr, &slot, prepared->condition.root(), answer);
  checker.evaluator.current_row = nullptr;  // the row is the caller's
  if (code != kOk) return code;
  // The verdict was preset to true, so only the other two answers are written. It is still true
  // when an error is returned, so the code must be looked at first.
  if (answer == kAnswerFalse) *verdict = CheckVerdict::kFalse;
  else if (answer != kAnswerTrue) *verdict = CheckVerdict::kUnknown;
  return kOk;
}

}  // namespace trelun
