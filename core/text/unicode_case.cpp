#include "core/text/unicode_case.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf.h"
#include "platform/utf8_char.h"

namespace trelun {
namespace {

struct CaseMapping {
  char32_t from;
  char32_t to;
};

#include "core/text/unicode_case_table.inc"

template <size_t N>
char32_t Lookup(const CaseMapping (&table)[N], char32_t code_point) {
  const CaseMapping* end = table + N;
  const CaseMapping* found =
      std::lower_bound(table, end, code_point, [](const CaseMapping& m, char32_t c) { return m.from < c; });
  return found != end && found->from == code_point ? found->to : code_point;
}

// Walks the text one unit at a time: a well-formed character (its code point
// changed) or a single byte that is none. `emit` takes the code point, or
// the byte with `is_byte` set.
template <typename Emit>
void ForEachUnit(std::string_view text, TextCase to, Emit emit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t at = 0; at < text.size();) {
    if (bytes[at] < 0x80) {
      const char32_t c = bytes[at];
      emit(ChangeLetterCase(c, to), false);
      ++at;
      continue;
    }
    char32_t code_point = 0;
    const size_t length = platform::DecodeUtf8Strict(bytes + at, text.size() - at, code_point);
    if (length == 0) {
      emit(bytes[at], true);
      ++at;
    } else {
      emit(ChangeLetterCase(code_point, to), false);
      at += length;
    }
  }
}

size_t EncodedSize(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

char32_t ChangeLetterCase(char32_t code_point, TextCase to) {
  if (code_point < 0x80) {
    const bool lower = code_point >= 'a' && code_point <= 'z';
    const bool upper = code_point >= 'A' && code_point <= 'Z';
    if (to == TextCase::kUpper && lower) return code_point - 0x20;
    if (to == TextCase::kLower && upper) return code_point + 0x20;
    return code_point;
  }
  return to == TextCase::kUpper ? Lookup(kUpperMappings, code_point) : Lookup(kLowerMappings, code_point);
}

size_t CaseChangedSize(std::string_view text, TextCase to) {
  size_t size = 0;
  ForEachUnit(text, to, [&](char32_t c, bool is_byte) { size += is_byte ? 1 : EncodedSize(c); });
  return size;
}

size_t WriteCaseChanged(std::string_view text, TextCase to, char* out) {
  char* at = out;
  ForEachUnit(text, to, [&](char32_t c, bool is_byte) {
    if (is_byte) {
      *at++ = static_cast<char>(c);
    } else {
      at += platform::EncodeUtf8(c, at);
    }
  });
  return static_cast<size_t>(at - out);
}

}  // namespace trelun
