#include "server/sql/statement_rows/row_rules.h"

#include <cstdio>
#include <cstring>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/locks/lock_pair.h"
#include "core/values/cell/value_cell.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// MySQL's number of the warning a missing value without a default raises.
constexpr uint16_t kNoDefaultNumber = 1364;
// And of the warning a NULL given to a NOT NULL column raises.
constexpr uint16_t kCannotBeNullNumber = 1048;

bool Strict(uint32_t mode) { return (mode & (sql_mode::kStrictTransTables | sql_mode::kStrictAllTables)) != 0; }

bool HasDefault(const ObjectInfo& table, uint32_t slot) {
  const TableSchema* schema = table.m_pTableSchema;
  if (schema == nullptr || schema->m_pTableFieldInfo == nullptr || slot >= table.m_nFieldArraySize) return false;
  return schema->m_pTableFieldInfo[slot].m_bHasDefault != 0;
}

// A NOT NULL ENUM left out without a default takes its first member, in
// every mode, as MySQL gives it.
bool TakesFirstMember(const FieldInfo& field) { return field.m_nValueType == static_cast<uint8_t>(ValueType::Enum); }

void NameInMessage(CExecuteContext& context, const char* name, size_t size) {
  if (context.message_text == nullptr || context.message_size == 0) return;
  std::snprintf(context.message_text, context.message_size, "%.*s", static_cast<int>(size), name);
}

}  // namespace

int32_t CheckNotNullColumns(CExecuteContext& context, const ObjectInfo& table, const SlotValue* slots,
                            uint32_t slot_count, bool insert, const RowRuleSettings& settings) {
  if (settings.trusted_forward || table.m_pFieldInfo == nullptr) return kOk;
  const uint32_t columns = table.m_nFieldArraySize < slot_count ? table.m_nFieldArraySize : slot_count;
  for (uint32_t slot = 0; slot < columns; ++slot) {
    const FieldInfo& field = table.m_pFieldInfo[slot];
    if (field.m_nFieldNo == 0 || field.m_bNullable != 0 || field.m_bExpression != 0) continue;
    const bool counter_column = insert && field.m_nFieldNo == table.m_nAutoIncrementField;
    int32_t refusal = kOk;
    if (slots[slot] == SlotValue::kNull && !counter_column) {
      if (insert && settings.ignore_errors) continue;  // the collector gives it its implicit default
      // An UPDATE outside strict mode (or IGNORE) gives it the implicit
      // default with a warning when the row is built.
      if (!insert && !Strict(settings.sql_mode)) continue;
      if (insert && settings.nulls_take_default) {
        RaiseCondition(ConditionLevel::kWarning, kCannotBeNullNumber, "Column '%.*s' cannot be null",
                       static_cast<int>(strnlen(field.m_sFieldName, sizeof field.m_sFieldName)), field.m_sFieldName);
        continue;
      }
      refusal = kInsertNotNullFieldIsNull;
    } else if (slots[slot] == SlotValue::kMissing && insert && !counter_column && !HasDefault(table, slot) &&
               !TakesFirstMember(field)) {
      if (!Strict(settings.sql_mode)) {
        // The collector gives it its type's implicit default.
        context.note_code = kFieldHasNoDefault;
        RaiseCondition(ConditionLevel::kWarning, kNoDefaultNumber, "Field '%.*s' doesn't have a default value",
                       static_cast<int>(strnlen(field.m_sFieldName, sizeof field.m_sFieldName)), field.m_sFieldName);
        continue;
      }
      refusal = kFieldHasNoDefault;
    }
    if (refusal != kOk) {
      NameInMessage(context, field.m_sFieldName, sizeof field.m_sFieldName);
      return refusal;
    }
  }
  return kOk;
}

bool TakesImplicitDefault(const ObjectInfo& table, uint32_t slot, SlotValue given, const RowRuleSettings& settings) {
  if (settings.trusted_forward || table.m_pFieldInfo == nullptr || slot >= table.m_nFieldArraySize) return false;
  const FieldInfo& field = table.m_pFieldInfo[slot];
  if (field.m_nFieldNo == 0 || field.m_bNullable != 0 || field.m_bExpression != 0 ||
      field.m_nFieldNo == table.m_nAutoIncrementField) {
    return false;
  }
  if (given == SlotValue::kNull) return settings.ignore_errors || settings.nulls_take_default;
  return given == SlotValue::kMissing && !HasDefault(table, slot) &&
         (!Strict(settings.sql_mode) || TakesFirstMember(field));
}

int32_t CheckTableConstraints(CExecuteContext& context, const ObjectInfo& table, const RowSource& row,
                              ICheckEvaluator* evaluator, const RowRuleSettings& settings) {
  if (settings.trusted_forward || table.m_pChecks == nullptr) return kOk;
  if (evaluator == nullptr) return kNullArgument;
  for (const CheckConstraintInfo* check = table.m_pChecks; check != nullptr; check = check->m_pNext) {
    CheckVerdict verdict = CheckVerdict::kTrue;
    if (const int32_t code = evaluator->Evaluate(context, *check, row, &verdict); code != kOk) return code;
    if (verdict == CheckVerdict::kFalse) {
      NameInMessage(context, check->m_sCheckName, sizeof check->m_sCheckName);
      return kCheckConstraintViolated;
    }
  }
  return kOk;
}

AutoIncrementRun::AutoIncrementRun(ObjectInfo& table, const AutoIncrementSettings& settings,
                                   const RowRuleSettings& rules, uint64_t supplied_next)
    : m_table(table),
      m_settings(settings),
      m_keepZero((rules.sql_mode & sql_mode::kNoAutoValueOnZero) != 0),
      m_supplied(rules.trusted_forward ? supplied_next : 0) {
  EnterLockPair(m_table.m_lock);
}

AutoIncrementRun::~AutoIncrementRun() { LeaveLockPair(m_table.m_lock); }

int32_t AutoIncrementRun::Assign(SlotValue given, uint64_t value, uint64_t* stored) {
  const bool generate = given != SlotValue::kValue || (value == 0 && !m_keepZero);
  if (!generate) {
    if (value != 0) RaiseAutoIncrement(m_table, value, m_settings);
    *stored = value;
    NoteAssigned(value);
    return kOk;
  }
  uint64_t next = 0;
  if (m_supplied != 0) {
    // A forwarded row's value was generated at its origin: take it and keep
    // this counter past it.
    next = m_supplied;
    m_supplied = 0;
    RaiseAutoIncrement(m_table, next, m_settings);
  } else {
    next = NextAutoIncrement(m_table, m_settings);
  }
  if (next == kAutoIncrementExhausted || next == 0) return kAutoIncrementInvalid;
  if (!m_generated) {
    m_generated = true;
    m_firstGenerated = next;
  }
  *stored = next;
  NoteAssigned(next);
  return kOk;
}

void AutoIncrementRun::NoteAssigned(uint64_t value) {
  m_highestAssigned = m_assigned ? HigherAutoIncrementValue(m_table, m_highestAssigned, value) : value;
  m_assigned = true;
  m_lastAssigned = value;
}

}  // namespace trelun
