#pragma once
// The OK, EOF and ERR payloads. An ERR carries the MySQL number and
// SQLSTATE of error_numbers.h; its message names the system's code and its
// English text (but a syntax error's, which is MySQL's own).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "server/protocol/mysql/error_numbers.h"

namespace trelun::mysql {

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
  // Another statement's reply follows this one.
  bool more_results = false;
};

// The OK payload for a client with these capabilities, into out (resized).
void BuildOkPayload(const OkFields& fields, uint32_t client_capabilities, std::vector<uint8_t>* out);

// The EOF payload (0xFE, warnings, status), into out (resized).
void BuildEofPayload(uint16_t warnings, uint16_t status, std::vector<uint8_t>* out);

// Longest message of an ERR packet: its area holds 503 bytes with a NUL.
inline constexpr size_t kErrMessageLimit = 502;

// "Trelun error:<code>, description:<text><suffix>", the text being the
// code's English message with its "%s" replaced by argument (a syntax
// error, kSqlSyntaxError, as MySQL writes it: its head, the argument
// quoted, the suffix); cut to
// kErrMessageLimit bytes at a UTF-8 character boundary, NUL-terminated.
std::string_view FormatErrorMessage(int32_t code, std::string_view argument, char (&buffer)[kErrMessageLimit + 1],
                                    std::string_view suffix = {});

// The ERR payload for a result code, into out (resized).
void BuildErrPayload(int32_t code, std::string_view argument, std::vector<uint8_t>* out, std::string_view suffix = {});

}  // namespace trelun::mysql
