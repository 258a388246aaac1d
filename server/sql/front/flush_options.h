#pragma once
// The words of FLUSH behind its first word:
//   [LOCAL | NO_WRITE_TO_BINLOG] option [, option] ...
// where an option is one of HOSTS, LOGS, PRIVILEGES, STATUS,
// USER_RESOURCES, DES_KEY_FILE, OPTIMIZER_COSTS, BINARY | ENGINE | ERROR |
// GENERAL | RELAY | SLOW LOGS or QUERY CACHE; or
//   [LOCAL | NO_WRITE_TO_BINLOG] TABLE[S] name [, name] ...
//                                [WITH READ LOCK | FOR EXPORT]
// (a name may be qualified: db . name).
#include <cstdint>

namespace trelun {

enum class FlushLock : uint8_t {
  kNone,
  kReadLock,  // WITH READ LOCK
  kExport,    // FOR EXPORT
};

struct FlushOptions {
  bool valid = false;
  // The word that names what the statement flushes: STATUS when it is
  // among the options, else LOGS or the BINARY of BINARY LOGS (the log
  // switch) when one is, else the first option's first word.
  int32_t target = -1;
  // Whether the options ask for the log switch (LOGS, BINARY LOGS).
  bool switch_logs = false;
  // Whether they ask for the status counters to be cleared (STATUS).
  bool clear_status = false;
  FlushLock lock = FlushLock::kNone;
  // Whether TABLES named tables of its own.
  bool table_names = false;
  // Where the words stopped making sense, when not valid.
  int32_t error_word = 0;
};

// `words`: the `count` words as the splitter cut them (',' and '.' are
// words of their own).
FlushOptions ReadFlushOptions(const char* const* words, int32_t count);

}  // namespace trelun
