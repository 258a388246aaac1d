#include "server/system/sessions/client_probe.h"

#include <cerrno>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/ipv4_text.h"
#include "platform/socket_probe.h"

namespace trelun {
namespace {

constexpr uint8_t kNativeMarker = 3;
constexpr size_t kCommandByte = 1;
constexpr size_t kSerialByte = 2;
constexpr size_t kOptionByte = 3;
constexpr size_t kProbeFlagByte = 107;
constexpr uint8_t kProbeFlag = 250;
constexpr uint8_t kProgressOption = 1;
constexpr size_t kProgressTextOffset = 12;
constexpr size_t kProgressTotalOffset = 92;
constexpr size_t kProgressDoneOffset = 96;

bool ClientGone(int error) {
  return error == ENOTSOCK || error == ECONNABORTED || error == ECONNRESET || error == ENOTCONN || error == EPIPE ||
         error == EBADF;
}

void LogGone(const char* name, LogEntry entry, const SessionInfo& session, int error) {
  char address[kIpv4TextBytes];
  FormatIpv4(session.client_address, address, sizeof(address));
  Trace(name, entry, address, session.client_port, error);
}

bool IsProbeAnswer(const uint8_t* header) {
  return header[0] == kNativeMarker && header[kCommandByte] == 0;
}

// Takes the client's answers to earlier probes off the socket: kOk, or
// kNetworkDown when a request of its own is pending behind them.
int32_t ConsumeProbeAnswers(int fd) {
  uint8_t pending[kProbePeekBytes];
  for (;;) {
    ssize_t got = platform::PeekPending(fd, pending, sizeof(pending));
    if (got <= 0) return kOk;
    PendingInput input = ClassifyPendingInput(pending, static_cast<size_t>(got));
    if (input.probe_answers > 0 && !platform::DiscardPending(fd, input.probe_answers * kNativeHeaderBytes)) {
      return kOk;
    }
    if (input.new_request) return kNetworkDown;
    // A full look may have more behind the answers; anything else was all there is.
    if (static_cast<size_t>(got) < sizeof(pending) || input.probe_answers == 0) return kOk;
  }
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

PendingInput ClassifyPendingInput(const uint8_t* bytes, size_t size) {
  PendingInput input;
  size_t offset = 0;
  while (size >= offset + kNativeHeaderBytes && IsProbeAnswer(bytes + offset)) {
    ++input.probe_answers;
    offset += kNativeHeaderBytes;
  }
  input.new_request = size >= offset + kNativeHeaderBytes && bytes[offset + kCommandByte] != 0;
  return input;
}

int32_t CheckConnection(SessionInfo& session, uint64_t now) {
  if (session.socket_fd < 0 || session.kind == kSessionSystem) return kOk;
  if (session.kind == kSessionMySql) {
    if (platform::PeerHungUp(session.socket_fd)) return kSocketInterrupt;
    // The client is there: look again only once the interval has passed,
    // not at every step of the statement that asked.
    session.last_client_message_at.store(now, std::memory_order_relaxed);
    return kOk;
  }
  if (int32_t code = ConsumeProbeAnswers(session.socket_fd); code != kOk) return code;
  session.last_client_message_at.store(now, std::memory_order_relaxed);
  uint8_t header[kNativeHeaderBytes] = {};
  header[0] = kNativeMarker;
  header[kSerialByte] = session.protocol_serial;
  header[kProbeFlagByte] = kProbeFlag;
  int error = platform::SendWhole(session.socket_fd, header, sizeof(header));
  if (error == 0) return kOk;
  if (ClientGone(error)) {
    LogGone("CheckConnection", kLogProbedClientExited, session, error);
    return kSocketInterrupt;
  }
  char address[kIpv4TextBytes];
  FormatIpv4(session.client_address, address, sizeof(address));
  Trace("CheckConnection", kLogSocketDetectionFoundClientError, address, session.client_port, error);
  return kOk;
}

int32_t SendClientProgress(SessionInfo& session, ServerProgress& progress, const char* text, uint32_t total,
                           uint32_t done, uint64_t now, uint8_t node_state) {
  if (session.socket_fd < 0 || session.kind != kSessionNative) return kOk;
  if (node_state != 0 && node_state != 1) return kOk;
  const char* shown = text != nullptr ? text : "";
  uint8_t header[kNativeHeaderBytes] = {};
  header[0] = kNativeMarker;
  header[kSerialByte] = session.protocol_serial;
  header[kOptionByte] = kProgressOption;
  std::memcpy(header + kProgressTextOffset, shown, Utf8PrefixLength(shown, kProgressTextBytes - 1));
  PutU32(header + kProgressTotalOffset, total);
  PutU32(header + kProgressDoneOffset, done);
  session.last_client_message_at.store(now, std::memory_order_relaxed);
  progress.Start(shown, total, done, now);
  int error = platform::SendWhole(session.socket_fd, header, sizeof(header));
  if (error != 0 && ClientGone(error)) {
    LogGone("SendClientProgress", kLogProgressClientExited, session, error);
    return kSocketInterrupt;
  }
  return kOk;
}

}  // namespace trelun
