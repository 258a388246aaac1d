#pragma once
// The outcome of a socket operation. Callers branch on the kind of failure
// (try again, the peer went away, too slow) rather than on errno values.
#include <cstdint>

namespace trelun::platform {

enum class SocketStatus : uint8_t {
  kOk = 0,
  kWouldBlock,    // nothing to do now on a non-blocking socket
  kTimeout,       // the time-out passed first
  kClosed,        // the peer closed the connection in order (end of stream)
  kReset,         // the connection was reset, aborted or broken
  kNameNotFound,  // a host name did not resolve
  kOther,         // anything else; the errno value tells more
};

// The status of a failed call from its errno value.
[[nodiscard]] SocketStatus SocketStatusOfErrno(int error);

const char* SocketStatusName(SocketStatus status);

}  // namespace trelun::platform
