// Reply streams as the client library reads them: interim replies, replies
// to other serials with their bodies, failures, short and foreign headers,
// and cluster status bodies.
// Input: a serial byte, a flags byte (bit 0 marker check, bit 1 protocol
// identification, bit 2 login's stale limit), a chunk size byte (how many
// bytes each receive gives at most), then the byte stream.
//
// Invariants:
//  - success means a type 1 header with the request's serial;
//  - a failure code is never 0 and never "success";
//  - a cluster status body that parses keeps at most ten members, and every
//    member it keeps lies inside the body.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "client/connection/byte_channel.h"
#include "client/connection/cluster_status.h"
#include "client/connection/reply_reader.h"
#include "core/common/result_codes.h"
#include "formats/native_command_header.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

class MemoryChannel : public client::ByteChannel {
 public:
  MemoryChannel(std::string_view bytes, size_t chunk) : rest_(bytes), chunk_(chunk) {}
  client::ChannelOutcome ReceiveSome(void* buffer, size_t capacity, size_t* received) override {
    *received = 0;
    if (rest_.empty()) return client::ChannelOutcome::kClosed;
    const size_t n = std::min({capacity, chunk_, rest_.size()});
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    *received = n;
    return client::ChannelOutcome::kData;
  }

 private:
  std::string_view rest_;
  size_t chunk_;
};

void Check(uint8_t serial, uint8_t flags, size_t chunk, std::string_view stream) {
  MemoryChannel channel(stream, chunk);
  client::ReplyRules rules;
  rules.serial = serial;
  rules.check_marker = (flags & 1) != 0;
  rules.first_bytes_identify_protocol = (flags & 2) != 0;
  rules.stale_limit = (flags & 4) != 0 ? 4 : 3;
  formats::NativeCommandHeader reply;
  const int32_t code = client::ReadReply(channel, rules, &reply);
  if (code != kOk) {
    // Only a server's own failure leaves the stream usable.
    FUZZ_CHECK(client::ReplyCodeBreaksStream(code, reply) || reply.command == formats::kNativeReplyFailure);
    return;
  }
  FUZZ_CHECK(reply.command == formats::kNativeReplySuccess && reply.serial == serial, fuzz::PrintHex("in", stream));
  if (reply.body_length == 0 || reply.body_length > client::kClusterStatusBodyLimit) return;
  uint8_t body[client::kClusterStatusBodyLimit];
  size_t received = 0;
  if (client::ReceiveExact(channel, body, reply.body_length, &received) != client::ChannelOutcome::kData) return;
  client::ClusterStatus status;
  if (!client::ParseClusterStatus(std::span<const uint8_t>(body, reply.body_length), &status)) return;
  FUZZ_CHECK(status.member_count >= 0 && status.member_count <= client::kClusterMemberSlots);
  FUZZ_CHECK(sizeof(formats::NativeClusterStatusHead) +
                 static_cast<size_t>(status.member_count) * sizeof(formats::NativeClusterStatusEntry) <=
             reply.body_length);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const uint8_t serial = input.Byte();
  const uint8_t flags = input.Byte();
  const size_t chunk = static_cast<size_t>(input.Byte() % 128) + 1;
  trelun::Check(serial, flags, chunk, input.Rest());
  return 0;
}
