#pragma once
// Characters of an argument's text as the text functions count them: UTF-8
// characters in the loose sense of Utf8CharSize (a cut-off or stray byte is
// one character), or single bytes for a binary text. Every walk stays within
// the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/utf8_char.h"

namespace trelun {

inline size_t CharacterSize(std::string_view text, size_t at, bool binary) {
  if (binary) return at < text.size() ? 1 : 0;
  return Utf8CharSize(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at);
}

inline size_t CharacterCount(std::string_view text, bool binary) {
  if (binary) return text.size();
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += CharacterSize(text, at, false)) ++count;
  return count;
}

// Byte offset of character n (0-based); the text's size when it has at most
// n characters.
inline size_t CharacterOffset(std::string_view text, uint64_t n, bool binary) {
  if (binary) return n < text.size() ? static_cast<size_t>(n) : text.size();
  size_t at = 0;
  for (; n > 0 && at < text.size(); --n) at += CharacterSize(text, at, false);
  return at;
}

// Characters [first, first + count) as far as the text has them (0-based;
// count clamps at the end).
inline std::string_view CharacterSpan(std::string_view text, uint64_t first, uint64_t count, bool binary) {
  const size_t begin = CharacterOffset(text, first, binary);
  const std::string_view rest = text.substr(begin);
  return rest.substr(0, CharacterOffset(rest, count, binary));
}

}  // namespace trelun
