#pragma once
// The command codes of the native protocol and what the session loop does
// with each: whether an anonymous session may send it, what it takes as a
// body, and which handler serves it.
#include <cstdint>

#include "server/protocol/native/native_settings.h"

namespace trelun::native {

inline constexpr uint8_t kCommandTest = 0;
inline constexpr uint8_t kCommandClusterGreeting = 4;
inline constexpr uint8_t kCommandExecute = 5;
inline constexpr uint8_t kCommandRecordset = 6;
inline constexpr uint8_t kCommandUpdateRecordset = 7;
inline constexpr uint8_t kCommandExecutePlan = 10;
inline constexpr uint8_t kCommandBegin = 16;
inline constexpr uint8_t kCommandCommit = 17;
inline constexpr uint8_t kCommandRollback = 18;
inline constexpr uint8_t kCommandLogin = 20;
inline constexpr uint8_t kCommandLogout = 21;
inline constexpr uint8_t kCommandAcknowledge = 22;
inline constexpr uint8_t kCommandAcknowledgeToo = 23;
inline constexpr uint8_t kCommandUse = 25;
inline constexpr uint8_t kCommandClusterStatus = 65;
inline constexpr uint8_t kCommandNodeSessionList = 66;
inline constexpr uint8_t kCommandQueryNodeStatus = 102;

// Command 0 with this in bytes 4-7 is a probe that gets no answer.
inline constexpr uint32_t kSilentProbeValue = 77;
// The code of a refusal by a stopping node; not a message-table code.
inline constexpr int32_t kNodeStopping = 250;

enum class CommandKind : uint8_t {
  kUnknown,           // logged and the connection closed
  kTest,              // 0
  kClusterGreeting,   // 4: refused, peers do not authenticate yet
  kUnbuilt,           // statement, export, backup commands: body skipped, 99
  kBegin,
  kCommit,
  kRollback,
  kLogin,
  kLogout,
  kAcknowledge,
  kUse,
  kClusterStatus,
  kNodeSessionList,   // 66, on a cluster link only
  kPeerOnly,          // sent only by cluster peers: body skipped, 5002
};

struct CommandTraits {
  CommandKind kind = CommandKind::kUnknown;
  bool anonymous = false;  // an anonymous session may send it
  bool takes_body = false;
  uint8_t recorded_as = 0;  // the session's current command while it runs; 0 = none
};

CommandTraits TraitsOf(uint8_t command);

// The largest body a request of the command may announce.
uint32_t BodyLimitOf(uint8_t command, const NativeSettings& settings);

}  // namespace trelun::native
