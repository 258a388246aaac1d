#pragma once
// The arguments of a command packet, split out of the bytes after the
// command byte before the command is dispatched. A packet too short for
// its command's fixed fields, or a COM_FIELD_LIST table name without its
// NUL or longer than 192 bytes, is refused: the connection then ends
// without a reply, as the client has broken the protocol. A COM_STMT_EXECUTE
// cut inside its fixed fields is accepted as `truncated`: MySQL answers it
// as it answers any cut execute.
#include <cstdint>
#include <span>
#include <string_view>

namespace trelun::mysql {

inline constexpr size_t kFieldListTableLimit = 192;

struct CommandArguments {
  uint8_t command = 0;
  std::span<const uint8_t> body;  // every byte after the command byte
  std::string_view text;          // INIT_DB, QUERY, STMT_PREPARE: the body as text
  std::string_view table;         // FIELD_LIST
  std::string_view wildcard;      // FIELD_LIST: the text after the table's NUL
  uint8_t option = 0;             // REFRESH flags, SHUTDOWN level (0 when absent)
  uint32_t id = 0;                // PROCESS_KILL session, STMT_* statement, 249 value
  uint8_t flags = 0;              // STMT_EXECUTE
  uint16_t number = 0;            // STMT_SEND_LONG_DATA parameter, SET_OPTION option
  uint32_t row_count = 0;         // STMT_FETCH
  uint64_t value = 0;             // 248
  std::span<const uint8_t> data;  // STMT_EXECUTE after the iteration count, STMT_SEND_LONG_DATA data
  bool truncated = false;         // STMT_EXECUTE without its fixed fields: no id, nothing to run
};

// payload: the whole command packet, its command byte first (not empty).
// True with the arguments filled, false when refused.
[[nodiscard]] bool ParseCommandArguments(std::span<const uint8_t> payload, CommandArguments* arguments);

}  // namespace trelun::mysql
