#include "server/protocol/mysql/wire_bytes.h"

#include <cstring>

namespace trelun::mysql {

size_t LengthEncodedSize(uint64_t value) {
  if (value < 251) return 1;
  if (value <= 0xFFFF) return 3;
  if (value <= 0xFFFFFF) return 4;
  return 9;
}

uint8_t* WriteLengthEncodedInteger(uint8_t* out, uint64_t value) {
  if (value < 251) {
    *out = static_cast<uint8_t>(value);
    return out + 1;
  }
  if (value <= 0xFFFF) {
    out[0] = 0xFC;
    Store16(out + 1, static_cast<uint32_t>(value));
    return out + 3;
  }
  if (value <= 0xFFFFFF) {
    out[0] = 0xFD;
    Store24(out + 1, static_cast<uint32_t>(value));
    return out + 4;
  }
  out[0] = 0xFE;
  Store32(out + 1, static_cast<uint32_t>(value));
  Store32(out + 5, static_cast<uint32_t>(value >> 32));
  return out + 9;
}

uint8_t* WriteLengthEncodedString(uint8_t* out, std::string_view text) {
  out = WriteLengthEncodedInteger(out, text.size());
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

bool WireReader::Skip(size_t n) {
  if (n > left()) return false;
  at_ += n;
  return true;
}

bool WireReader::Read8(uint8_t* value) {
  if (left() < 1) return false;
  *value = bytes_[at_++];
  return true;
}

bool WireReader::Read32(uint32_t* value) {
  if (left() < 4) return false;
  *value = Load32(bytes_.data() + at_);
  at_ += 4;
  return true;
}

bool WireReader::ReadLengthEncoded(uint64_t* value) {
  if (left() < 1) return false;
  const uint8_t head = bytes_[at_];
  size_t width = 0;
  if (head < 251) {
    *value = head;
    ++at_;
    return true;
  }
  if (head == 0xFC) width = 2;
  else if (head == 0xFD) width = 3;
  else if (head == 0xFE) width = 8;
  else return false;  // 0xFB (NULL) and 0xFF are no lengths
  if (left() < 1 + width) return false;
  uint64_t result = 0;
  for (size_t i = 0; i < width; ++i) result |= uint64_t{bytes_[at_ + 1 + i]} << (8 * i);
  *value = result;
  at_ += 1 + width;
  return true;
}

bool WireReader::ReadBytes(size_t n, std::span<const uint8_t>* out) {
  if (n > left()) return false;
  *out = bytes_.subspan(at_, n);
  at_ += n;
  return true;
}

bool WireReader::ReadNulTerminated(std::string_view* text) {
  if (left() == 0) return false;
  const uint8_t* start = bytes_.data() + at_;
  const void* nul = std::memchr(start, 0, left());
  if (nul == nullptr) return false;
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
  *text = std::string_view(reinterpret_cast<const char*>(start), length);
  at_ += length + 1;
  return true;
}

}  // namespace trelun::mysql
