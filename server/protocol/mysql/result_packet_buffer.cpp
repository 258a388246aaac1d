/*
 * Lays packets into one growing byte buffer: BeginPacket sets four bytes aside for a header, the
 * appends put payload behind it, and CloseHeader fills the header in once the length is known.
 * Room may move the buffer while a packet is open, so the open header is kept as an offset,
 * header_at_, and not as a pointer.
 */
#include "server/protocol/mysql/result_packet_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

constexpr size_t kFirstCapacity = 0x10000;

}  // namespace

// Doubles from at least 64 KiB until n more bytes fit: with 65536 bytes full and 10 wanted, the
// capacity becomes 131072. When memory runs out the old buffer and its bytes stay as they were.
int32_t ResultPacketBuffer::Room(size_t n) {
  if (capacity_ - size_ >= n) return kOk;
  size_t wanted = std::max(capacity_ * 2, kFirstCapacity);
  while (wanted - size_ < n) wanted *= 2;
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[wanted]);
  if (grown == nullptr) return kOutOfMemory;
  if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = wanted;
  return kOk;
}

// Bytes still held are dropped with the buffer, so they must be sent or unwanted by then.
void ResultPacketBuffer::ReleaseLarge(size_t keep) {
  if (capacity_ <= keep) return;
  data_.reset();
  capacity_ = 0;
  size_ = 0;
}

void ResultPacketBuffer::CloseHeader(uint32_t length) {
  uint8_t* header = data_.get() + header_at_;
  Store24(header, length);
  // The number is taken as a packet closes, so continuations count up in wire order; 255 is
  // followed by 0.
  header[3] = (*sequence_)++;
}

int32_t ResultPacketBuffer::BeginPacket() {
  if (Room(kHeaderSize) != kOk) return kOutOfMemory;
  header_at_ = size_;
  size_ += kHeaderSize;
  packet_length_ = 0;
  open_ = true;
  return kOk;
}

int32_t ResultPacketBuffer::AppendAcross(const void* bytes, size_t n) {
  // The headers of the continuations the bytes may need come with them,
  // and the empty packet that ends a full one.
  if (Room(n + (n / kMaxPayload + 2) * kHeaderSize) != kOk) return kOutOfMemory;
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    // A full packet is closed only when more bytes are waiting; one filled exactly stays open for
    // EndPacket. With 0xFFFFFE bytes in the packet, a 3-byte piece puts 1 here and 2 in the next.
    if (packet_length_ == kMaxPayload) {
      CloseHeader(kMaxPayload);
      header_at_ = size_;
      size_ += kHeaderSize;
      packet_length_ = 0;
    }
    const size_t take = std::min<size_t>(n, kMaxPayload - packet_length_);
    std::memcpy(data_.get() + size_, from, take);
    size_ += take;
    packet_length_ += static_cast<uint32_t>(take);
    from += take;
    n -= take;
  }
  return kOk;
}

int32_t ResultPacketBuffer::AppendLengthEncoded(uint64_t value) {
  // Nine bytes hold the longest form, a marker byte and an eight-byte value.
  uint8_t encoded[9];
  const uint8_t* end = WriteLengthEncodedInteger(encoded, value);
  return Append(encoded, static_cast<size_t>(end - encoded));
}

int32_t ResultPacketBuffer::AppendLongString(std::string_view text) {
  if (AppendLengthEncoded(text.size()) != kOk) return kOutOfMemory;
  return Append(text.data(), text.size());
}

void ResultPacketBuffer::EndPacket() {
  if (!open_) return;
  if (packet_length_ == kMaxPayload) {
    // The reader takes a full packet as "more follows": an empty one ends it.
    CloseHeader(kMaxPayload);
    header_at_ = size_;
    size_ += kHeaderSize;  // Append reserved room for it
    packet_length_ = 0;
  }
  CloseHeader(packet_length_);
  open_ = false;
}

}  // namespace trelun::mysql
