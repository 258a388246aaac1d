#include "server/protocol/mysql/response_packets.h"

#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/messages/message_tables.h"
#include "core/text/utf8_cut.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/syntax_error.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

// Appends whole characters of UTF-8 texts to a buffer of limit bytes; once
// a text does not fit, its cut lands before the character that would
// straddle the limit, and nothing more is appended.
class BoundedText {
 public:
  BoundedText(char* buffer, size_t limit) : buffer_(buffer), limit_(limit) {}
  void Append(std::string_view text) {
    if (full_) return;
    const size_t take = WholeCharacterPrefix(text, limit_ - at_);
    full_ = take < text.size();
    if (take == 0) return;  // an empty view may have no data at all
    std::memcpy(buffer_ + at_, text.data(), take);
    at_ += take;
  }
  size_t size() const { return at_; }

 private:
  char* buffer_;
  size_t limit_;
  size_t at_ = 0;
  bool full_ = false;
};

// The text a client reads for a refusal whose own text does not name what
// MySQL's names: a NULL refused by a NOT NULL column names the column, as
// MySQL writes 1048 for every statement that meets it.
std::string_view ClientTextOf(int32_t code) {
  if (code == kInsertNotNullFieldIsNull) return "Column '%s' cannot be null";
  return GetErrorText(MessageTable::English, code);
}

}  // namespace

void BuildOkPayload(const OkFields& fields, uint32_t client_capabilities, std::vector<uint8_t>* out) {
  const bool tracking = (client_capabilities & kClientSessionTrack) != 0;
  const bool schema_block = tracking && fields.schema_changed;
  // Session state: its length, then one entry: type, the entry's data
  // length, and the data (the schema name as a length-encoded string).
  const size_t schema_data = LengthEncodedSize(fields.schema.size()) + fields.schema.size();
  const size_t schema_entry = 1 + LengthEncodedSize(schema_data) + schema_data;
  const size_t schema_block_size = LengthEncodedSize(schema_entry) + schema_entry;
  out->resize(1 + 9 + 9 + 2 + 2 + 9 + fields.info.size() + schema_block_size);
  uint8_t* p = out->data();
  *p++ = kOkHead;
  p = WriteLengthEncodedInteger(p, fields.affected_rows);
  p = WriteLengthEncodedInteger(p, fields.last_insert_id);
  Store16(p, fields.status | (schema_block ? kStatusSessionStateChanged : 0) |
                 (fields.more_results ? kStatusMoreResultsExist : 0));
  Store16(p + 2, fields.warnings);
  p += 4;
  if (tracking) {
    if (schema_block || !fields.info.empty()) p = WriteLengthEncodedString(p, fields.info);
    if (schema_block) {
      p = WriteLengthEncodedInteger(p, schema_entry);
      *p++ = kSessionTrackSchema;
      p = WriteLengthEncodedInteger(p, schema_data);
      p = WriteLengthEncodedString(p, fields.schema);
    }
  } else if (!fields.info.empty()) {
    p = WriteLengthEncodedString(p, fields.info);
  }
  out->resize(static_cast<size_t>(p - out->data()));
}

void BuildEofPayload(uint16_t warnings, uint16_t status, std::vector<uint8_t>* out) {
  out->resize(5);
  uint8_t* p = out->data();
  p[0] = kEofHead;
  Store16(p + 1, warnings);
  Store16(p + 3, status);
}

std::string_view FormatErrorMessage(int32_t code, std::string_view argument, char (&buffer)[kErrMessageLimit + 1],
                                    std::string_view suffix) {
  // The table's text is never used as a format: only its first "%s" takes
  // the argument, so no byte of the argument is read as a directive.
  BoundedText out(buffer, kErrMessageLimit);
  if (code == kSqlSyntaxError) {
    // Clients and tools read a syntax error's text as MySQL writes it.
    out.Append(kMySqlSyntaxErrorHead);
    out.Append(argument);
    out.Append("'");
    out.Append(suffix);
    buffer[out.size()] = '\0';
    return std::string_view(buffer, out.size());
  }
  const std::string_view text = ClientTextOf(code);
  char head[48];
  const int head_length = std::snprintf(head, sizeof head, "Trelun error:%d, description:", code);
  out.Append(std::string_view(head, static_cast<size_t>(head_length)));
  const size_t slot = text.find("%s");
  if (slot == std::string_view::npos) {
    out.Append(text);
  } else {
    out.Append(text.substr(0, slot));
    out.Append(argument);
    out.Append(text.substr(slot + 2));
  }
  out.Append(suffix);
  buffer[out.size()] = '\0';
  return std::string_view(buffer, out.size());
}

void BuildErrPayload(int32_t code, std::string_view argument, std::vector<uint8_t>* out, std::string_view suffix) {
  char message[kErrMessageLimit + 1];
  const std::string_view text = FormatErrorMessage(code, argument, message, suffix);
  const MySqlError error = MySqlErrorOf(code);
  out->resize(1 + 2 + 1 + 5 + text.size());
  uint8_t* p = out->data();
  p[0] = kErrHead;
  Store16(p + 1, error.number);
  p[3] = '#';
  std::memcpy(p + 4, error.sqlstate, 5);
  std::memcpy(p + 9, text.data(), text.size());
}

}  // namespace trelun::mysql
