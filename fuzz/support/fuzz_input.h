#pragma once
// Reading a fuzz input as the fields a target needs. Seeds are written by
// hand, so the layout is simple: fixed-size numbers first (little-endian,
// zero when the input has run out), then texts separated by kPartSeparator,
// the last text running to the end of the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace trelun::fuzz {

// Two bytes that no seed text needs (0xFF and 0xFE are not UTF-8), so texts
// with NULs and any other bytes stay expressible.
inline constexpr std::string_view kPartSeparator{"\xff\xfe", 2};

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  template <typename T>
  T Number() {
    T value{};
    const size_t n = rest_.size() < sizeof value ? rest_.size() : sizeof value;
    if (n > 0) std::memcpy(&value, rest_.data(), n);  // an input used up may have no data at all
    rest_.remove_prefix(n);
    return value;
  }
  uint8_t Byte() { return Number<uint8_t>(); }
  bool Flag() { return (Byte() & 1) != 0; }

  // The bytes up to the next separator (which is consumed), or all the rest.
  std::string_view Part() {
    const size_t at = rest_.find(kPartSeparator);
    if (at == std::string_view::npos) return Rest();
    std::string_view part = rest_.substr(0, at);
    rest_.remove_prefix(at + kPartSeparator.size());
    return part;
  }
  std::string_view Rest() {
    std::string_view all = rest_;
    rest_ = {};
    return all;
  }
  bool Empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// The text of a parser target: the bytes as they are, or with `picks` set,
// one word of the vocabulary per byte, each followed by a space.
template <size_t N>
std::string TextOrPicks(std::string_view rest, bool picks, const char* const (&vocabulary)[N]) {
  if (!picks) return std::string(rest);
  std::string text;
  for (unsigned char pick : rest) {
    text += vocabulary[pick % N];
    text += ' ';
  }
  return text;
}

}  // namespace trelun::fuzz
