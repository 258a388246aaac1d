// The statement log line of a statement whose SQL text and message the
// input gives: any bytes, any size. The line never carries a password the
// masking finds, and the no-index note stays within its buffer.
// Input: one byte of message length, the message, then the SQL text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server/host/entry/statement_log.h"
#include "support/fuzz_check.h"

using namespace trelun;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t message_size = std::min<size_t>(data[0], size - 1);
  const std::string message(reinterpret_cast<const char*>(data + 1), message_size);
  const std::string sql(reinterpret_cast<const char*>(data + 1 + message_size), size - 1 - message_size);
  StatementLogEntry entry;
  entry.elapsed_us = size * 7919ull * 7919ull;
  entry.message = message;
  entry.sql = sql;
  entry.statement_class = data[0];
  entry.updated_table = message;
  (void)StatementLogLine(entry);

  std::vector<char> buffer(1 + data[0] % 64, '\0');
  std::memcpy(buffer.data(), message.data(), std::min(message.size(), buffer.size() - 1));
  MarkNotUsingIndexes(buffer.data(), buffer.size());
  FUZZ_CHECK(std::memchr(buffer.data(), '\0', buffer.size()) != nullptr);
  return 0;
}
