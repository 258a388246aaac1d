#pragma once
// The statement log line: how long a statement ran (microseconds under a
// second, milliseconds under 100 s, seconds from then on), for which
// client, with what result and message, how much statement memory it used,
// then its SQL text with every password masked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/system/statement_statistics.h"

#include "core/log/message_code.h"
#include "core/messages/log_entry.h"

namespace trelun {

struct StatementLogEntry {
  uint64_t elapsed_us = 0;
  uint8_t client_address[4] = {};  // IPv4, most significant byte first
  int64_t rows = 0;
  int32_t result = 0;
  std::string_view message;        // the session's message text ("" none)
  uint64_t allocated_bytes = 0;    // the statement arena's
  std::string_view sql;            // "" when the statement has no text
  uint8_t statement_class = 0;
  std::string_view updated_table;  // a statement without text that updates a table
  // What the slow-statement list keeps besides the text.
  uint32_t object_id = 0;          // the statement's table, 0 none
  uint32_t hash = 0;               // the text checksum of its head
  int64_t begin_file_time = 0;
  StatementPhaseStamps stamps;
};

// The line as it is logged.
std::string StatementLogLine(const StatementLogEntry& entry);
// Logs the line under the operation's name, level and code.
void WriteStatementLog(const char* operation, LogEntry log_entry, const StatementLogEntry& entry);

// The message text of a statement that scanned without an index: "Not
// using indexes", followed by ", " and the previous text (cut to 255
// characters) when there was one. NUL-terminated within `size`.
void MarkNotUsingIndexes(char* message, size_t size);

}  // namespace trelun
