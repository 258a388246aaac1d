#pragma once
// The word positions of a key text of the multi-word string kinds: every
// byte position whose byte is not a separator, each giving one key (the
// text from that byte to its end). Separators are blanks, tabs, line ends,
// ',', '.', ':', ';' and the continuation bytes of UTF-8 (0x80-0xBF), so a
// character of several bytes gives one position, at its first byte.
#include <cstdint>

#include "core/encoding/key_text_split.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline bool IsKeyWordSeparator(uint8_t byte) { return IsKeyTextSeparator(byte) || (byte >= 0x80 && byte <= 0xBF); }

// The characters of a key text cell: its bytes without a terminating zero.
inline uint32_t KeyTextCharacters(const ValueCell& text) {
  if (text.Text() == nullptr) return 0;
  uint32_t length = text.length;
  if (length > 0 && text.Text()[length - 1] == '\0') --length;
  return length;
}

// The first word position at or after `from` in the `length` characters
// of `text`; `length` when there is none.
inline uint32_t NextWordPosition(const char* text, uint32_t length, uint32_t from) {
  while (from < length && IsKeyWordSeparator(static_cast<uint8_t>(text[from]))) ++from;
  return from;
}

}  // namespace trelun
