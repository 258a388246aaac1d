#pragma once
// The byte streams under the packet layer: a source that delivers exactly
// the bytes asked for by a deadline, and a sink that sends. The connection's
// socket is both; the decompressing source sits on a source; tests and fuzz
// targets read from memory.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace trelun::mysql {

enum class IoStatus : uint8_t {
  kOk = 0,
  kClosed,      // the peer closed the connection (or the bytes in memory ran out)
  kTimeout,     // a deadline passed first: a silent, idle or stalled peer
  kBroken,      // the connection failed (reset, or a socket error)
  kStopped,     // the server is stopping
  kTooLarge,    // a packet above the limit in force
  kBadFrame,    // a compressed frame that does not inflate to exactly its stated bytes
  kOutOfOrder,  // a packet or frame with another sequence number than the one due
};

const char* IoStatusName(IoStatus status);

inline constexpr uint64_t kNoDeadline = std::numeric_limits<uint64_t>::max();
// What a unit under way (a packet, a compressed frame) gets beyond the
// stall bound for each 64 KiB it announces: a large packet on a slow link
// still arrives, a trickle does not hold a thread.
inline constexpr uint64_t kAllowanceUnitBytes = 64 * 1024;
inline constexpr uint64_t kAllowanceUnitMs = 1000;

// When a read must be done, as points of the monotonic clock
// (platform::MonotonicMs), so that no arrival of a byte moves it:
//  - until_ms: every byte asked for has arrived by then;
//  - stall_ms: a unit under way must arrive whole within this from its first
//    byte, plus the allowance for the bytes it announces (Begun);
//  - cap_ms: no deadline derived from this one passes it, whatever arrives
//    (the deadline of the login).
struct ReadDeadline {
  uint64_t until_ms = kNoDeadline;
  uint32_t stall_ms = 0;
  uint64_t cap_ms = kNoDeadline;

  // The deadline of a unit whose first byte came at first_ms and that
  // announces `announced` bytes (its header's length).
  ReadDeadline Begun(uint64_t first_ms, uint64_t announced) const;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly size bytes into buffer, or the reason why not.
  [[nodiscard]] virtual IoStatus Read(void* buffer, size_t size, const ReadDeadline& deadline) = 0;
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
  [[nodiscard]] IoStatus Read(void* buffer, size_t size, const ReadDeadline& deadline) override;
  size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace trelun::mysql
