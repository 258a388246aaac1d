/*
 * Turns a finished statement's entry into one log line: a prefix formatted in a fixed buffer, in
 * one of three layouts, then the masked SQL text. The text is appended outside the buffer, so the
 * prefix limit never shortens it. Separately, a session's message field can be rewritten in place
 * to note a scan without an index.
 */
#include "server/host/entry/statement_log.h"

#include <cstdio>
#include <cstring>

#include "core/log/language.h"
#include "core/log/trace.h"
#include "core/text/text_field.h"
#include "core/text/utf8_cut.h"
#include "server/sql/front/mask_passwords.h"

namespace trelun {
namespace {

constexpr uint64_t kMicrosecondsPerSecond = 1000000;
// From this many seconds on the time is printed in seconds.
constexpr uint64_t kSecondsFrom = 100;
// The prefix of a line, at most.
constexpr size_t kPrefixBytes = 512;
// The previous message kept behind "Not using indexes, ".
constexpr size_t kKeptMessageBytes = 255;

struct Elapsed {
  uint64_t value;
  const char* unit;
};

// Division drops the remainder: 999999 stays in microseconds, 1500000 gives 1500 ms, 99999999
// gives 99999 ms and 100000000 gives 100 seconds.
Elapsed ElapsedOf(uint64_t us) {
  if (us < kMicrosecondsPerSecond) return {us, LocalText("微秒", "microseconds")};
  if (us < kSecondsFrom * kMicrosecondsPerSecond) return {us / 1000, LocalText("毫秒", "ms")};
  return {us / kMicrosecondsPerSecond, LocalText("秒", "seconds")};
}

std::string Prefix(const StatementLogEntry& e) {
  const Elapsed elapsed = ElapsedOf(e.elapsed_us);
  const uint8_t* ip = e.client_address;
  // A longer prefix is cut by snprintf to 511 bytes and its NUL.
  char text[kPrefixBytes];
  const auto time = static_cast<long long>(elapsed.value);
  const auto rows = static_cast<long long>(e.rows);
  const auto memory = static_cast<long long>(e.allocated_bytes);
  const std::string message(e.message.substr(0, kKeptMessageBytes));
  // The table layout applies only without SQL text; an entry that has both takes the last layout,
  // which leaves the table out.
  if (e.sql.empty() && !e.updated_table.empty()) {
    // A string_view need not end in NUL, so %s gets an owned copy.
    const std::string table(e.updated_table);
    std::snprintf(text, sizeof text, "%s%lld %s, IP[%d.%d.%d.%d], %s%lld, %s%d, %s%s, %s%lld",
                  LocalText("执行时间：", "Execution time: "), time, elapsed.unit, ip[0], ip[1], ip[2], ip[3],
                  LocalText("数据条数：", "data size: "), rows, LocalText("执行结果：", "execution result: "), e.result,
                  LocalText("更新表：", "Update Table: "), table.c_str(),
                  LocalText("分配内存：", "alloc memory size: "), memory);
  } else if (e.sql.empty()) {
    std::snprintf(text, sizeof text, "%s%d, %s%lld %s, IP[%d.%d.%d.%d], %s%lld, %s%d, %s%lld",
                  LocalText("命令类型：", "Command type:"), e.statement_class, LocalText("执行时间：", "Execution time: "),
                  time, elapsed.unit, ip[0], ip[1], ip[2], ip[3], LocalText("数据条数：", "data size: "), rows,
                  LocalText("执行结果：", "execution result: "), e.result,
                  LocalText("分配内存：", "allocated memory size: "), memory);
  } else {
    // Result 27 with the message "timeout" prints as 27(timeout), without a message as 27. The
    // other two layouts print the number alone.
    const std::string result = message.empty() ? std::to_string(e.result)
                                               : std::to_string(e.result) + "(" + message + ")";
    std::snprintf(text, sizeof text, "%s%lld %s, IP[%d.%d.%d.%d],%s%lld, %s%s,%s%lld, SQL:",
                  LocalText("执行时间：", "Execution time: "), time, elapsed.unit, ip[0], ip[1], ip[2], ip[3],
                  LocalText("数据条数：", "the number of data: "), rows, LocalText("执行结果：", "execution result: "),
                  result.c_str(), LocalText("分配内存：", "allocated memory size: "), memory);
  }
  return text;
}

}  // namespace

std::string StatementLogLine(const StatementLogEntry& entry) {
  std::string line = Prefix(entry);
  if (!entry.sql.empty()) line += MaskPasswords(entry.sql);
  return line;
}

void WriteStatementLog(const char* operation, LogEntry log_entry, const StatementLogEntry& entry) {
  Trace(operation, log_entry, StatementLogLine(entry).c_str());
}

// Reads and writes the same field, which must hold `size` bytes. An empty field is left alone,
// since size - 1 would wrap.
void MarkNotUsingIndexes(char* message, size_t size) {
  if (size == 0) return;
  constexpr std::string_view kNote = "Not using indexes";
  // Copied out first, because the new text overwrites the buffer it came from.
  const std::string previous(ReadTextField(message, size));
  std::string text(kNote);
  if (!previous.empty()) {
    text += ", ";
    text += previous.substr(0, WholeCharacterPrefix(previous, kKeptMessageBytes));
  }
  // One byte stays free for the NUL, and the cut falls between characters: with a size of 10 the
  // field holds "Not using".
  const size_t kept = WholeCharacterPrefix(text, size - 1);
  std::memcpy(message, text.data(), kept);
  message[kept] = '\0';
}

}  // namespace trelun
