// A column's DEFAULT must be a value the column can hold. As in MySQL,
// CREATE TABLE (and so every ALTER TABLE, which makes the table again) is
// refused with 1067 "Invalid default value for 'c'" when the value is no
// number a numeric column takes whole, lies outside its range, is longer
// than its length, is no member of an ENUM or SET, is no date, or holds a
// character the column's set lacks, whatever the session's sql_mode: the
// value is fitted to the column as a strict INSERT fits it, so no row ever
// takes a default its column would refuse from a client.
#include <strings.h>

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
#include "core/values/conversions/value_text_form.h"
#include "server/catalog/load/table_columns.h"
#include "server/catalog/load/table_record.h"
#include "server/catalog/schema/column_codec.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/storage/records/record_builder.h"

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

// Whether a DEFAULT was written as a literal (a number, a quoted text,
// TRUE or FALSE), not as an expression such as CURRENT_TIMESTAMP.
bool IsLiteralDefault(std::string_view written) {
  if (written.empty()) return false;
  const char first = written.front();
  if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.' || first == '\'' ||
      first == '"') {
    return true;
  }
  return strcasecmp(std::string(written).c_str(), "TRUE") == 0 || strcasecmp(std::string(written).c_str(), "FALSE") == 0;
}

// A DECIMAL's text with the column's `scale` digits after the point.
std::string WithScale(std::string text, int8_t scale) {
  if (scale <= 0) return text;
  size_t point = text.find('.');
  if (point == std::string::npos) {
    point = text.size();
    text += '.';
  }
  const size_t digits = text.size() - point - 1;
  if (digits < static_cast<size_t>(scale)) text.append(static_cast<size_t>(scale) - digits, '0');
  return text;
}

// The text a default shows once its column holds it, as MySQL shows the
// stored value: a number of a numeric column in its column's form (1,
// 1.50), a date or time quoted in full ('2024-01-01 00:00:00'). False for
// any other column (texts, members and bits show as written).
bool StoredDefaultText(const ColumnDefinition& column, const ValueCell& fitted, std::string& text) {
  char buffer[kValueTextSize];
  const int length = WriteValueText(fitted, buffer);
  if (length < 0) return false;
  const std::string written(buffer, static_cast<size_t>(length));
  switch (column.type_code) {
    case 1: case 2: case 3: case 8: case 9: case 13:  // the integers and YEAR
      if (fitted.type != ValueType::Int && fitted.type != ValueType::Bigint) return false;
      text = written;
      return true;
    case 0: case 246:  // DECIMAL
      if (fitted.type != ValueType::Decimal) return false;
      text = WithScale(written, column.scale);
      return true;
    case 7: case 10: case 11: case 12:  // TIMESTAMP, DATE, TIME, DATETIME
      if (fitted.type != ValueType::Date && fitted.type != ValueType::DateTime && fitted.type != ValueType::Time) {
        return false;
      }
      text = "'" + written + "'";
      return true;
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
  if (rc == kOk) rc = ShowStoredDefault(column, cell);
  if (cell.OwnsBuffer()) cell.ReleaseBuffer();
  if (rc == kOk || rc == kOutOfMemory) return rc;
  return RefuseDefault(column);
}

// A literal default's text becomes the text of the value its column keeps.
int32_t CExecutePlanManager::ShowStoredDefault(const ColumnDefinition& column, const ValueCell& fitted) {
  // Fractional seconds have no place in the text form: such a default
  // shows as written.
  const bool temporal = fitted.type == ValueType::Date || fitted.type == ValueType::DateTime ||
                        fitted.type == ValueType::Time;
  if (temporal && column.scale > 0) return kOk;
  const uint32_t default_value = column.default_value;
  DefaultValueRecord value{};
  if (!view_.Load(default_value, value)) return kNullArgument;
  const char* written = value.text_size > 0 ? view_.Text(value.text, static_cast<uint32_t>(value.text_size)) : nullptr;
  std::string shown;
  if (written == nullptr || !IsLiteralDefault(written) || !StoredDefaultText(column, fitted, shown) || shown == written) {
    return kOk;
  }
  uint32_t text = 0;
  if (int32_t rc = view_.AppendText(shown.c_str(), static_cast<uint32_t>(shown.size() + 1), text); rc != kOk) return rc;
  value.text = text;
  value.text_size = static_cast<int32_t>(shown.size() + 1);
  (void)view_.Store(default_value, value);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::RefuseDefault(const ColumnDefinition& column) {
  char name[kColumnNameField] = {};
  std::memcpy(name, column.name, sizeof name - 1);
  return Refuse(kInvalidDefaultValue, "%s", name);
}

}  // namespace trelun
