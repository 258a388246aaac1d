#pragma once
// Reading the reply to one request of the native protocol: reply headers of
// type 0 (wait) are passed over, a reply carrying another request's serial
// is skipped with its body (the request is never sent again: the server may
// have run it), and the matching header decides. Every code here but a
// server's own failure code means the stream can no longer be trusted: the
// caller closes the connection.
#include <cstdint>

#include "client/connection/byte_channel.h"
#include "formats/native_command_header.h"

namespace trelun::client {

// The fixed serial of the cluster status request; new serials avoid it.
inline constexpr uint8_t kClusterStatusSerial = 250;

struct ReplyRules {
  uint8_t serial = 0;
  // Stale replies skipped before the next one gives kCommunicationTokenError.
  int stale_limit = 3;
  // Byte 0 of a reply must be the protocol marker (else 66).
  bool check_marker = false;
  // The first bytes of the first reply must be the marker and this serial,
  // else the peer does not speak this protocol (kConnectServerFailed): checked on whatever
  // arrives first, so a server that speaks first (a MySQL greeting) is
  // recognised without waiting for a whole header.
  bool first_bytes_identify_protocol = false;
};

// 0 with the matching success header in *reply; a server failure code (type
// 2); or 66, 902, 904 (receive bound passed), 905 (reset), 906 (closed or
// failed), 907 (short header, unknown type), 908 (too many stale replies).
[[nodiscard]] int32_t ReadReply(ByteChannel& channel, const ReplyRules& rules,
                                formats::NativeCommandHeader* reply);

// True for the codes after which the connection must be closed.
bool ReplyCodeBreaksStream(int32_t code, const formats::NativeCommandHeader& reply);

// The code of a receive that stopped early: `received` bytes had come.
int32_t ReceiveFailureCode(ChannelOutcome outcome, size_t received);

}  // namespace trelun::client
