#include "platform/socket_poller.h"

#include "platform/poll_wait.h"

namespace trelun::platform {

size_t SocketPoller::Add(int fd, bool want_read, bool want_write) {
  short events = static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0));
  entries_.push_back(pollfd{fd, events, 0});
  return entries_.size() - 1;
}

SocketStatus SocketPoller::Wait(uint32_t timeout_ms, size_t* ready) {
  return PollUntil(entries_.data(), entries_.size(), PollDeadline(timeout_ms), timeout_ms == 0, ready);
}

}  // namespace trelun::platform
