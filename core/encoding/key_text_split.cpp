#include "core/encoding/key_text_split.h"

#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/text/like_pattern.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

bool IsSeparator(char c) { return IsKeyTextSeparator(static_cast<uint8_t>(c)); }

// Leading separators of a literal when they are skipped.
size_t SeparatorsAt(const LikeToken& literal, int32_t mode) {
  if (mode != kKeySkipSeparators) return 0;
  size_t n = 0;
  while (n < literal.size && IsSeparator(static_cast<char>(literal.bytes[n]))) ++n;
  return n;
}

}  // namespace

int32_t SplitKeyText(const char* pattern, int32_t patternLength, bool present, ValueCell& cell, bool copy,
                     int32_t mode) {
  if (!present || pattern == nullptr) return kOk;
  const auto* p = reinterpret_cast<const uint8_t*>(pattern);
  const size_t size = patternLength > 0 ? static_cast<size_t>(patternLength) : 0;
  uint8_t marks = 0;
  // Leading wildcards and separators, up to the literal that holds the word.
  LikeToken token = ReadLikeToken(p, size, 0);
  size_t skipped = 0;
  for (; token.kind != kLikeEnd; token = ReadLikeToken(p, size, token.next)) {
    if (token.kind == kLikeAnyChars) {
      if ((marks & kKeyLeadingOne) == 0) marks |= kKeyLeadingAny;
      continue;
    }
    if (token.kind == kLikeOneChar) {
      marks |= kKeyLeadingOne;
      continue;
    }
    skipped = SeparatorsAt(token, mode);
    if (skipped > 0) marks |= kKeyLeadingOne;
    if (skipped < token.size) break;
  }
  const char* start = token.kind == kLikeLiteral ? reinterpret_cast<const char*>(token.bytes) + skipped
                                                 : pattern + token.next;
  const auto word = static_cast<uint32_t>(token.kind == kLikeLiteral ? token.size - skipped : 0);
  const LikeToken after = ReadLikeToken(p, size, token.next);
  if (token.kind == kLikeLiteral && after.kind == kLikeOneChar) {
    marks |= kKeyTrailingOne;
  } else if (token.kind == kLikeLiteral && after.kind == kLikeAnyChars) {
    marks |= kKeyTrailingAny;
    if (ReadLikeToken(p, size, after.next).kind != kLikeEnd) marks |= kKeyTrailingMore;
  }
  if (copy) {
    auto* text = static_cast<char*>(std::malloc(word + 1));
    if (text == nullptr) return kOutOfMemory;
    if (word > 0) std::memcpy(text, start, word);
    text[word] = '\0';
    SetTextValue(cell, text, word + 1);
    cell.collation = 0;
  } else {
    cell.SetStringRef(start, word, 0);
  }
  cell.sign = marks;
  return kOk;
}

}  // namespace trelun
