#pragma once
// The words after "name." that read a sequence's value, as both parsers
// know them: NEXTVAL (code 52) and CURRVAL (53), any case.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/parse/function_codes.h"
#include "core/text/ascii_fold.h"

namespace trelun {

// A sequence name fills at most 31 bytes of its 32-byte field.
inline constexpr size_t kLongestSequenceNameText = 31;
// The result kind a sequence value reports to the call dispatcher.
inline constexpr uint8_t kSequenceCallResult = 1;

namespace sequence_words_detail {
inline bool Is(const char* word, int32_t length, const char* upper) {
  if (length < 0 || static_cast<size_t>(length) != std::strlen(upper)) return false;
  for (int32_t i = 0; i < length; ++i) {
    if (AsciiUpper(word[i]) != upper[i]) return false;
  }
  return true;
}
}  // namespace sequence_words_detail

// 52, 53, or 0 for any other word.
inline uint8_t SequenceValueCode(const char* word, int32_t length) {
  if (sequence_words_detail::Is(word, length, "NEXTVAL")) return function_code::kNextValue;
  if (sequence_words_detail::Is(word, length, "CURRVAL")) return function_code::kCurrentValue;
  return 0;
}

// The word a sequence value's display text ends with.
inline const char* SequenceValueWord(uint8_t code) {
  return code == function_code::kNextValue ? "NEXTVAL" : "CURRVAL";
}

}  // namespace trelun
