#pragma once
// The byte stream a native session reads its requests from and sends its
// replies to: a TCP connection in the server, bytes in memory in tests and
// the fuzz target.
#include <cstddef>
#include <cstdint>

#include "platform/socket.h"
#include "platform/socket_status.h"

namespace trelun::native {

class NativeStream {
 public:
  virtual ~NativeStream() = default;
  // Receives what has arrived, at least one byte, waiting at most
  // timeout_ms: kTimeout when nothing came, kClosed at end of stream.
  [[nodiscard]] virtual platform::SocketStatus Receive(void* buffer, size_t capacity, size_t* received,
                                                       uint32_t timeout_ms) = 0;
  // Sends every byte within the stream's send bound.
  [[nodiscard]] virtual platform::SocketStatus Send(const void* data, size_t size) = 0;
};

// A connected socket as a stream; it closes the socket when it goes.
class SocketStream final : public NativeStream {
 public:
  explicit SocketStream(platform::Socket socket) : socket_(std::move(socket)) {}
  [[nodiscard]] platform::SocketStatus Receive(void* buffer, size_t capacity, size_t* received,
                                               uint32_t timeout_ms) override {
    return socket_.Receive(buffer, capacity, received, timeout_ms);
  }
  [[nodiscard]] platform::SocketStatus Send(const void* data, size_t size) override {
    return socket_.SendAll(data, size);
  }
  platform::Socket& socket() { return socket_; }

 private:
  platform::Socket socket_;
};

}  // namespace trelun::native
