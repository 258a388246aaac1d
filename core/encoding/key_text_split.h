#pragma once
// Cuts the first literal word out of a compiled LIKE pattern
// (core/text/like_pattern.h), so that a text index can look the word up and
// the scanner knows what surrounds it.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Marks in the sign byte (byte 4) of the word's cell.
inline constexpr uint8_t kKeyLeadingAny = 0x01;      // "%" before the word
inline constexpr uint8_t kKeyLeadingOne = 0x02;      // "_" or a skipped separator before it
inline constexpr uint8_t kKeyTrailingMore = 0x04;    // more pattern after the "%" that follows
inline constexpr uint8_t kKeyTrailingAny = 0x10;     // "%" after the word
inline constexpr uint8_t kKeyTrailingOne = 0x20;     // "_" after the word

// The separators between the words of a key text.
inline bool IsKeyTextSeparator(uint8_t byte) {
  switch (byte) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case ',':
    case '.':
    case ':':
    case ';':
      return true;
    default:
      return false;
  }
}

// How leading separators (TAB, LF, CR, blank, ",", ".", ":", ";") are read:
// kKeySkipSeparators skips them (marking kKeyLeadingOne); any other mode
// keeps them as part of the word.
inline constexpr int32_t kKeySkipSeparators = 0;

// Sets the cell to the pattern's first literal word (patternLength bytes,
// its NUL counted or not) with its marks. With copy, the cell owns a heap
// copy of the word plus a NUL (length = word + 1); otherwise it refers to the
// word inside the pattern (length = word), which must outlive the cell. The
// pattern is only read. Nothing happens when present is false. Returns kOk,
// or kOutOfMemory when the copy cannot be allocated (the cell is then
// unchanged).
[[nodiscard]] int32_t SplitKeyText(const char* pattern, int32_t patternLength, bool present, ValueCell& cell, bool copy,
                                   int32_t mode);

}  // namespace trelun
