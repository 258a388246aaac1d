#pragma once
// Reading requests of the native protocol from a connection: the fixed
// command header, a body of known length, dropping a body that is not
// wanted, and a plain file read.
//
// A receive waits at most `wait_ms`. Before the first byte of a header a
// time-out means the peer is idle (the caller may allow up to three of them);
// once a message has begun, it must be complete within `message_ms`, so a
// peer that sends part of a message and stalls is dropped instead of holding
// its thread.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/document/document_head.h"
#include "platform/socket.h"

namespace trelun {

inline constexpr uint32_t kCommandHeaderSize = kCommandHeaderRoom;
// Idle time-outs that ReceiveCommandHeader with retry sits through before
// the first byte; the next one fails.
inline constexpr int kIdleTimeoutRetries = 3;
// Consecutive time-outs after which DiscardSocketData gives up.
inline constexpr int kDiscardTimeoutRetries = 3;
inline constexpr size_t kDiscardChunkSize = 1024;

// What the receives answer instead of a byte count.
inline constexpr int32_t kReceiveEnded = 0;    // the peer closed the connection, or the service is stopping
inline constexpr int32_t kReceiveFailed = -1;  // a broken connection or a time-out; `error` says which

struct ReceiveLimits {
  uint32_t wait_ms = 0;     // one receive (above 0); a time-out of the connection
  uint32_t message_ms = 0;  // a whole message, from its first byte (header) or from the call (body)
  // The service's stop flag: once set, a failed receive ends the call with 0.
  const std::atomic<bool>* stop = nullptr;
};

// Receives the 112-byte command header into `buffer` (zeroed first).
// Returns 112 when every byte arrived; kReceiveEnded when the peer closed the
// connection (error 0) or the service is stopping; kReceiveFailed on a broken
// connection, an idle time-out (the first one without retry, the fourth with
// it) or a header not complete within message_ms of its first byte. `error`
// gets the errno value of the failure (ETIMEDOUT for a time-out).
[[nodiscard]] int32_t ReceiveCommandHeader(platform::Socket& socket, void* buffer, int* error, bool retry,
                                           const ReceiveLimits& limits);

// Receives exactly `length` bytes into `buffer` (zeroed first). Returns
// length; kReceiveEnded when the peer closed the connection or the service is
// stopping; kReceiveFailed on a broken connection or when the bytes did not
// all arrive within message_ms of the call (error ETIMEDOUT). Time-outs of
// single receives in between are waited through.
[[nodiscard]] int64_t ReceiveFixedData(platform::Socket& socket, void* buffer, size_t length, int* error,
                                       const ReceiveLimits& limits);

// Reads and drops `length` bytes, at most 1024 at a time. Stops early when
// the peer closes, the connection breaks or more than three receives in a row
// time out (wait_ms each). True when all bytes were dropped.
[[nodiscard]] bool DiscardSocketData(platform::Socket& socket, size_t length, uint32_t wait_ms);

// Reads up to n bytes from a file descriptor: the number read (0 at the end
// of the file), or -1 when the read failed.
[[nodiscard]] int64_t ReadFileData(int fd, void* buffer, size_t n);

}  // namespace trelun
