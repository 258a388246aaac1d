#include "client/connection/reply_reader.h"

#include <cstring>

#include "core/common/result_codes.h"

namespace trelun::client {
namespace {

using formats::kNativeHeaderBytes;
using formats::NativeCommandHeader;

// Receives a header whose first bytes must identify this protocol.
ChannelOutcome ReceiveIdentifiedHeader(ByteChannel& channel, uint8_t serial, NativeCommandHeader* header,
                                       size_t* received, bool* foreign) {
  auto* bytes = reinterpret_cast<uint8_t*>(header);
  *received = 0;
  *foreign = false;
  while (*received < kNativeHeaderBytes) {
    size_t got = 0;
    const ChannelOutcome outcome = channel.ReceiveSome(bytes + *received, kNativeHeaderBytes - *received, &got);
    if (outcome != ChannelOutcome::kData) return outcome;
    *received += got;
    if (bytes[0] != formats::kNativeMarker || (*received > 2 && bytes[2] != serial)) {
      *foreign = true;
      return ChannelOutcome::kData;
    }
  }
  return ChannelOutcome::kData;
}

}  // namespace

int32_t ReceiveFailureCode(ChannelOutcome outcome, size_t received) {
  switch (outcome) {
    case ChannelOutcome::kTimeout: return kReceiveDataTimeout;
    case ChannelOutcome::kReset: return kReceivingDataLinkReset;
    case ChannelOutcome::kClosed:
    case ChannelOutcome::kFailed: return received == 0 ? kReceiveDataFailed : kReceiveDataError;
    case ChannelOutcome::kData: return kOk;
  }
  return kReceiveDataFailed;
}

int32_t ReadReply(ByteChannel& channel, const ReplyRules& rules, NativeCommandHeader* reply) {
  int stale = 0;
  bool first = rules.first_bytes_identify_protocol;
  for (;;) {
    std::memset(reply, 0, sizeof *reply);
    size_t received = 0;
    ChannelOutcome outcome;
    if (first) {
      bool foreign = false;
      outcome = ReceiveIdentifiedHeader(channel, rules.serial, reply, &received, &foreign);
      if (foreign) return kConnectServerFailed;
      first = false;
    } else {
      outcome = ReceiveExact(channel, reply, kNativeHeaderBytes, &received);
    }
    if (outcome != ChannelOutcome::kData) return ReceiveFailureCode(outcome, received);
    if (rules.check_marker && reply->marker != formats::kNativeMarker) return kClientProtocolNotSupported;
    if (reply->command == formats::kNativeReplyInterim) continue;
    if (reply->serial != rules.serial) {
      if (++stale > rules.stale_limit) return kCommunicationTokenError;
      const ChannelOutcome skipped = SkipBytes(channel, reply->body_length);
      if (skipped != ChannelOutcome::kData) return ReceiveFailureCode(skipped, 1);
      continue;
    }
    if (reply->command == formats::kNativeReplyFailure) {
      // A failure carries no body; one that does is passed over with it.
      const ChannelOutcome skipped = SkipBytes(channel, reply->body_length);
      if (skipped != ChannelOutcome::kData) return ReceiveFailureCode(skipped, 1);
      const auto code = static_cast<int32_t>(reply->value);
      // A failure that claims success would read as done.
      return code == kOk ? kReceiveDataError : code;
    }
    if (reply->command != formats::kNativeReplySuccess) return kReceiveDataError;
    return kOk;
  }
}

bool ReplyCodeBreaksStream(int32_t code, const formats::NativeCommandHeader& reply) {
  if (code == kOk) return false;
  // A server's failure reply leaves the stream where it was.
  return !(reply.command == formats::kNativeReplyFailure && static_cast<int32_t>(reply.value) == code);
}

}  // namespace trelun::client
