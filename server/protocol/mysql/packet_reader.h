#pragma once
// Reads MySQL packets from a byte source: a payload of 0xFFFFFF bytes or
// more arrives as pieces of exactly 0xFFFFFF bytes and a last, shorter one
// (possibly empty), which are joined. A payload above the limit in force is
// refused from its header, before its body is read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/protocol/mysql/byte_stream.h"
#include "server/protocol/mysql/receive_buffer.h"

namespace trelun::mysql {

class PacketReader {
 public:
  explicit PacketReader(ByteSource* source) : source_(source) {}
  void SetSource(ByteSource* source) { source_ = source; }

  // One whole payload. The bounds apply to the first byte of the first
  // header; every later byte is a stall bound. The payload stays valid
  // until the next Read and is followed by a 0 byte, so that a command's
  // text may be used as a terminated string.
  [[nodiscard]] IoStatus Read(const ReadBounds& bounds, uint64_t limit, std::span<const uint8_t>* payload);
  // The sequence number after the last piece read: the one a reply takes.
  uint8_t next_sequence() const { return next_sequence_; }
  // Drops a buffer that a large payload made grow.
  void ReleaseLargeBuffer();

 private:
  ByteSource* source_;
  ReceiveBuffer payload_;
  uint8_t next_sequence_ = 0;
};

}  // namespace trelun::mysql
