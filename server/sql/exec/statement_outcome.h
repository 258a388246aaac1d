#pragma once
// What a statement without rows leaves for its answer: the engine fills it,
// the protocol sends it as the OK packet.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelun::mysql {

// What the OK packet of a statement without rows tells the client.
struct StatementOutcome {
  static constexpr size_t kInfoSize = 96;

  uint64_t affected_rows = 0;
  // The first auto-increment value the statement generated, 0 none
  // (mysql_insert_id()).
  uint64_t last_insert_id = 0;
  // The information text ("Rows matched: 1  Changed: 1  Warnings: 0"),
  // `info_length` bytes, none when 0.
  char info[kInfoSize] = {};
  size_t info_length = 0;

  // The statement traded packets with the client before its answer (a
  // LOCAL INFILE's file): its ERR follows them in sequence, and it is not
  // run again.
  bool packets_exchanged = false;

  std::string_view Info() const { return std::string_view(info, info_length); }
};

}  // namespace trelun::mysql
