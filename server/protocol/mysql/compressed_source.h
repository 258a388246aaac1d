#pragma once
// The inflating side of the compressed protocol. Compressed frames carry a
// byte stream of ordinary packets: a frame may hold several packets or part
// of one. Each frame is a 7-byte header (body length, sequence number,
// inflated length; 0 = stored as it is) and its body. A frame whose body does
// not inflate to exactly the stated length, or claims more than deflate can
// produce from its body, is refused (kBadFrame): the connection cannot be
// trusted after it.
#include <cstddef>
#include <cstdint>

#include "server/protocol/mysql/byte_stream.h"
#include "server/protocol/mysql/receive_buffer.h"

namespace trelun::mysql {

class CompressedSource : public ByteSource {
 public:
  // frame_sequence receives each frame's sequence number + 1: the number
  // the next frame sent back takes.
  CompressedSource(ByteSource* raw, uint8_t* frame_sequence) : raw_(raw), frame_sequence_(frame_sequence) {}

  [[nodiscard]] IoStatus Read(void* buffer, size_t size, const ReadBounds& bounds) override;
  // Drops buffers that one large command made grow.
  void ReleaseLargeBuffers();
  // Inflated bytes not yet read.
  size_t pending() const { return end_ - begin_; }

 private:
  [[nodiscard]] IoStatus ReadFrame(const ReadBounds& bounds);

  ByteSource* raw_;
  uint8_t* frame_sequence_;
  ReceiveBuffer inflated_;
  size_t begin_ = 0;
  size_t end_ = 0;
  ReceiveBuffer body_;
};

}  // namespace trelun::mysql
