#pragma once
// One statement through the client parser, with readers of its head and
// records for the tests.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/parser/parse_sql.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"

namespace trelun::client::testing {

struct Parsed {
  ClientSqlParser parser;
  uint8_t* head = nullptr;
  int32_t rc = -1;

  explicit Parsed(const std::string& text, uint8_t database = 0) {
    rc = parser.ParseStatement(text.c_str(), text.size(), head, 0, 0, database);
  }
  StatementHeadRecord Head() const { return LoadRecord<StatementHeadRecord>(head); }
  uint8_t StatementClass() const { return Head().statement_class; }
  std::string StoredText() const {
    const auto h = Head();
    const uint8_t* text = head + h.text_offset;
    return std::string(reinterpret_cast<const char*>(text));
  }
  const uint8_t* Record(uint32_t handle) const { return parser.RecordAt(handle); }
  const uint8_t* FirstRecord() const { return Record(Head().first_record); }
  // The NUL-terminated text of a fixed field of at most `room` bytes.
  static std::string Field(const uint8_t* record, size_t offset, size_t room = 64) {
    const char* field = reinterpret_cast<const char*>(record + offset);
    return std::string(ReadTextField(field, room));
  }
};

}  // namespace trelun::client::testing
