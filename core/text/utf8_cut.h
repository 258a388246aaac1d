#pragma once
// Where to cut a UTF-8 text so that it fits a field without splitting a
// character.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelun {

// The longest prefix of at most limit bytes that ends on a character
// boundary (a byte that is not a continuation byte follows it, or the text
// ends).
inline size_t WholeCharacterPrefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t take = limit;
  while (take > 0 && (static_cast<uint8_t>(text[take]) & 0xC0) == 0x80) --take;
  return take;
}

}  // namespace trelun
