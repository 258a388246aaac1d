#pragma once
// The byte streams under the packet layer: a source that delivers exactly
// the bytes asked for within bounds, and a sink that sends. The connection's
// socket is both; the decompressing source sits on a source; tests and fuzz
// targets read from memory.
#include <cstddef>
#include <cstdint>
#include <span>

namespace trelun::mysql {

enum class IoStatus : uint8_t {
  kOk = 0,
  kClosed,    // the peer closed the connection (or the bytes in memory ran out)
  kTimeout,   // a bound passed first: a silent, idle or stalled peer
  kBroken,    // the connection failed (reset, or a socket error)
  kStopped,   // the server is stopping
  kTooLarge,  // a packet above the limit in force
  kBadFrame,  // a compressed frame that does not inflate to its stated length
};

const char* IoStatusName(IoStatus status);

// How long a read may wait: for its first byte, and then (a stalled peer)
// for each further progress.
struct ReadBounds {
  uint32_t first_byte_ms = 0;
  uint32_t stall_ms = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly size bytes into buffer, or the reason why not.
  [[nodiscard]] virtual IoStatus Read(void* buffer, size_t size, const ReadBounds& bounds) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Every byte, or the reason why not (the connection is then unusable).
  [[nodiscard]] virtual IoStatus Send(const void* data, size_t size) = 0;
};

// A source over bytes in memory: kClosed once they run out.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] IoStatus Read(void* buffer, size_t size, const ReadBounds& bounds) override;
  size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace trelun::mysql
