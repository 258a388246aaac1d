#pragma once
// Where replies come from: a connected socket in the library, a byte string
// in tests and fuzz targets. One call gives what has arrived, at least one
// byte, or why nothing will.
#include <cstddef>
#include <cstdint>

namespace trelun::client {

enum class ChannelOutcome : uint8_t {
  kData,     // at least one byte
  kClosed,   // the peer ended the stream
  kTimeout,  // nothing within the receive bound
  kReset,    // the connection was reset or aborted
  kFailed,   // any other error
};

class ByteChannel {
 public:
  virtual ~ByteChannel() = default;
  [[nodiscard]] virtual ChannelOutcome ReceiveSome(void* buffer, size_t capacity, size_t* received) = 0;
};

// Receives exactly `size` bytes. kData when all came; otherwise the outcome
// that stopped it and, in *received, how many had arrived before.
[[nodiscard]] ChannelOutcome ReceiveExact(ByteChannel& channel, void* buffer, size_t size, size_t* received);

// Reads and throws away `size` bytes, in pieces, without allocating.
[[nodiscard]] ChannelOutcome SkipBytes(ByteChannel& channel, uint64_t size);

}  // namespace trelun::client
