// Bind-time values of column assignments: a constant value expression of
// INSERT or UPDATE is computed once and stored in the column's own type, so
// that no row computes or converts it again. What cannot be computed now
// (columns, variables, parameters, sub-queries, calls whose value changes
// between calls), a NULL, and a value the column's type refuses are left as
// written: each row then computes them and reports what it meets. A value
// the column's type would cut unseen (a number beyond an integer column's
// range, a text for a number column) is computed once but converted, and
// checked, where it is stored.
#include <cstdint>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_text_check.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/storage/tablekinds/record_columns.h"

namespace trelun {

bool IsFoldedValue(ValueType type) {
  return type != ValueType::None && type != ValueType::Null && type != ValueType::NoRow &&
         type != ValueType::ForeignRow && type != kAggregatePlaceholder;
}

// Whether the folded value takes the column's type here without losing
// what the store would check: any value but a number for a date or time
// column (the store reads a number's digits), any value for another
// column that keeps no numbers; a number for DOUBLE and DECIMAL (whose
// precision the store checks); an integer for BIGINT; an integer within
// INT's range (and not negative for an unsigned column) for the columns
// held as INT.
bool FoldsWithoutLoss(const ValueCell& value, ValueType target, const TableFieldInfo* definition) {
  const bool integer = value.type == ValueType::Int || value.type == ValueType::Bigint;
  if (target == ValueType::Date || target == ValueType::DateTime || target == ValueType::Time) {
    return !integer && value.type != ValueType::Double && value.type != ValueType::Decimal;
  }
  if (!KeepsNumbers(target)) return true;
  switch (target) {
    case ValueType::Double:
    case ValueType::Decimal: return integer || value.type == ValueType::Double || value.type == ValueType::Decimal;
    case ValueType::Bigint: return integer;
    default: break;
  }
  if (!integer) return false;
  const bool unsigned_source = value.sign != 0;  // an unsigned BIGINT reads its 64 bits as unsigned
  const int64_t number = value.type == ValueType::Int ? int64_t{value.Int()} : value.Bigint();
  if (value.type == ValueType::Bigint && unsigned_source && number < 0) return false;
  const bool unsigned_column = definition != nullptr && definition->m_bUnsigned != 0;
  return number >= (unsigned_column ? 0 : INT32_MIN) && number <= INT32_MAX;
}

int32_t CExecutePlanManager::FoldAssignedValue(const ObjectInfo& table, uint32_t item) {
  BoundAssignment b{};
  if (!view_.Load(item, b)) return kBadArgument;
  ExprNodeRecord n{};
  if (!view_.Load(b.value, n)) return kInvalidExpression;
  // A lone literal is converted where it is stored, as cheaply as here.
  if (n.left_kind != kOperandIsCall && n.op == 0) return kOk;
  if (!IsFoldable(b.value, 0)) return kOk;
  ExprEvaluator evaluator;
  evaluator.arena = arena_;
  evaluator.folding = true;
  evaluator.table = &table;
  ValueCell value{};
  int32_t rc = evaluator.EvaluateExpression(b.value, value);
  if (rc == kOk && IsFoldedValue(value.type)) {
    const ObjectColumns columns = ColumnsOfObject(table);
    const ValueType target = ColumnTypeOf(columns, b.column);
    const TableFieldInfo* definition = ColumnDefinitionOf(columns, b.column);
    TakeTemporalAsNumber(target, value);
    // A value the column's type would cut (a number beyond an integer
    // column's range, a text for a number) is converted where it is
    // stored, as a lone literal is, so that it is refused or warned about
    // there.
    if (FoldsWithoutLoss(value, target, definition)) rc = EnsureType(value, evaluator.pool, target, definition);
    rc = rc == kOk ? StoreConstant(b.value, value) : kOk;
  } else {
    rc = kOk;
  }
  if (value.OwnsBuffer()) value.ReleaseBuffer();
  return rc;
}

int32_t CExecutePlanManager::FoldJsonValue(uint32_t item, bool whole_document) {
  BoundAssignment b{};
  if (!view_.Load(item, b)) return kBadArgument;
  if (!IsFoldable(b.value, 0)) return kOk;
  ExprEvaluator evaluator;
  evaluator.arena = arena_;
  evaluator.folding = true;
  ValueCell value{};
  if (evaluator.EvaluateExpression(b.value, value) != kOk || !IsFoldedValue(value.type)) {
    if (value.OwnsBuffer()) value.ReleaseBuffer();
    return kOk;
  }
  int32_t rc = kOk;
  switch (value.type) {
    case ValueType::Varchar:
    case ValueType::Blob:
    case ValueType::Json: {
      // The extra column's document is checked now, once (a text's length
      // may count its terminating NUL); a JSON column's value is parsed
      // where its stored form is made, which refuses it as MySQL does,
      // naming the column.
      const size_t size = value.Text() == nullptr ? 0 : strnlen(value.Text(), value.length);
      if (whole_document) {
        rc = size == 0 ? kInvalidJsonText : CheckJsonText(value.Text(), static_cast<int32_t>(size) - 1, true);
      }
      if (rc == kOk) rc = StoreConstant(b.value, value);
      break;
    }
    default:
      rc = whole_document ? kInvalidJsonText : kOk;
  }
  if (value.OwnsBuffer()) value.ReleaseBuffer();
  return rc;
}

}  // namespace trelun
