#pragma once
// The inflating side of the compressed protocol. Compressed frames carry a
// byte stream of ordinary packets: a frame may hold several packets or part
// of one. Each frame is a 7-byte header (body length, sequence number,
// inflated length; 0 = stored as it is) and its body. A frame whose body is
// not exactly one zlib stream of the stated length, or that claims more
// than deflate can produce from its body, is refused (kBadFrame); so is a
// frame with another sequence number than the one due (kOutOfOrder): the
// connection cannot be trusted after either.
//
// Time: a frame's first byte must come by the read's deadline; from it on
// the frame has its own deadline, the stall bound plus the allowance for
// its body, which no later byte moves.
#include <cstddef>
#include <cstdint>

#include "server/protocol/mysql/byte_stream.h"
#include "server/protocol/mysql/receive_buffer.h"

namespace trelun::mysql {

class CompressedSource : public ByteSource {
 public:
  // frame_sequence holds the number the next frame must carry; each frame
  // read sets it to its own number + 1, which is also the number the next
  // frame sent back takes (the writer shares the counter).
  CompressedSource(ByteSource* raw, uint8_t* frame_sequence) : raw_(raw), frame_sequence_(frame_sequence) {}

  [[nodiscard]] IoStatus Read(void* buffer, size_t size, const ReadDeadline& deadline) override;
  // A command begins: clients number its frames from 0 again, unless its
  // bytes already came in the frame of the one before.
  void BeginCommand() {
    if (pending() == 0) *frame_sequence_ = 0;
  }
  // Drops buffers that one large command made grow.
  void ReleaseLargeBuffers();
  // Inflated bytes not yet read.
  size_t pending() const { return end_ - begin_; }

 private:
  [[nodiscard]] IoStatus ReadFrame(const ReadDeadline& deadline);
  [[nodiscard]] IoStatus ReadBody(uint32_t body_length, uint32_t inflated_length, const ReadDeadline& deadline);

  ByteSource* raw_;
  uint8_t* frame_sequence_;
  ReceiveBuffer inflated_;
  size_t begin_ = 0;
  size_t end_ = 0;
  ReceiveBuffer body_;
};

}  // namespace trelun::mysql
