// Bind-time values of column assignments: a constant value expression of
// INSERT or UPDATE is computed once and stored in the column's own type, so
// that no row computes or converts it again. What cannot be computed now
// (columns, variables, parameters, sub-queries, calls whose value changes
// between calls), a NULL, and a value the column's type refuses are left as
// written: each row then computes them and reports what it meets.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_text_check.h"
#include "core/values/conversions/value_conversions.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/exec/expr_evaluator.h"
#include "server/storage/tablekinds/record_columns.h"

namespace trelun {

bool IsFoldedValue(ValueType type) {
  return type != ValueType::None && type != ValueType::Null && type != ValueType::NoRow &&
         type != ValueType::ForeignRow && type != kAggregatePlaceholder;
}

namespace {

// A number that may have a fraction, bound for a column of whole numbers:
// the row's write rounds it as MySQL does, where a conversion here would
// cut the fraction off.
bool RoundedWhereStored(const ValueCell& value, ValueType column) {
  const bool whole = column == ValueType::TinyInt || column == ValueType::SmallInt || column == ValueType::Int ||
                     column == ValueType::Bigint;
  return whole && (value.type == ValueType::Decimal || value.type == ValueType::Double ||
                   value.type == ValueType::Varchar);
}

}  // namespace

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
  const ObjectColumns columns = ColumnsOfObject(table);
  if (rc == kOk && IsFoldedValue(value.type) && !RoundedWhereStored(value, ColumnTypeOf(columns, b.column))) {
    rc = EnsureType(value, evaluator.pool, ColumnTypeOf(columns, b.column), ColumnDefinitionOf(columns, b.column));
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
