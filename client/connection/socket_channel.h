#pragma once
// A connected socket as a byte channel: every receive waits at most the
// connection's receive bound.
#include <cstdint>

#include "client/connection/byte_channel.h"
#include "platform/socket.h"

namespace trelun::client {

class SocketChannel : public ByteChannel {
 public:
  SocketChannel(platform::Socket& socket, uint32_t bound_ms) : socket_(socket), bound_ms_(bound_ms) {}
  [[nodiscard]] ChannelOutcome ReceiveSome(void* buffer, size_t capacity, size_t* received) override;

 private:
  platform::Socket& socket_;
  uint32_t bound_ms_;
};

}  // namespace trelun::client
