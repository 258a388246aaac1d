#include "platform/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/host_address.h"
#include "platform/poll_wait.h"

namespace trelun::platform {
namespace {

// Waits until fd is ready for events or the deadline passes. Errors and
// hang-ups count as ready: the following call reports them.
[[nodiscard]] SocketStatus PollOne(int fd, short events, const PollDeadline& deadline, bool look_only) {
  pollfd entry{fd, events, 0};
  size_t ready = 0;
  return PollUntil(&entry, 1, deadline, look_only, &ready);
}

// The errno value that stands for a failed wait.
[[nodiscard]] int WaitError(SocketStatus wait) {
  if (wait == SocketStatus::kTimeout) return ETIMEDOUT;
  if (wait == SocketStatus::kWouldBlock) return EAGAIN;
  return errno;
}

// Runs io (a send, recv or accept returning -1 with errno on failure) until
// it does something, waiting for events in between. Returns io's result, or
// -1 with the failing status in *status.
template <typename Io>
ssize_t RetryWhenReady(int fd, short events, uint32_t timeout_ms, const PollDeadline& deadline,
                       SocketStatus* status, int* error, Io io) {
  for (;;) {
    ssize_t n = io();
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = errno;
      *status = SocketStatusOfErrno(errno);
      return -1;
    }
    SocketStatus wait = PollOne(fd, events, deadline, timeout_ms == 0);
    if (wait != SocketStatus::kOk) {
      *error = WaitError(wait);
      *status = wait;
      return -1;
    }
  }
}

int OpenStreamSocket(int family, bool non_blocking) {
  return socket(family, SOCK_STREAM | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), 0);
}

bool SetBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The wildcard addresses: IPv6 (which also takes IPv4 where dual-stack) first,
// then IPv4 alone for machines without IPv6.
std::vector<HostAddress> WildcardAddresses(uint16_t port) {
  HostAddress v6;
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&v6.storage);
  in6->sin6_family = AF_INET6;
  in6->sin6_addr = in6addr_any;
  in6->sin6_port = htons(port);
  v6.length = sizeof(sockaddr_in6);
  HostAddress v4;
  auto* in4 = reinterpret_cast<sockaddr_in*>(&v4.storage);
  in4->sin_family = AF_INET;
  in4->sin_addr.s_addr = htonl(INADDR_ANY);
  in4->sin_port = htons(port);
  v4.length = sizeof(sockaddr_in);
  return {v6, v4};
}

// A listening descriptor bound to address, or -1 with errno set.
int ListenOn(const HostAddress& address, int backlog) {
  int fd = OpenStreamSocket(address.family(), true);
  if (fd < 0) return -1;
  int on = 1;
  int off = 0;
  bool ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            (address.family() != AF_INET6 ||
             setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) &&
            bind(fd, address.get(), address.length) == 0 && listen(fd, backlog) == 0;
  if (ok) return fd;
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

// A connected, blocking descriptor, or -1 with errno set.
int ConnectTo(const HostAddress& address, const PollDeadline& deadline) {
  int fd = OpenStreamSocket(address.family(), true);
  if (fd < 0) return -1;
  int error = 0;
  if (connect(fd, address.get(), address.length) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      SocketStatus wait = PollOne(fd, POLLOUT, deadline, false);
      socklen_t length = sizeof error;
      if (wait == SocketStatus::kTimeout) {
        error = ETIMEDOUT;
      } else if (wait != SocketStatus::kOk || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
      }
    }
  }
  if (error == 0 && !SetBlocking(fd)) error = errno;
  if (error == 0) return fd;
  close(fd);
  errno = error;
  return -1;
}

// The first descriptor that open (returning -1 with errno on failure) gives
// for one of the addresses in turn; a time-out ends the search, as it has
// used up the time of all.
template <typename Open>
int FirstThatOpens(const std::vector<HostAddress>& addresses, Open open) {
  errno = EADDRNOTAVAIL;
  for (const HostAddress& address : addresses) {
    int fd = open(address);
    if (fd >= 0 || errno == ETIMEDOUT) return fd;
  }
  return -1;
}

}  // namespace

SocketStatus Socket::Adopt(int fd, Socket* socket) {
  if (fd < 0) return socket->Fail(errno);
  *socket = Socket(fd);
  return SocketStatus::kOk;
}

Socket::Socket(Socket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      last_error_(other.last_error_),
      send_timeout_ms_(other.send_timeout_ms_),
      receive_timeout_ms_(other.receive_timeout_ms_) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    last_error_ = other.last_error_;
    send_timeout_ms_ = other.send_timeout_ms_;
    receive_timeout_ms_ = other.receive_timeout_ms_;
  }
  return *this;
}

SocketStatus Socket::Fail(int error) {
  last_error_ = error;
  return SocketStatusOfErrno(error);
}

SocketStatus Socket::Succeed() {
  last_error_ = 0;
  return SocketStatus::kOk;
}

SocketStatus Socket::Listen(const std::string& host, uint16_t port, int backlog, Socket* listener) {
  listener->Close();
  std::vector<HostAddress> addresses;
  if (host.empty()) {
    addresses = WildcardAddresses(port);
  } else {
    SocketStatus resolved = ResolveHost(host, port, true, &addresses);
    if (resolved != SocketStatus::kOk) return resolved;
  }
  return Adopt(FirstThatOpens(addresses, [&](const HostAddress& a) { return ListenOn(a, backlog); }),
               listener);
}

