#pragma once
// CProtocolBson: the result metadata and text values of the MySQL text
// protocol, written as packets into a ResultPacketBuffer. Column
// definitions (protocol 4.1 form) for select-list entries and table
// columns, and the text form of every value type, in the session's
// character set.
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/values/cell/value_cell.h"
#include "server/protocol/mysql/client_text.h"
#include "server/protocol/mysql/result_packet_buffer.h"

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

class CProtocolBson {
 public:
  // Names longer than this are cut (at a character boundary).
  static constexpr size_t kMaxNameBytes = 255;
  // Values longer than this are sent with the 8-byte length form.
  static constexpr size_t kLongValueBytes = 0xFFFF;

  // shared: a buffer kept for the session's results (null: one of the
  // writer's own); its packets take `sequence`.
  CProtocolBson(const ResultSessionView& session, uint8_t* sequence, ResultPacketBuffer* shared = nullptr);
  virtual ~CProtocolBson() = default;

  // The fixed fields of an expression column of this value type.
  void ExpressionFields(ValueType type, ColumnDefinition* out) const;
  // The fixed fields of a table column (select list: field_list false;
  // COM_FIELD_LIST: true).
  void StoredColumnFields(const StoredColumnShape& shape, bool field_list, ColumnDefinition* out) const;

  [[nodiscard]] int32_t WriteColumnCount(uint64_t count);
  [[nodiscard]] int32_t WriteColumnDefinition(const ColumnDefinition& column);
  // EOF (0xFE, warnings, status), or with CLIENT_DEPRECATE_EOF and
  // `closing` the OK that stands for it.
  [[nodiscard]] int32_t WriteEof(uint16_t warnings, uint16_t status, bool closing);

  // One text-protocol value into the open packet. kOk, kUnknownCharacterSet,
  // kCharsetConversionFailed, kOutOfMemory.
  [[nodiscard]] int32_t WriteTextValue(const ValueCell& cell);
  // The same for a column of this wire type: a YEAR has four digits, so
  // the zero year is "0000".
  [[nodiscard]] int32_t WriteColumnText(uint8_t wire_type, const ValueCell& cell);
  [[nodiscard]] int32_t WriteStringValue(std::string_view utf8);
  [[nodiscard]] int32_t WriteBytesValue(std::string_view bytes);

  ResultPacketBuffer& output() { return output_; }
  CProtocolBson(const CProtocolBson&) = delete;
  CProtocolBson& operator=(const CProtocolBson&) = delete;
  const ResultSessionView& session() const { return session_; }
  bool deprecate_eof() const;

 protected:
  [[nodiscard]] int32_t WriteName(std::string_view name);
  // INT, BIGINT and DOUBLE values.
  [[nodiscard]] int32_t WriteNumberText(const ValueCell& cell);
  // ENUM and SET values, as their members' names.
  [[nodiscard]] int32_t WriteMemberText(const ValueCell& cell);

  ResultSessionView session_;
  ResultPacketBuffer own_output_;
  ResultPacketBuffer& output_;
  ClientTextEncoder encoder_;
  // A SET value's text too long for the stack, kept for the next one.
  std::unique_ptr<char[]> member_text_;
  size_t member_text_size_ = 0;
};

}  // namespace trelun::mysql
