#pragma once
// What a busy session tells and asks its client while a long statement
// runs. A native client (kind 1) gets a probe header or a progress header
// and its answers to earlier ones are taken off the socket; a request it
// sent meanwhile ends the statement. A MySQL client gets nothing written
// into its stream: it is only checked for a hang-up.
#include <cstddef>
#include <cstdint>

#include "server/system/sessions/server_progress.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

inline constexpr size_t kNativeHeaderBytes = 112;
// Pending input is looked at in this many bytes at a time.
inline constexpr size_t kProbePeekBytes = 1792;
inline constexpr size_t kProgressTextBytes = 80;  // bytes 12-91: text and NUL

// What a native client has sent while its statement runs: the answers to
// earlier probes and progress reports at the front (whole headers of
// marker 3 and command 0), and whether a whole header of a new request
// follows them.
struct PendingInput {
  size_t probe_answers = 0;
  bool new_request = false;
};
PendingInput ClassifyPendingInput(const uint8_t* bytes, size_t size);

// 0 while the client is there; kNetworkDown when a native client sent a
// new request; kSocketInterrupt when the client is gone.
[[nodiscard]] int32_t CheckConnection(SessionInfo& session, uint64_t now);

// Sends a native client the progress header and records the report in
// `progress`. Sessions without a socket, MySQL sessions and nodes whose
// cluster state is neither 0 nor 1 send nothing. kSocketInterrupt when the
// client is gone, else 0.
[[nodiscard]] int32_t SendClientProgress(SessionInfo& session, ServerProgress& progress, const char* text,
                                         uint32_t total, uint32_t done, uint64_t now, uint8_t node_state);

}  // namespace trelun
