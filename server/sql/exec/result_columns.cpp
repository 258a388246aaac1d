#include "server/sql/exec/result_columns.h"

#include <initializer_list>

#include "server/system/mysql_login_part.h"

namespace trelun::mysql {
namespace {

constexpr uint32_t kUnboundedLength = 0x7FFFFFFF;
constexpr uint8_t kNoDecimals = 31;  // MySQL's "not fixed" decimals

enum class SetKind : uint8_t { kNumeric, kClient, kBinary };

struct TypeFields {
  ValueType value;
  SetKind set;
  uint32_t length;
  uint8_t type;
};

// Expression columns, by the type of the value.
constexpr TypeFields kExpressionFields[] = {
    {ValueType::Int, SetKind::kNumeric, 11, kTypeLong},
    {ValueType::Bigint, SetKind::kNumeric, 21, kTypeLongLong},
    {ValueType::Double, SetKind::kNumeric, 22, kTypeDouble},
    {ValueType::DateTime, SetKind::kNumeric, 19, kTypeDateTime},
    {ValueType::Char, SetKind::kClient, 0x7FFF, kTypeString},
    {ValueType::Blob, SetKind::kNumeric, kUnboundedLength, kTypeLongBlob},
    {ValueType::Time, SetKind::kNumeric, 9, kTypeTime},
    {ValueType::Date, SetKind::kNumeric, 10, kTypeDate},
    {ValueType::TinyInt, SetKind::kBinary, 4, kTypeTiny},
    {ValueType::SmallInt, SetKind::kBinary, 6, kTypeShort},
    {ValueType::Decimal, SetKind::kNumeric, 36, kTypeNewDecimal},
    {ValueType::Null, SetKind::kBinary, 0, kTypeNull},
    // A JSON result is described as a JSON column is: binary, of its own type.
    {ValueType::Json, SetKind::kBinary, kUnboundedLength, kTypeJson},
};

// Table columns without a stored MySQL definition, by their column type.
constexpr TypeFields kStoredFields[] = {
    {ValueType::Int, SetKind::kNumeric, 11, kTypeLong},
    {ValueType::Bigint, SetKind::kNumeric, 20, kTypeLongLong},
    {ValueType::Double, SetKind::kNumeric, 22, kTypeDouble},
    {ValueType::DateTime, SetKind::kNumeric, 19, kTypeDateTime},
    {ValueType::Blob, SetKind::kNumeric, kUnboundedLength, kTypeLongBlob},
    {ValueType::Time, SetKind::kNumeric, 9, kTypeTime},
    {ValueType::Date, SetKind::kNumeric, 10, kTypeDate},
    {ValueType::TinyInt, SetKind::kBinary, 4, kTypeTiny},
    {ValueType::SmallInt, SetKind::kBinary, 6, kTypeShort},
    // MySQL 5.7 describes a JSON column as a binary BLOB of its own type.
    {ValueType::Json, SetKind::kBinary, kUnboundedLength, kTypeJson},
};

// Text of every other type.
constexpr TypeFields kTextFields = {ValueType::Varchar, SetKind::kClient, kUnboundedLength, kTypeVarString};

template <size_t N>
const TypeFields& FieldsOf(const TypeFields (&table)[N], ValueType type) {
  for (const TypeFields& fields : table) {
    if (fields.value == type) return fields;
  }
  return kTextFields;
}

bool OneOf(ValueType type, std::initializer_list<ValueType> types) {
  for (ValueType t : types) {
    if (t == type) return true;
  }
  return false;
}

// The most bytes one character of the results' character set takes: utf8
// (33) three, the others four.
uint32_t CharacterBytes(const ResultSessionView& session) { return session.charset == 33 ? 3u : 4u; }

}  // namespace

void ExpressionFieldsFor(const ResultSessionView& session, ValueType type, ColumnDefinition* out) {
  const bool text = OneOf(type, {ValueType::Char, ValueType::Varchar, ValueType::Clob, ValueType::Json,
                                 ValueType::HexLiteral});
  const TypeFields& fields = FieldsOf(kExpressionFields, type);
  out->charset = fields.set == SetKind::kClient    ? session.charset
                 : fields.set == SetKind::kNumeric ? session.numeric_charset
                                                   : kCharsetBinary;
  out->length = fields.length;
  out->type = fields.type;
  // A NULL literal is the one expression MySQL describes as nullable, but
  // for JSON results, which are NULL where a path names nothing.
  out->flags = type == ValueType::Null                     ? kFlagBinary
               : type == ValueType::Json                   ? kFlagBlob | kFlagBinary
               : text || type == ValueType::Double ? kFlagNotNull
                                                   : kFlagNotNull | kFlagBinary;
  out->decimals = type == ValueType::Decimal ? 9
                  : OneOf(type, {ValueType::None, ValueType::Double, ValueType::Varchar, ValueType::Clob,
                                 ValueType::HexLiteral, ValueType::Json})
                      ? kNoDecimals
                      : 0;
}

void StoredColumnFieldsFor(const ResultSessionView& session, const StoredColumnShape& shape, bool field_list,
                           ColumnDefinition* out) {
  const ValueType type = shape.type;
  const TypeFields& fields = FieldsOf(kStoredFields, type);
  out->charset = fields.set == SetKind::kClient    ? session.charset
                 : fields.set == SetKind::kNumeric ? session.numeric_charset
                                                   : kCharsetBinary;
  out->length = fields.length;
  out->type = fields.type;
  if (type == ValueType::Char) {
    out->type = kTypeString;
    out->length = shape.length * CharacterBytes(session);
  } else if (type == ValueType::Enum || type == ValueType::Set) {
    out->charset = session.charset;
    out->type = kTypeString;
    out->length = shape.member_width * CharacterBytes(session);
  } else if (type == ValueType::Decimal) {
    out->charset = session.numeric_charset;
    out->type = kTypeNewDecimal;
    // Display width: the digits, the sign and the point when there is a scale.
    out->length = shape.length + (shape.scale > 0 ? 1u : 0u) + 1u;
  }
  const bool unfixed = OneOf(type, {ValueType::Double, ValueType::Varchar, ValueType::Clob});
  // Fractional seconds widen the display by the point and their digits;
  // clients read the digits to show from the decimals.
  const bool fraction = OneOf(type, {ValueType::DateTime, ValueType::Time}) && shape.scale > 0 && shape.scale <= 6;
  if (fraction) out->length += static_cast<uint32_t>(shape.scale) + 1u;
  const uint8_t scale =
      (type == ValueType::Decimal && shape.scale > 0) || fraction ? static_cast<uint8_t>(shape.scale) : 0;
  const uint16_t member_flag = type == ValueType::Enum ? kFlagEnum : type == ValueType::Set ? kFlagSet : 0;
  uint16_t unsigned_flag = shape.is_unsigned ? kFlagUnsigned : 0;
  if (shape.year) {
    // Four digits, zero-filled: the zero year shows as 0000.
    out->type = kTypeYear;
    out->length = 4;
    unsigned_flag = kFlagUnsigned | kFlagZerofill;
  }
  if (field_list) {
    out->flags = kFlagNoDefault | member_flag | unsigned_flag;
    if (!shape.nullable) out->flags |= kFlagNotNull;
    if (shape.primary_key) out->flags |= kFlagPrimaryKey;
    if (type == ValueType::Blob || type == ValueType::Json) out->flags |= kFlagBinary;
    out->decimals = unfixed ? kNoDecimals : scale;
    return;
  }
  out->flags = (shape.user_object ? kFlagNoDefault : 0) | member_flag | unsigned_flag;
  if (!shape.nullable) out->flags |= kFlagNotNull;
  if (shape.primary_key) out->flags |= kFlagPartOfKey | kFlagNotNull | kFlagPrimaryKey;
  if (type == ValueType::Blob) out->flags |= kFlagBlob;
  if (type == ValueType::Json) out->flags |= kFlagBlob | kFlagBinary;
  out->decimals = !shape.user_object ? 0 : unfixed && type != ValueType::Json ? kNoDecimals : scale;
}

ResultSessionView ResultSessionOf(const MySqlLoginPart& part) {
  ResultSessionView view;
  view.charset = part.result_charset;
  view.numeric_charset = part.connector_net != 0 ? part.charset : kCharsetBinary;
  view.capabilities = part.capabilities;
  return view;
}

}  // namespace trelun::mysql
