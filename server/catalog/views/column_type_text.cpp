#include "server/catalog/views/column_type_text.h"

#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {
namespace {

// MySQL column type codes.
enum MySqlType : uint8_t {
  kDecimal = 0,
  kTiny = 1,
  kShort = 2,
  kLong = 3,
  kFloat = 4,
  kDouble = 5,
  kTimestamp = 7,
  kLongLong = 8,
  kInt24 = 9,
  kDate = 10,
  kTime = 11,
  kDateTime = 12,
  kYear = 13,
  kNewDate = 14,
  kVarchar = 15,
  kBit = 16,
  kTimestamp2 = 17,
  kDateTime2 = 18,
  kTime2 = 19,
  kJson = 245,
  kNewDecimal = 246,
  kEnum = 247,
  kSet = 248,
  kTinyBlob = 249,
  kMediumBlob = 250,
  kLongBlob = 251,
  kBlob = 252,
  kVarString = 253,
  kString = 254,
  kGeometry = 255,
};

// How the column type follows the data type word.
enum class Suffix : uint8_t {
  kNone,       // the word alone
  kLength,     // "(p)"
  kFraction,   // "(s)" when s > 0
  kPrecision,  // "(p,s)" unless the length byte says the precision is open
  kMembers,    // "('a','b')"
};

struct TypeForm {
  uint8_t code;
  const char* word;
  const char* binary_word;  // the word of its byte-string kin (BINARY, VARBINARY, the blobs), else null
  Suffix suffix;
  bool numeric;             // takes UNSIGNED and ZEROFILL
};

constexpr TypeForm kTypeForms[] = {
    {kDecimal, "decimal", nullptr, Suffix::kPrecision, true},
    {kNewDecimal, "decimal", nullptr, Suffix::kPrecision, true},
    {kTiny, "tinyint", nullptr, Suffix::kLength, true},
    {kShort, "smallint", nullptr, Suffix::kLength, true},
    {kLong, "int", nullptr, Suffix::kLength, true},
    {kFloat, "float", nullptr, Suffix::kNone, true},
    {kDouble, "double", nullptr, Suffix::kNone, true},
    {kTimestamp, "timestamp", nullptr, Suffix::kFraction, false},
    {kTimestamp2, "timestamp", nullptr, Suffix::kFraction, false},
    {kLongLong, "bigint", nullptr, Suffix::kLength, true},
    {kInt24, "mediumint", nullptr, Suffix::kLength, true},
    {kDate, "date", nullptr, Suffix::kNone, false},
    {kNewDate, "date", nullptr, Suffix::kNone, false},
    {kTime, "time", nullptr, Suffix::kNone, false},
    {kTime2, "time", nullptr, Suffix::kNone, false},
    {kDateTime, "datetime", nullptr, Suffix::kFraction, false},
    {kDateTime2, "datetime", nullptr, Suffix::kFraction, false},
    {kYear, "year", nullptr, Suffix::kLength, false},
    {kVarchar, "varchar", "varbinary", Suffix::kLength, false},
    {kVarString, "varchar", "varbinary", Suffix::kLength, false},
    {kBit, "bit", nullptr, Suffix::kLength, false},
    {kJson, "json", nullptr, Suffix::kNone, false},
    {kEnum, "enum", nullptr, Suffix::kMembers, false},
    {kSet, "set", nullptr, Suffix::kMembers, false},
    {kTinyBlob, "tinytext", "tinyblob", Suffix::kNone, false},
    {kMediumBlob, "mediumtext", "mediumblob", Suffix::kNone, false},
    {kLongBlob, "longtext", "longblob", Suffix::kNone, false},
    {kBlob, "text", "blob", Suffix::kNone, false},
    {kString, "char", "binary", Suffix::kLength, false},
    {kGeometry, "geometry", nullptr, Suffix::kNone, false},
};

const TypeForm* FindTypeForm(uint8_t code) {
  for (const TypeForm& form : kTypeForms) {
    if (form.code == code) return &form;
  }
  return nullptr;
}

const char* WordOf(const TypeForm& form, const TableFieldInfo& definition) {
  return form.binary_word != nullptr && definition.m_bBinary != 0 ? form.binary_word : form.word;
}

// A DECIMAL whose length byte is 255 was declared without a precision.
constexpr uint8_t kOpenPrecision = 255;

void AppendMembers(const TableFieldInfo& definition, ViewTextBuilder& text) {
  text.Append("(");
  for (int32_t m = 1; m < definition.m_nEnumCount; ++m) {
    if (m > 1) text.Append(",");
    const char* member = definition.m_pEnumNames != nullptr ? definition.m_pEnumNames[m] : nullptr;
    text.AppendQuoted(member != nullptr ? member : "");
  }
  text.Append(")");
}

ColumnFigure Figure(int64_t value) { return {true, value}; }

// Columns without a stored definition, by value type.
struct ValueTypeForm {
  ValueType type;
  const char* word;
  const char* column_type;  // null: the word with the field's own figures
  ColumnFigures figures;
};

constexpr ColumnFigure kNoFigure{};
const ValueTypeForm kValueTypeForms[] = {
    {ValueType::Int, "int", "int(11)", {kNoFigure, Figure(10), Figure(0), kNoFigure}},
    {ValueType::Bigint, "bigint", "bigint(20)", {kNoFigure, Figure(19), Figure(0), kNoFigure}},
    {ValueType::Double, "double", "double", {kNoFigure, Figure(22), kNoFigure, kNoFigure}},
    {ValueType::DateTime, "datetime", "datetime", {kNoFigure, kNoFigure, kNoFigure, Figure(0)}},
    {ValueType::Char, "char", nullptr, {}},
    {ValueType::Varchar, "varchar", "varchar(4096)", {Figure(4096), kNoFigure, kNoFigure, kNoFigure}},
    {ValueType::Clob, "text", "text", {Figure(2147483647), kNoFigure, kNoFigure, kNoFigure}},
    {ValueType::Blob, "blob", "blob", {Figure(2147483647), kNoFigure, kNoFigure, kNoFigure}},
    {ValueType::Time, "time", "time", {}},
    {ValueType::Date, "date", "date", {}},
    {ValueType::Json, "json", "json", {Figure(4096), kNoFigure, kNoFigure, kNoFigure}},
    {ValueType::TinyInt, "tinyint", "tinyint(4)", {kNoFigure, Figure(3), Figure(0), kNoFigure}},
    {ValueType::SmallInt, "smallint", "smallint(6)", {kNoFigure, Figure(5), Figure(0), kNoFigure}},
    {ValueType::Decimal, "decimal", nullptr, {}},
};

const ValueTypeForm* FindValueTypeForm(uint8_t type) {
  for (const ValueTypeForm& form : kValueTypeForms) {
    if (static_cast<uint8_t>(form.type) == type) return &form;
  }
  return nullptr;
}

}  // namespace

