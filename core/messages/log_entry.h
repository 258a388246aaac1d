#pragma once
// One logged event: its message code (digits MMMFFFSSS: module, function,
// serial), its level (smaller is more important) and its text in English
// and in Chinese (UTF-8), a printf format unless the call logs it as it is.
// Every entry is a row of log_entries.tsv; the build makes the named
// constants (log_entries.h: inline constexpr LogEntry kLog<name>) from it,
// so a call site names the event and the table holds its number and texts.
#include <cstdint>

namespace trelun {

struct LogEntry {
  int32_t code;
  int32_t level;
  const char* english;
  const char* chinese;
};

}  // namespace trelun
