#include "platform/socket_probe.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace trelun::platform {

ssize_t PeekPending(int fd, void* buffer, size_t capacity) {
  for (;;) {
    ssize_t got = recv(fd, buffer, capacity, MSG_PEEK | MSG_DONTWAIT);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

bool DiscardPending(int fd, size_t size) {
  char sink[256];
  while (size > 0) {
    size_t part = size < sizeof(sink) ? size : sizeof(sink);
    ssize_t got = recv(fd, sink, part, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool PeerHungUp(int fd) {
  pollfd entry{fd, POLLIN | POLLRDHUP, 0};
  for (;;) {
    int ready = poll(&entry, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;
    if (ready == 0) return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
}

int SendWhole(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t sent = send(fd, at, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    at += sent;
    size -= static_cast<size_t>(sent);
  }
  return 0;
}

void ShutdownBoth(int fd) {
  if (fd >= 0) (void)shutdown(fd, SHUT_RDWR);
}

}  // namespace trelun::platform
