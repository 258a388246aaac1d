/*
 * Fills caller buffers from a connection within time bounds, drops unwanted bodies and reads plain
 * files. The header and body receives gather partial receives in a loop and take each wait from a
 * MessageDeadline, so many small arrivals cannot stretch a message past its bound. Both look at
 * the stop flag only after a receive that brought no data. DiscardSocketData has no overall
 * deadline and counts time-outs in a row instead.
 */
#include "core/net/receive_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"

namespace trelun {

namespace {

using platform::SocketStatus;

// A null flag means that no stop can be asked for. Relaxed order is enough because no other data
// is read on the strength of the flag.
bool Stopping(const ReceiveLimits& limits) {
  return limits.stop != nullptr && limits.stop->load(std::memory_order_relaxed);
}

bool IsTimeout(SocketStatus status) {
  return status == SocketStatus::kTimeout || status == SocketStatus::kWouldBlock;
}

// A message's overall bound on the monotonic clock.
class MessageDeadline {
 public:
  void Start(uint32_t message_ms) {
    end_ms_ = platform::MonotonicMs() + message_ms;
    started_ = true;
  }
  bool started() const { return started_; }
  // The wait of the next receive: wait_ms, cut to what is left; 0 when the
  // deadline has passed.
  uint32_t NextWait(uint32_t wait_ms) const {
    if (!started_) return wait_ms;
    const uint64_t now = platform::MonotonicMs();
    // This test must come before the subtraction below, which is unsigned and would wrap to a huge
    // wait once the deadline has passed.
    if (now >= end_ms_) return 0;
    // With wait_ms 5000 and 1200 ms left the answer is 1200. The result is at most wait_ms, so the
    // cast loses nothing.
    return static_cast<uint32_t>(std::min<uint64_t>(wait_ms, end_ms_ - now));
  }

 private:
  uint64_t end_ms_ = 0;
  bool started_ = false;
};

}  // namespace

int32_t ReceiveCommandHeader(platform::Socket& socket, void* buffer, int* error, bool retry,
                             const ReceiveLimits& limits) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::memset(bytes, 0, kCommandHeaderSize);
  *error = 0;
  size_t received_total = 0;
  int idle_timeouts = 0;
  MessageDeadline deadline;
  for (;;) {
    const uint32_t wait = deadline.NextWait(limits.wait_ms);
    if (deadline.started() && wait == 0) {
      *error = ETIMEDOUT;
      return kReceiveFailed;
    }
    size_t received = 0;
    const SocketStatus status =
        socket.Receive(bytes + received_total, kCommandHeaderSize - received_total, &received, wait);
    if (status == SocketStatus::kOk) {
      // Only the first piece starts the clock: a restart at each piece would let a slow sender
      // hold the thread for as long as it likes.
      if (!deadline.started()) deadline.Start(limits.message_ms);
      received_total += received;
      idle_timeouts = 0;
      if (received_total == kCommandHeaderSize) {
        *error = 0;
        return static_cast<int32_t>(kCommandHeaderSize);
      }
      continue;
    }
    if (status == SocketStatus::kClosed) return kReceiveEnded;
    // Tested before the status is judged, so during a stop even a broken connection is reported as
    // an end and not as a failure.
    if (Stopping(limits)) return kReceiveEnded;
    *error = socket.last_error();
    if (!IsTimeout(status)) return kReceiveFailed;
    // With retry the first three time-outs loop and the fourth fails, as 4 > 3. After the first
    // byte the count no longer matters and only the deadline ends the waiting.
    if (received_total == 0 && (!retry || ++idle_timeouts > kIdleTimeoutRetries)) return kReceiveFailed;
  }
}

int64_t ReceiveFixedData(platform::Socket& socket, void* buffer, size_t length, int* error,
                         const ReceiveLimits& limits) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  if (length > 0) std::memset(bytes, 0, length);
  *error = 0;
  MessageDeadline deadline;
  deadline.Start(limits.message_ms);
  size_t received_total = 0;
  while (received_total < length) {
    const uint32_t wait = deadline.NextWait(limits.wait_ms);
    if (wait == 0) {
      *error = ETIMEDOUT;
      return kReceiveFailed;
    }
    size_t received = 0;
    const SocketStatus status = socket.Receive(bytes + received_total, length - received_total, &received, wait);
    if (status == SocketStatus::kOk) {
      received_total += received;
      continue;
    }
    if (status == SocketStatus::kClosed) return kReceiveEnded;
    if (Stopping(limits)) return kReceiveEnded;
    *error = socket.last_error();
    if (!IsTimeout(status)) return kReceiveFailed;
  }
  *error = 0;
  return static_cast<int64_t>(length);
}

bool DiscardSocketData(platform::Socket& socket, size_t length, uint32_t wait_ms) {
  unsigned char chunk[kDiscardChunkSize];
  int timeouts = 0;
  while (length > 0) {
    size_t received = 0;
    // Asking for no more than is left keeps the bytes of the next request in the stream: 2500
    // bytes are read as at most 1024, 1024 and 452.
    const SocketStatus status = socket.Receive(chunk, std::min(length, sizeof chunk), &received, wait_ms);
    if (status == SocketStatus::kOk) {
      length -= received;
      timeouts = 0;
      continue;
    }
    if (!IsTimeout(status) || ++timeouts > kDiscardTimeoutRetries) return false;
  }
  return true;
}

int64_t ReadFileData(int fd, void* buffer, size_t n) {
  for (;;) {
    const ssize_t got = read(fd, buffer, n);
    if (got >= 0) return got;
    // A signal that arrives before any data makes read fail with EINTR; nothing was consumed, so
    // the same call can be repeated.
    if (errno != EINTR) return -1;
  }
}

}  // namespace trelun
