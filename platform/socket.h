#pragma once
// A TCP socket: listen, accept, connect, send and receive with time-outs.
// The descriptor is close-on-exec and closed when the object goes. Sends
// never raise SIGPIPE. The descriptor stays in blocking mode for code that
// uses fd() directly (SO_SNDTIMEO and SO_RCVTIMEO follow the time-out
// options); the members wait with poll, so time-outs hold for any number of
// descriptors. A time-out of 0 only looks: nothing ready is kWouldBlock.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/event.h"  // kWaitForever
#include "platform/socket_status.h"

namespace trelun::platform {

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}  // takes ownership
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A listening socket (SO_REUSEADDR) on host:port; an empty host listens on
  // every address, IPv6 and IPv4 where the machine has both. Port 0 picks a
  // free port (see LocalPort).
  [[nodiscard]] static SocketStatus Listen(const std::string& host, uint16_t port, int backlog, Socket* listener);
  // The next connection of a listening socket.
  [[nodiscard]] SocketStatus Accept(Socket* connection, uint32_t timeout_ms = kWaitForever);
  // A connection to host:port, trying each resolved address in turn, all
  // within timeout_ms.
  [[nodiscard]] static SocketStatus Connect(const std::string& host, uint16_t port, uint32_t timeout_ms,
                                            Socket* connection);

  // Sends every byte, looping over partial sends, within the send time-out.
  // After a failure an unknown part has been sent: close the connection.
  [[nodiscard]] SocketStatus SendAll(const void* data, size_t size);
  // Receives what has arrived, at least one byte: kClosed at end of stream.
  [[nodiscard]] SocketStatus Receive(void* buffer, size_t capacity, size_t* received);
  [[nodiscard]] SocketStatus Receive(void* buffer, size_t capacity, size_t* received, uint32_t timeout_ms);
  // Receives exactly size bytes within the receive time-out.
  [[nodiscard]] SocketStatus ReceiveAll(void* buffer, size_t size);

  [[nodiscard]] SocketStatus WaitReadable(uint32_t timeout_ms);
  [[nodiscard]] SocketStatus WaitWritable(uint32_t timeout_ms);

  [[nodiscard]] SocketStatus SetNoDelay(bool on);
  [[nodiscard]] SocketStatus SetKeepAlive(bool on);
  // Time-outs of SendAll, Receive and ReceiveAll; kWaitForever (the default)
  // waits without limit.
  [[nodiscard]] SocketStatus SetSendTimeout(uint32_t timeout_ms);
  [[nodiscard]] SocketStatus SetReceiveTimeout(uint32_t timeout_ms);

  // Ends sending: the peer reads end of stream once it has the data.
  [[nodiscard]] SocketStatus ShutdownSend();
  void Close();
  // Gives up ownership of the descriptor.
  int Release();

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // errno of the last failure of this socket (0 after success).
  int last_error() const { return last_error_; }
  uint16_t LocalPort() const;
  // The peer's numeric address, e.g. "127.0.0.1".
  std::string PeerHost() const;

 private:
  // Takes fd into socket, or records errno there when fd is -1.
  [[nodiscard]] static SocketStatus Adopt(int fd, Socket* socket);
  [[nodiscard]] SocketStatus Fail(int error);
  [[nodiscard]] SocketStatus Succeed();
  [[nodiscard]] SocketStatus WaitFor(short events, uint32_t timeout_ms);
  [[nodiscard]] SocketStatus SetOption(int level, int name, const void* value, unsigned length);
  [[nodiscard]] SocketStatus SetTimeoutOption(int name, uint32_t timeout_ms);

  int fd_ = -1;
  int last_error_ = 0;
  uint32_t send_timeout_ms_ = kWaitForever;
  uint32_t receive_timeout_ms_ = kWaitForever;
};

}  // namespace trelun::platform
