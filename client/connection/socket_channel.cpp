#include "client/connection/socket_channel.h"

namespace trelun::client {

ChannelOutcome SocketChannel::ReceiveSome(void* buffer, size_t capacity, size_t* received) {
  *received = 0;
  if (!socket_.valid()) return ChannelOutcome::kFailed;
  switch (socket_.Receive(buffer, capacity, received, bound_ms_)) {
    case platform::SocketStatus::kOk: return ChannelOutcome::kData;
    case platform::SocketStatus::kClosed: return ChannelOutcome::kClosed;
    case platform::SocketStatus::kTimeout:
    case platform::SocketStatus::kWouldBlock: return ChannelOutcome::kTimeout;
    case platform::SocketStatus::kReset: return ChannelOutcome::kReset;
    default: return ChannelOutcome::kFailed;
  }
}

}  // namespace trelun::client
