#pragma once
// Character stepping for LIKE and character counting. Decoding lives in
// platform/utf8_char.h; like it, this never looks past the given size.
#include <cstddef>
#include <cstdint>

#include "platform/utf8_char.h"

namespace trelun {

// Bytes of the character that starts at text[0] in the loose sense used by
// LIKE and character counting: a byte from 0xC0 up with the continuation
// bytes that follow it, or any other single byte. At least 1, at most size.
inline size_t Utf8CharSize(const uint8_t* text, size_t size) {
  if (size == 0) return 0;
  size_t length = 1;
  if (text[0] >= 0xC0) {
    while (length < size && platform::IsUtf8Continuation(text[length])) ++length;
  }
  return length;
}

}  // namespace trelun
