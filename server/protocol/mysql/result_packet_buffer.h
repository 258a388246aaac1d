#pragma once
// The bytes of a result set as they go on the wire: whole packets, headers
// included, in one buffer that is kept (and reused) for the session's
// results. A packet's payload is appended in pieces; one that reaches
// 0xFFFFFF bytes continues in the next packet, and a payload of a multiple
// of 0xFFFFFF bytes ends with an empty packet, as the protocol reads them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace trelun::mysql {

class ResultPacketBuffer {
 public:
  static constexpr uint32_t kMaxPayload = 0xFFFFFF;
  static constexpr size_t kHeaderSize = 4;

  // sequence: the connection's packet counter; each packet takes its
  // value and raises it.
  explicit ResultPacketBuffer(uint8_t* sequence = nullptr) : sequence_(sequence) {}
  ResultPacketBuffer(const ResultPacketBuffer&) = delete;
  ResultPacketBuffer& operator=(const ResultPacketBuffer&) = delete;

  // A result of its own: the counter its packets take, and no bytes.
  void Bind(uint8_t* sequence) {
    sequence_ = sequence;
    size_ = 0;
    open_ = false;
  }
  // Gives back a buffer that grew beyond `keep` bytes (a large result's).
  void ReleaseLarge(size_t keep);

  // kOk or kOutOfMemory; nothing is appended on failure.
  [[nodiscard]] int32_t BeginPacket();
  [[nodiscard]] int32_t Append(const void* bytes, size_t n) {
    if (n == 0) return 0;  // an empty piece may come without bytes
    // Most pieces fit the room and the packet: one copy.
    if (n + 2 * kHeaderSize < capacity_ - size_ && n < kMaxPayload - packet_length_) {
      std::memcpy(data_.get() + size_, bytes, n);
      size_ += n;
      packet_length_ += static_cast<uint32_t>(n);
      return 0;
    }
    return AppendAcross(bytes, n);
  }
  [[nodiscard]] int32_t AppendByte(uint8_t byte) { return Append(&byte, 1); }
  [[nodiscard]] int32_t AppendLengthEncoded(uint64_t value);
  // A length-encoded string.
  [[nodiscard]] int32_t AppendString(std::string_view text) {
    if (text.size() < 251 && text.size() + 1 + 2 * kHeaderSize < capacity_ - size_ &&
        text.size() + 1 < kMaxPayload - packet_length_) {
      uint8_t* at = data_.get() + size_;
      *at = static_cast<uint8_t>(text.size());
      if (!text.empty()) std::memcpy(at + 1, text.data(), text.size());
      size_ += text.size() + 1;
      packet_length_ += static_cast<uint32_t>(text.size() + 1);
      return 0;
    }
    return AppendLongString(text);
  }
  // A length-encoded text of at most `max` (< 251) bytes written in place:
  // where its bytes go, or null when the room or the packet is short (then
  // AppendString takes it). EndShortString gives its length.
  char* BeginShortString(size_t max) {
    if (max + 1 + 2 * kHeaderSize >= capacity_ - size_ || max + 1 >= kMaxPayload - packet_length_) return nullptr;
    return reinterpret_cast<char*>(data_.get() + size_ + 1);
  }
  void EndShortString(size_t n) {
    data_[size_] = static_cast<uint8_t>(n);
    size_ += n + 1;
    packet_length_ += static_cast<uint32_t>(n + 1);
  }
  // Closes the packet's header (and its continuation's).
  void EndPacket();

  // Bytes ready to send (whole packets only while none is open).
  std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }
  size_t size() const { return size_; }
  // Drops what was sent; the room stays for the next bytes.
  void Clear() { size_ = 0; }
  // A point to go back to: the bytes and the sequence number then.
  struct Mark {
    size_t size;
    uint8_t sequence;
  };
  Mark GetMark() const { return {size_, *sequence_}; }
  // Drops what was appended since `mark` (an open packet included).
  void Rewind(const Mark& mark) {
    size_ = mark.size;
    *sequence_ = mark.sequence;
    open_ = false;
  }
  // Bytes of the open packet's current piece.
  uint32_t packet_length() const { return packet_length_; }

 private:
  [[nodiscard]] int32_t Room(size_t n);
  // Append when the bytes need more room or continue in the next packet.
  [[nodiscard]] int32_t AppendAcross(const void* bytes, size_t n);
  [[nodiscard]] int32_t AppendLongString(std::string_view text);
  void CloseHeader(uint32_t length);

  uint8_t* sequence_;
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t header_at_ = 0;
  uint32_t packet_length_ = 0;
  bool open_ = false;
};

}  // namespace trelun::mysql
