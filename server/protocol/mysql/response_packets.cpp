#include "server/protocol/mysql/response_packets.h"

#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/messages/message_tables.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

struct ErrorMapping {
  int32_t code;
  MySqlError error;
};

// The codes with a MySQL counterpart. Expired and disabled accounts get
// MySQL's own numbers for those errors (1862, 3118); a value longer than its
// column is MySQL's "Data too long" (1406).
constexpr ErrorMapping kMappings[] = {
    {kClientProtocolNotSupported, {1251, "08004"}},
    {kTooManyConnections, {1040, "08004"}},
    {kReadHandshakeFailed, {1043, "08S01"}},
    {kUnknownDatabaseOnUse, {1049, "42000"}},
    {kAccessDeniedForUser, {1045, "28000"}},
    {kAccessDeniedForUserHost, {1045, "28000"}},
    {kUserDisabled, {3118, "HY000"}},
    {kUserPasswordExpired, {1862, "HY000"}},
    {kDataTooLongForColumn, {1406, "22001"}},
};

constexpr MySqlError kGenericError = {1105, "HY000"};

size_t Append(char* buffer, size_t at, size_t limit, std::string_view text) {
  const size_t take = text.size() < limit - at ? text.size() : limit - at;
  std::memcpy(buffer + at, text.data(), take);
  return at + take;
}

}  // namespace

MySqlError MySqlErrorOf(int32_t code) {
  for (const ErrorMapping& mapping : kMappings) {
    if (mapping.code == code) return mapping.error;
  }
  return kGenericError;
}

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
  Store16(p, fields.status | (schema_block ? kStatusSessionStateChanged : 0));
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

std::string_view FormatErrorMessage(int32_t code, std::string_view argument, char (&buffer)[kErrMessageLimit + 1]) {
  // The table's text is never used as a format: only its first "%s" takes
  // the argument, so no byte of the argument is read as a directive.
  const std::string_view text = GetErrorText(MessageTable::English, code);
  char head[48];
  const int head_length = std::snprintf(head, sizeof head, "Trelun error:%d, description:", code);
  size_t at = Append(buffer, 0, kErrMessageLimit, std::string_view(head, static_cast<size_t>(head_length)));
  const size_t slot = text.find("%s");
  if (slot == std::string_view::npos) {
    at = Append(buffer, at, kErrMessageLimit, text);
  } else {
    at = Append(buffer, at, kErrMessageLimit, text.substr(0, slot));
    at = Append(buffer, at, kErrMessageLimit, argument);
    at = Append(buffer, at, kErrMessageLimit, text.substr(slot + 2));
  }
  buffer[at] = '\0';
  return std::string_view(buffer, at);
}

void BuildErrPayload(int32_t code, std::string_view argument, std::vector<uint8_t>* out) {
  char message[kErrMessageLimit + 1];
  const std::string_view text = FormatErrorMessage(code, argument, message);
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
