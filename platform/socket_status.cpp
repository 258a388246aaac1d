#include "platform/socket_status.h"

#include <cerrno>

namespace trelun::platform {

SocketStatus SocketStatusOfErrno(int error) {
  switch (error) {
    case 0:
      return SocketStatus::kOk;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
      return SocketStatus::kWouldBlock;
    case ETIMEDOUT:
      return SocketStatus::kTimeout;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case ENETRESET:
      return SocketStatus::kReset;
    default:
      return SocketStatus::kOther;
  }
}

const char* SocketStatusName(SocketStatus status) {
  switch (status) {
    case SocketStatus::kOk: return "ok";
    case SocketStatus::kWouldBlock: return "would block";
    case SocketStatus::kTimeout: return "timed out";
    case SocketStatus::kClosed: return "closed by peer";
    case SocketStatus::kReset: return "connection reset";
    case SocketStatus::kNameNotFound: return "host name not found";
    case SocketStatus::kOther: return "socket error";
  }
  return "socket error";
}

}  // namespace trelun::platform