const char* ColumnDataType(const TableFieldInfo& definition) {
  const TypeForm* form = FindTypeForm(definition.m_nMySQLType);
  return form != nullptr ? WordOf(*form, definition) : nullptr;
}

const char* ColumnDataType(const FieldInfo& field) {
  const ValueTypeForm* form = FindValueTypeForm(field.m_nValueType);
  return form != nullptr ? form->word : nullptr;
}

bool AppendColumnType(const TableFieldInfo& definition, const FieldInfo& field, ViewTextBuilder& text) {
  const TypeForm* form = FindTypeForm(definition.m_nMySQLType);
  if (form == nullptr) return false;
  text.Append(WordOf(*form, definition));
  switch (form->suffix) {
    case Suffix::kNone: break;
    case Suffix::kLength:
      text.Append("(");
      text.AppendNumber(definition.m_nLength);
      text.Append(")");
      break;
    case Suffix::kFraction:
      if (definition.m_nScale > 0) {
        text.Append("(");
        text.AppendNumber(definition.m_nScale);
        text.Append(")");
      }
      break;
    case Suffix::kPrecision:
      if (field.m_nLength != kOpenPrecision) {
        text.Append("(");
        text.AppendNumber(definition.m_nLength);
        text.Append(",");
        text.AppendNumber(definition.m_nScale);
        text.Append(")");
      }
      break;
    case Suffix::kMembers: AppendMembers(definition, text); break;
  }
  if (form->numeric && definition.m_bUnsigned != 0) text.Append(" unsigned");
  if (form->numeric && definition.m_bZerofill != 0) text.Append(" zerofill");
  return true;
}