SocketStatus Socket::Accept(Socket* connection, uint32_t timeout_ms) {
  connection->Close();
  PollDeadline deadline(timeout_ms);
  SocketStatus status = SocketStatus::kOk;
  for (;;) {
    ssize_t fd = RetryWhenReady(fd_, POLLIN, timeout_ms, deadline, &status, &last_error_,
                                [&] { return static_cast<ssize_t>(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); });
    if (fd >= 0) {
      *connection = Socket(static_cast<int>(fd));
      return Succeed();
    }
    // A client that gave up between its connect and our accept is not an
    // error of the listener: wait for the next one.
    if (last_error_ != ECONNABORTED) return status;
  }
}

SocketStatus Socket::Connect(const std::string& host, uint16_t port, uint32_t timeout_ms,
                             Socket* connection) {
  connection->Close();
  PollDeadline deadline(timeout_ms);
  std::vector<HostAddress> addresses;
  SocketStatus resolved = ResolveHost(host, port, false, &addresses);
  if (resolved != SocketStatus::kOk) return resolved;
  return Adopt(FirstThatOpens(addresses, [&](const HostAddress& a) { return ConnectTo(a, deadline); }),
               connection);
}

SocketStatus Socket::SendAll(const void* data, size_t size) {
  PollDeadline deadline(send_timeout_ms_);
  const char* next = static_cast<const char*>(data);
  SocketStatus status = SocketStatus::kOk;
  while (size > 0) {
    ssize_t sent = RetryWhenReady(fd_, POLLOUT, send_timeout_ms_, deadline, &status, &last_error_,
                                  [&] { return send(fd_, next, size, MSG_NOSIGNAL | MSG_DONTWAIT); });
    if (sent < 0) return status;
    next += sent;
    size -= static_cast<size_t>(sent);
  }
  return Succeed();
}

SocketStatus Socket::Receive(void* buffer, size_t capacity, size_t* received) {
  return Receive(buffer, capacity, received, receive_timeout_ms_);
}

SocketStatus Socket::Receive(void* buffer, size_t capacity, size_t* received, uint32_t timeout_ms) {
  *received = 0;
  if (capacity == 0) return Succeed();
  PollDeadline deadline(timeout_ms);
  SocketStatus status = SocketStatus::kOk;
  ssize_t n = RetryWhenReady(fd_, POLLIN, timeout_ms, deadline, &status, &last_error_,
                             [&] { return recv(fd_, buffer, capacity, MSG_DONTWAIT); });
  if (n < 0) return status;
  if (n == 0) return SocketStatus::kClosed;
  *received = static_cast<size_t>(n);
  return Succeed();
}

SocketStatus Socket::ReceiveAll(void* buffer, size_t size) {
  PollDeadline deadline(receive_timeout_ms_);
  char* next = static_cast<char*>(buffer);
  SocketStatus status = SocketStatus::kOk;
  while (size > 0) {
    ssize_t n = RetryWhenReady(fd_, POLLIN, receive_timeout_ms_, deadline, &status, &last_error_,
                               [&] { return recv(fd_, next, size, MSG_DONTWAIT); });
    if (n < 0) return status;
    if (n == 0) return SocketStatus::kClosed;
    next += n;
    size -= static_cast<size_t>(n);
  }
  return Succeed();
}

SocketStatus Socket::WaitFor(short events, uint32_t timeout_ms) {
  SocketStatus status = PollOne(fd_, events, PollDeadline(timeout_ms), timeout_ms == 0);
  last_error_ = status == SocketStatus::kOk ? 0 : WaitError(status);
  return status;
}

SocketStatus Socket::WaitReadable(uint32_t timeout_ms) { return WaitFor(POLLIN, timeout_ms); }
SocketStatus Socket::WaitWritable(uint32_t timeout_ms) { return WaitFor(POLLOUT, timeout_ms); }

SocketStatus Socket::SetOption(int level, int name, const void* value, unsigned length) {
  if (setsockopt(fd_, level, name, value, length) != 0) return Fail(errno);
  return Succeed();
}

SocketStatus Socket::SetNoDelay(bool on) {
  int value = on ? 1 : 0;
  return SetOption(IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

SocketStatus Socket::SetKeepAlive(bool on) {
  int value = on ? 1 : 0;
  return SetOption(SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value);
}

SocketStatus Socket::SetTimeoutOption(int name, uint32_t timeout_ms) {
  // The kernel reads a zero time-out as "no limit"; ours means "only look".
  timeval value{0, timeout_ms == 0 ? 1 : 0};
  if (timeout_ms != kWaitForever && timeout_ms != 0) {
    value.tv_sec = timeout_ms / 1000;
    value.tv_usec = static_cast<suseconds_t>(timeout_ms % 1000) * 1000;
  }
  return SetOption(SOL_SOCKET, name, &value, sizeof value);
}

SocketStatus Socket::SetSendTimeout(uint32_t timeout_ms) {
  SocketStatus status = SetTimeoutOption(SO_SNDTIMEO, timeout_ms);
  if (status == SocketStatus::kOk) send_timeout_ms_ = timeout_ms;
  return status;
}

SocketStatus Socket::SetReceiveTimeout(uint32_t timeout_ms) {
  SocketStatus status = SetTimeoutOption(SO_RCVTIMEO, timeout_ms);
  if (status == SocketStatus::kOk) receive_timeout_ms_ = timeout_ms;
  return status;
}

SocketStatus Socket::ShutdownSend() {
  if (shutdown(fd_, SHUT_WR) != 0) return Fail(errno);
  return Succeed();
}

void Socket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int Socket::Release() { return std::exchange(fd_, -1); }

uint16_t Socket::LocalPort() const {
  HostAddress address;
  address.length = sizeof address.storage;
  if (getsockname(fd_, address.get(), &address.length) != 0) return 0;
  return address.port();
}

std::string Socket::PeerHost() const {
  HostAddress address;
  address.length = sizeof address.storage;
  if (getpeername(fd_, address.get(), &address.length) != 0) return "";
  return address.NumericHost();
}

}  // namespace trelun::platform
