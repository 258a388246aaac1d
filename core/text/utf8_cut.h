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

// The bytes of the first `characters` characters of a UTF-8 text (the
// whole text when it has no more).
inline size_t CharactersPrefixBytes(std::string_view text, size_t characters) {
  size_t seen = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) continue;
    if (seen == characters) return at;
    ++seen;
  }
  return text.size();
}

}  // namespace trelun
