#pragma once
// Little-endian integers and length-encoded values of the MySQL wire format.
// Writers put bytes at a cursor the caller has sized; the reader checks
// every length against the bytes that are left.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace trelun::mysql {

inline void Store16(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}
inline void Store24(uint8_t* out, uint32_t value) {
  Store16(out, value);
  out[2] = static_cast<uint8_t>(value >> 16);
}
inline void Store32(uint8_t* out, uint32_t value) {
  Store24(out, value);
  out[3] = static_cast<uint8_t>(value >> 24);
}
inline uint32_t Load16(const uint8_t* in) { return uint32_t{in[0]} | uint32_t{in[1]} << 8; }
inline uint32_t Load24(const uint8_t* in) { return Load16(in) | uint32_t{in[2]} << 16; }
inline uint32_t Load32(const uint8_t* in) { return Load24(in) | uint32_t{in[3]} << 24; }

// Bytes a length-encoded integer of this value takes: 1, 3, 4 or 9.
size_t LengthEncodedSize(uint64_t value);
// Writes value as a length-encoded integer; returns the position after it.
uint8_t* WriteLengthEncodedInteger(uint8_t* out, uint64_t value);
// Writes the length and the bytes; returns the position after them.
uint8_t* WriteLengthEncodedString(uint8_t* out, std::string_view text);

// Reads forward through a payload; a read past its end fails and leaves the
// cursor where it was.
class WireReader {
 public:
  explicit WireReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t left() const { return bytes_.size() - at_; }
  size_t position() const { return at_; }
  std::span<const uint8_t> rest() const { return bytes_.subspan(at_); }

  bool Skip(size_t n);
  bool Read8(uint8_t* value);
  bool Read32(uint32_t* value);
  bool ReadLengthEncoded(uint64_t* value);
  // n bytes.
  bool ReadBytes(size_t n, std::span<const uint8_t>* out);
  // The bytes up to the next NUL (not included), and the NUL; false without
  // a NUL.
  bool ReadNulTerminated(std::string_view* text);

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace trelun::mysql
