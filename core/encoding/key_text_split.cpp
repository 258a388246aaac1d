#include "core/encoding/key_text_split.h"

#include <cstdlib>
#include <cstring>

#include "core/text/like_pattern.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/cell/value_codes.h"

namespace trelun {
namespace {

bool IsSeparator(char c) {
  switch (c) {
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

bool IsWildcard(char c) {
  return static_cast<uint8_t>(c) == kLikeAnyChars || static_cast<uint8_t>(c) == kLikeOneChar;
}

}  // namespace

int32_t SplitKeyText(const char* pattern, int32_t patternLength, bool present, ValueCell& cell, bool copy,
                     int32_t mode) {
  if (!present || pattern == nullptr) return kOk;
  const int32_t end = patternLength > 0 ? patternLength : 0;
  uint8_t marks = 0;
  int32_t i = 0;
  for (; i < end; ++i) {
    const auto c = static_cast<uint8_t>(pattern[i]);
    if (c == kLikeAnyChars) {
      if ((marks & kKeyLeadingOne) == 0) marks |= kKeyLeadingAny;
    } else if (c == kLikeOneChar || (mode == kKeySkipSeparators && IsSeparator(pattern[i]))) {
      marks |= kKeyLeadingOne;
    } else {
      break;
    }
  }
  const int32_t start = i;
  while (i < end && !IsWildcard(pattern[i])) ++i;
  const auto word = static_cast<uint32_t>(i - start);
  if (i < end) {
    if (static_cast<uint8_t>(pattern[i]) == kLikeOneChar) {
      marks |= kKeyTrailingOne;
    } else {
      marks |= kKeyTrailingAny;
      if (i + 1 < end) marks |= kKeyTrailingMore;
    }
  }
  if (copy) {
    auto* text = static_cast<char*>(std::malloc(word + 1));
    if (text == nullptr) return kOutOfMemory;
    if (word > 0) std::memcpy(text, pattern + start, word);
    text[word] = '\0';
    SetTextValue(cell, text, word + 1);
    cell.collation = 0;
  } else {
    cell.SetStringRef(pattern + start, word, 0);
  }
  cell.sign = marks;
  return kOk;
}

}  // namespace trelun
