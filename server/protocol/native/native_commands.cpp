#include "server/protocol/native/native_commands.h"

#include <array>

namespace trelun::native {
namespace {

struct CommandRange {
  uint8_t first;
  uint8_t last;
  CommandKind kind;
  bool anonymous;
  bool takes_body;
};

// The commands not listed are unknown.
constexpr CommandRange kCommands[] = {
    {0, 0, CommandKind::kTest, true, false},
    {4, 4, CommandKind::kClusterGreeting, true, false},
    {5, 11, CommandKind::kUnbuilt, false, true},
    {16, 16, CommandKind::kBegin, false, false},
    {17, 17, CommandKind::kCommit, false, false},
    {18, 18, CommandKind::kRollback, false, false},
    {20, 20, CommandKind::kLogin, true, false},
    {21, 21, CommandKind::kLogout, false, false},
    {22, 23, CommandKind::kAcknowledge, false, false},
    {25, 25, CommandKind::kUse, false, false},
    {30, 39, CommandKind::kPeerOnly, false, true},
    {55, 58, CommandKind::kUnbuilt, false, true},
    {61, 64, CommandKind::kPeerOnly, false, true},
    {65, 65, CommandKind::kClusterStatus, true, false},
    {66, 66, CommandKind::kNodeSessionList, false, false},
    {68, 68, CommandKind::kPeerOnly, false, true},
    {70, 70, CommandKind::kPeerOnly, false, true},
    {73, 73, CommandKind::kPeerOnly, false, true},
    {75, 78, CommandKind::kUnbuilt, false, true},
    {80, 81, CommandKind::kUnbuilt, false, true},
    {100, 113, CommandKind::kPeerOnly, false, true},
};

// Commands recorded in the session under another code.
constexpr uint8_t RecordedAs(uint8_t command) {
  switch (command) {
    case 38: return 35;
    case 39: return 36;
    case 105: return 64;
    case 0:
    case 4:
    case 20:
    case 21:
    case 22:
    case 23: return 0;
    default: return command;
  }
}

constexpr std::array<CommandTraits, 256> BuildTable() {
  std::array<CommandTraits, 256> table{};
  for (const CommandRange& range : kCommands) {
    for (unsigned code = range.first; code <= range.last; ++code) {
      const auto command = static_cast<uint8_t>(code);
      table[code] = {range.kind, range.anonymous, range.takes_body, RecordedAs(command)};
    }
  }
  table[kCommandQueryNodeStatus].anonymous = true;
  return table;
}

constexpr std::array<CommandTraits, 256> kTable = BuildTable();

}  // namespace

CommandTraits TraitsOf(uint8_t command) { return kTable[command]; }

uint32_t BodyLimitOf(uint8_t command, const NativeSettings& settings) {
  switch (command) {
    case kCommandExecute:
    case kCommandRecordset:
    case kCommandExecutePlan: return settings.statement_body_limit;
    case kCommandUpdateRecordset: return settings.update_body_limit;
    default: return settings.body_limit;
  }
}

}  // namespace trelun::native
