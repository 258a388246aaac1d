#include "platform/poll_wait.h"

#include <cerrno>

namespace trelun::platform {

SocketStatus PollUntil(pollfd* entries, size_t count, const PollDeadline& deadline, bool look_only,
                       size_t* ready) {
  *ready = 0;
  for (;;) {
    int n = poll(entries, count, deadline.RemainingForPoll());
    if (n > 0) {
      *ready = static_cast<size_t>(n);
      return SocketStatus::kOk;
    }
    if (n == 0) return look_only ? SocketStatus::kWouldBlock : SocketStatus::kTimeout;
    if (errno != EINTR) return SocketStatusOfErrno(errno);
  }
}

}  // namespace trelun::platform