bool IsTimestampColumn(const TableFieldInfo& definition) {
  return definition.m_nMySQLType == kTimestamp || definition.m_nMySQLType == kTimestamp2;
}

bool AppendColumnType(const FieldInfo& field, ViewTextBuilder& text) {
  const ValueTypeForm* form = FindValueTypeForm(field.m_nValueType);
  if (form == nullptr) return false;
  if (form->column_type != nullptr) {
    text.Append(form->column_type);
    return true;
  }
  text.Append(form->word);
  if (form->type == ValueType::Decimal && field.m_nLength == kOpenPrecision) return true;
  text.Append("(");
  text.AppendNumber(field.m_nLength);
  if (form->type == ValueType::Decimal) {
    text.Append(",");
    text.AppendNumber(static_cast<int8_t>(field.m_nScale));
  }
  text.Append(")");
  return true;
}

ColumnFigures GetColumnFigures(const TableFieldInfo& definition, const FieldInfo& field) {
  const int64_t p = definition.m_nLength;
  const int64_t s = definition.m_nScale;
  ColumnFigures f;
  switch (definition.m_nMySQLType) {
    case kDecimal:
    case kNewDecimal:
      f.numeric_precision = Figure(field.m_nLength == kOpenPrecision ? 10 : p);
      f.numeric_scale = Figure(field.m_nLength == kOpenPrecision ? 0 : s);
      break;
    case kTiny: f = {kNoFigure, Figure(3), Figure(0), kNoFigure}; break;
    case kShort: f = {kNoFigure, Figure(5), Figure(0), kNoFigure}; break;
    case kLong: f = {kNoFigure, Figure(10), Figure(0), kNoFigure}; break;
    case kInt24: f = {kNoFigure, Figure(7), Figure(0), kNoFigure}; break;
    case kLongLong: f = {kNoFigure, Figure(definition.m_bUnsigned != 0 ? 20 : 19), Figure(0), kNoFigure}; break;
    case kBit: f = {kNoFigure, Figure(p), kNoFigure, kNoFigure}; break;
    case kFloat: f.numeric_precision = Figure(12); break;
    case kDouble: f.numeric_precision = Figure(22); break;
    case kTimestamp:
    case kTimestamp2:
    case kDateTime:
    case kDateTime2:
    case kTime:
    case kTime2: f.datetime_precision = Figure(s); break;
    case kVarchar:
    case kVarString:
    case kString: f.character_length = Figure(p); break;
    case kTinyBlob: f.character_length = Figure(255); break;
    case kBlob: f.character_length = Figure(65535); break;
    case kMediumBlob: f.character_length = Figure(16777215); break;
    case kLongBlob: f.character_length = Figure(4294967295LL); break;
    default: break;
  }
  return f;
}

ColumnFigures GetColumnFigures(const FieldInfo& field) {
  const ValueTypeForm* form = FindValueTypeForm(field.m_nValueType);
  if (form == nullptr) return {};
  if (form->type == ValueType::Char) return {Figure(field.m_nLength), kNoFigure, kNoFigure, kNoFigure};
  if (form->type == ValueType::Decimal) {
    if (field.m_nLength == kOpenPrecision) return {kNoFigure, Figure(10), Figure(0), kNoFigure};
    return {kNoFigure, Figure(field.m_nLength), Figure(static_cast<int8_t>(field.m_nScale)), kNoFigure};
  }
  return form->figures;
}

bool IsCharacterColumn(const TableFieldInfo& definition) {
  const uint8_t code = definition.m_nMySQLType;
  return code == kVarchar || code == kVarString || code == kString;
}

}  // namespace trelun
