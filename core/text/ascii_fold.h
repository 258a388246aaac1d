#pragma once
// ASCII-only case folding: only "A".."Z" and "a".."z" change case; every
// other byte, UTF-8 bytes included, is left as it is.
#include <cstdint>

namespace trelun {

inline constexpr uint8_t FoldAsciiLetter(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<uint8_t>(byte + ('a' - 'A')) : byte;
}

inline constexpr uint8_t FoldAsciiUpper(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - ('a' - 'A')) : byte;
}

inline constexpr char AsciiUpper(char c) { return static_cast<char>(FoldAsciiUpper(static_cast<uint8_t>(c))); }

// Equal bytes, or the two cases of one ASCII letter.
inline constexpr bool SameIgnoringAsciiCase(uint8_t x, uint8_t y) {
  return x == y || FoldAsciiLetter(x) == FoldAsciiLetter(y);
}

}  // namespace trelun
