#pragma once
// The OK and ERR payloads, and how a result code reaches a MySQL client: the
// MySQL error number and SQLSTATE of the same error where MySQL has one,
// else MySQL's generic 1105 / HY000 (the system's own number could collide
// with a MySQL number of another meaning). The message always names the
// system's code and its English text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace trelun::mysql {

struct MySqlError {
  uint16_t number;
  char sqlstate[6];
};

MySqlError MySqlErrorOf(int32_t code);

struct OkFields {
  uint64_t affected_rows = 0;
  uint64_t last_insert_id = 0;
  uint16_t status = 0;
  uint16_t warnings = 0;
  std::string_view info;
  // With CLIENT_SESSION_TRACK: the new current schema, sent in a session-state
  // block (and the status gets SERVER_SESSION_STATE_CHANGED).
  bool schema_changed = false;
  std::string_view schema;
};

// The OK payload for a client with these capabilities, into out (resized).
void BuildOkPayload(const OkFields& fields, uint32_t client_capabilities, std::vector<uint8_t>* out);

// Longest message of an ERR packet.
inline constexpr size_t kErrMessageLimit = 502;

// "Trelun error:<code>, description:<text>", the text being the code's
// English message with its "%s" replaced by argument; cut to
// kErrMessageLimit bytes.
std::string_view FormatErrorMessage(int32_t code, std::string_view argument, char (&buffer)[kErrMessageLimit + 1]);

// The ERR payload for a result code, into out (resized).
void BuildErrPayload(int32_t code, std::string_view argument, std::vector<uint8_t>* out);

}  // namespace trelun::mysql
