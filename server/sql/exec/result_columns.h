#pragma once
// The columns of a statement's result as the engine describes them, before
// and while rows are written: the fixed fields of each column definition
// (MySQL's column types and flags, the character set the session reads
// results in), for an expression column by its value type and for a table
// column by what the column is. The protocol writes these fields out; the
// engine fills them, so both see the same definitions. The names keep the
// mysql namespace: they are the MySQL result's own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {
struct MySqlLoginPart;
}  // namespace trelun

namespace trelun::mysql {

// MySQL column types: those the definitions use, and those clients send
// as parameter types.
enum MySqlColumnType : uint8_t {
  kTypeDecimal = 0,  // sent by clients as a parameter type; definitions use kTypeNewDecimal
  kTypeTiny = 1,
  kTypeShort = 2,
  kTypeLong = 3,
  kTypeFloat = 4,
  kTypeDouble = 5,
  kTypeNull = 6,
  kTypeTimestamp = 7,
  kTypeLongLong = 8,
  kTypeInt24 = 9,
  kTypeDate = 10,
  kTypeTime = 11,
  kTypeDateTime = 12,
  kTypeYear = 13,
  kTypeVarchar = 15,
  kTypeBit = 16,
  kTypeJson = 245,
  kTypeNewDecimal = 246,
  kTypeEnum = 247,
  kTypeSet = 248,
  kTypeTinyBlob = 249,
  kTypeMediumBlob = 250,
  kTypeLongBlob = 251,
  kTypeBlob = 252,
  kTypeVarString = 253,
  kTypeString = 254,
  kTypeGeometry = 255,
};
inline constexpr uint16_t kFlagNotNull = 0x0001;
inline constexpr uint16_t kFlagPrimaryKey = 0x0002;
inline constexpr uint16_t kFlagBlob = 0x0010;
inline constexpr uint16_t kFlagUnsigned = 0x0020;
inline constexpr uint16_t kFlagZerofill = 0x0040;
inline constexpr uint16_t kFlagBinary = 0x0080;
inline constexpr uint16_t kFlagEnum = 0x0100;
inline constexpr uint16_t kFlagSet = 0x0800;
inline constexpr uint16_t kFlagNoDefault = 0x1000;
inline constexpr uint16_t kFlagPartOfKey = 0x4000;
inline constexpr uint8_t kCharsetBinary = 63;

// One column-definition packet's fields.
struct ColumnDefinition {
  std::string_view schema;
  std::string_view table;
  std::string_view org_table;
  std::string_view name;
  std::string_view org_name;
  uint16_t charset = kCharsetBinary;
  uint32_t length = 0;
  uint8_t type = kTypeVarString;
  uint16_t flags = 0;
  uint8_t decimals = 0;
};

// What a table column is, for the definitions of columns that have no
// stored MySQL definition.
struct StoredColumnShape {
  ValueType type = ValueType::Varchar;
  uint8_t length = 0;  // CHAR length or DECIMAL precision
  int8_t scale = 0;    // DECIMAL scale
  bool nullable = true;
  bool primary_key = false;
  bool user_object = true;  // object id 100 or above
  uint32_t member_width = 0;  // ENUM and SET: characters of the longest value (MemberTextWidth)
  bool is_unsigned = false;  // an UNSIGNED integer column
  bool year = false;         // a YEAR column (its values held as SMALLINT)
};

// The session facts the writers read.
struct ResultSessionView {
  uint8_t charset = 33;               // results' character set
  uint8_t numeric_charset = kCharsetBinary;  // of numbers and dates (63, or the client's for Connector/NET)
  uint32_t capabilities = 0;
};

// The fixed fields of a table column for a session's results (select
// list: field_list false; COM_FIELD_LIST: true).
void StoredColumnFieldsFor(const ResultSessionView& session, const StoredColumnShape& shape, bool field_list,
                           ColumnDefinition* out);

// The session facts of a login (its result character set, as the login
// left it; a session's SET of character_set_results goes on top).
ResultSessionView ResultSessionOf(const MySqlLoginPart& part);

// The fixed fields of an expression column of this value type, for a
// session's results.
void ExpressionFieldsFor(const ResultSessionView& session, ValueType type, ColumnDefinition* out);

// One visible column of a result.
struct ResultColumn {
  // Names; for a table column (expression false) the fixed fields too.
  ColumnDefinition definition;
  // The type of the column's expression before any row is seen.
  ValueType static_type = ValueType::None;
  bool expression = true;
};

// A result column as binding sees it, before any row exists.
struct DescribedColumn {
  std::string name;
  ValueType type = ValueType::None;
  // A stored column alone: its definition as the rows' result gives it,
  // the names behind it owned here (null: an expression).
  std::optional<ColumnDefinition> stored;
  std::string table;
  std::string org_name;
};

}  // namespace trelun::mysql
