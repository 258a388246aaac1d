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
#include "server/sql/exec/result_columns.h"
#include "server/protocol/mysql/client_text.h"
#include "server/protocol/mysql/result_packet_buffer.h"

namespace trelun::mysql {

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
