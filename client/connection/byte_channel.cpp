#include "client/connection/byte_channel.h"

#include <algorithm>

namespace trelun::client {

ChannelOutcome ReceiveExact(ByteChannel& channel, void* buffer, size_t size, size_t* received) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  *received = 0;
  while (*received < size) {
    size_t got = 0;
    const ChannelOutcome outcome = channel.ReceiveSome(bytes + *received, size - *received, &got);
    if (outcome != ChannelOutcome::kData) return outcome;
    *received += got;
  }
  return ChannelOutcome::kData;
}

ChannelOutcome SkipBytes(ByteChannel& channel, uint64_t size) {
  uint8_t scratch[4096];
  while (size > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(size, sizeof scratch));
    size_t got = 0;
    const ChannelOutcome outcome = ReceiveExact(channel, scratch, piece, &got);
    if (outcome != ChannelOutcome::kData) return outcome;
    size -= piece;
  }
  return ChannelOutcome::kData;
}

}  // namespace trelun::client
