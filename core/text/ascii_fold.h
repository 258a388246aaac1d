#pragma once
// ASCII-only case folding: "A".."Z" become "a".."z"; every other byte,
// UTF-8 bytes included, is left as it is.
#include <cstdint>

namespace trelun {

inline constexpr uint8_t FoldAsciiLetter(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<uint8_t>(byte + ('a' - 'A')) : byte;
}

}  // namespace trelun
