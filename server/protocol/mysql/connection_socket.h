#pragma once
// A client connection's socket with the receive policy of the protocol:
// small reads are served from a 16 KiB buffer so that a 4-byte header does
// not cost a system call each, reads of 2 KiB or more go straight into the
// caller's buffer, and bytes given back with PushBack come first. Every wait
// ends at its deadline and checks the server's stop flag and the connection's
// kill mark at least four times a second.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/socket.h"
#include "server/protocol/mysql/byte_stream.h"
#include "server/system/sessions/session_info.h"

namespace trelun::mysql {

class ConnectionSocket : public ByteSource, public ByteSink {
 public:
  static constexpr size_t kBufferSize = 16384;
  static constexpr size_t kDirectReadSize = 2048;
  static constexpr uint32_t kWaitSliceMs = 250;

  // stop may be null (never stopping).
  ConnectionSocket(platform::Socket socket, const std::atomic<bool>* stop);

  // Exactly size bytes: first any pushed-back bytes (only as many as asked;
  // the rest come next call), then buffered ones, then the socket.
  [[nodiscard]] IoStatus Read(void* buffer, size_t size, const ReadDeadline& deadline) override;
  [[nodiscard]] IoStatus Send(const void* data, size_t size) override;
  // The next reads return these bytes before any others.
  void PushBack(const void* data, size_t size);

  // The session's kill mark, which other threads raise: a connection kill
  // (1 or 2) ends the connection as the server's stop flag does; a
  // deadlock victim's mark is for its statement. Null: none.
  void SetKillMark(const std::atomic<uint8_t>* kill) { kill_ = kill; }
  // Bounds every send: a peer that stops reading is dropped after it.
  void SetSendBound(uint32_t ms);
  // Ends the conversation in both directions. The descriptor itself stays
  // open until the object goes: other threads may still hold its number
  // (the shut-down's walk over the session records), and a number closed
  // under them could be given to another connection.
  void Close();
  bool IsOpen() const { return open_ && socket_.valid(); }
  int fd() const { return socket_.fd(); }

 private:
  size_t TakePushedBack(uint8_t* out, size_t size);
  size_t TakeBuffered(uint8_t* out, size_t size);
  bool Stopping() const {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return true;
    if (kill_ == nullptr) return false;
    return EndsSession(kill_->load(std::memory_order_relaxed));
  }

  platform::Socket socket_;
  const std::atomic<bool>* stop_;
  const std::atomic<uint8_t>* kill_ = nullptr;
  bool open_ = true;
  std::vector<uint8_t> buffer_;
  size_t read_ = 0;
  size_t end_ = 0;
  std::vector<uint8_t> pushed_;
  size_t pushed_at_ = 0;
};

}  // namespace trelun::mysql
