// A column's DEFAULT must be a value the column can hold. As in MySQL,
// CREATE TABLE (and so every ALTER TABLE, which makes the table again) is
// refused with 1067 "Invalid default value for 'c'" when the value is no
// number a numeric column takes whole, lies outside its range, is longer
// than its length, is no member of an ENUM or SET, is no date, or holds a
// character the column's set lacks, whatever the session's sql_mode: the
// value is fitted to the column as a strict INSERT fits it, so no row ever
// takes a default its column would refuse from a client.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog_base/column_types.h"
#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/dates/zero_date.h"
#include "core/session/ddl_records.h"
#include "core/text/sql_mode.h"
#include "server/catalog/load/table_columns.h"
#include "server/catalog/load/table_record.h"
#include "server/catalog/schema/column_codec.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/storage/tablekinds/record_builder.h"

namespace trelun {
namespace {

// One column as the catalogue will describe it, alone in a table of one
// column, with its ENUM or SET members.
class LoneColumn {
 public:
  explicit LoneColumn(const ColumnDefinition& column) {
    TableColumnEntry entry = MakeColumnEntry(column);
    entry.column_no = 1;
    entry.position = 1;
    FillColumnDefinition(entry, &definition_);
    MakeFieldInfo(definition_, &field_);
  }
  LoneColumn(const LoneColumn&) = delete;
  LoneColumn& operator=(const LoneColumn&) = delete;

  // The members of the list at `list` (EnumValueListHead): false when a
  // part of it lies outside the statement.
  bool TakeMembers(const DocumentView& view, uint32_t list) {
    EnumValueListHead head{};
    if (!view.Load(list, head) || head.count < 1) return false;
    texts_.assign(1, std::string());
    for (int32_t m = 1; m < head.count; ++m) {
      EnumValuePair pair{};
      const uint32_t at = list + uint32_t{sizeof head} + static_cast<uint32_t>(m - 1) * uint32_t{sizeof pair};
      if (!view.Load(at, pair)) return false;
      const int32_t length = pair.length > 0 ? pair.length - 1 : 0;
      const uint8_t* text = length > 0 ? view.At(pair.text, static_cast<uint32_t>(length)) : nullptr;
      if (length > 0 && text == nullptr) return false;
      texts_.emplace_back(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    }
    names_.clear();
    for (std::string& text : texts_) names_.push_back(text.data());
    definition_.m_nEnumCount = head.count;
    definition_.m_pEnumNames = names_.data();
    return true;
  }

  ValueType type() const { return static_cast<ValueType>(field_.m_nValueType); }
  ObjectColumns columns() const { return ObjectColumns{1, &field_, &definition_}; }

 private:
  TableFieldInfo definition_{};
  FieldInfo field_{};
  std::vector<std::string> texts_;
  std::vector<char*> names_;
};

// The zero date, as a text of zeros ('0000-00-00 00:00:00'), the number 0
// or a zero date value, which only NO_ZERO_DATE keeps out of a DATE or
// DATETIME column.
bool IsZeroDate(ValueType column_type, const ValueCell& cell) {
  if (column_type != ValueType::Date && column_type != ValueType::DateTime) return false;
  switch (cell.type) {
    case ValueType::Int: return cell.Int() == 0;
    case ValueType::Bigint: return cell.Bigint() == 0;
    case ValueType::Varchar: return IsZeroDateText(std::string_view(cell.Text(), cell.length));
    case ValueType::Date: case ValueType::DateTime: return HoldsZeroDate(cell);
    default: return false;
  }
}

bool HasMembers(const ColumnDefinition& column) {
  return column.generated == 0 && column.values != 0 &&
         (column.type_code == kMySqlTypeEnum || column.type_code == kMySqlTypeSet);
}

}  // namespace

int32_t CExecutePlanManager::CheckColumnDefaults(uint32_t record) {
  CreateTableRecord table{};
  if (!view_.Load(record, table)) return kBadArgument;
  for (uint32_t at = table.first_column, n = 0; at != 0; ++n) {
    ColumnDefinition column{};
    if (n >= kMaxChainLength || !view_.Load(at, column)) return kNullArgument;
    if (int32_t rc = CheckColumnDefault(column); rc != kOk) return rc;
    at = column.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::CheckColumnDefault(const ColumnDefinition& column) {
  if (column.has_default == 0 || column.default_value == 0 || column.generated != 0) return kOk;
  DefaultValueRecord value{};
  if (!view_.Load(column.default_value, value)) return kNullArgument;
  // DEFAULT NULL, or an ON UPDATE alone: nothing to fit.
  if (value.text == 0 || value.area_size <= 0) return kOk;
  const uint32_t size = static_cast<uint32_t>(value.area_size);
  uint8_t* area = view_.At(column.default_value + uint32_t{sizeof value}, size);
  if (area == nullptr) return kNullArgument;
  LoneColumn lone(column);
  if (HasMembers(column) && !lone.TakeMembers(view_, column.values)) return kNullArgument;

  ExprEvaluator evaluator;
  evaluator.context = context_;
  evaluator.stored = ExprBytes{area, size};
  ValueCell cell{};
  int32_t rc = evaluator.EvaluateExpression(value.root, cell);
  if (rc == kOk && IsZeroDate(lone.type(), cell)) {
    rc = (context_->sql_mode & sql_mode::kNoZeroDate) != 0 ? kInvalidDefaultValue : kOk;
    if (cell.OwnsBuffer()) cell.ReleaseBuffer();
    return rc == kOk ? kOk : RefuseDefault(column);
  }
  // Fitted as it comes, as a row's value is: the fit converts it.
  if (rc == kOk) {
    char refusal[kConditionMessageBytes] = {};
    RecordBuildContext fit;
    fit.columns = lone.columns();
    fit.pool = evaluator.pool;
    fit.strict = true;
    fit.message_text = refusal;
    fit.message_size = sizeof refusal;
    rc = FitValueToSlot(fit, 0, cell);
  }
  if (cell.OwnsBuffer()) cell.ReleaseBuffer();
  if (rc == kOk || rc == kOutOfMemory) return rc;
  return RefuseDefault(column);
}

int32_t CExecutePlanManager::RefuseDefault(const ColumnDefinition& column) {
  char name[kColumnNameField] = {};
  std::memcpy(name, column.name, sizeof name - 1);
  return Refuse(kInvalidDefaultValue, "%s", name);
}

}  // namespace trelun
