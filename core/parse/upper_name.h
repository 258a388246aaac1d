#pragma once
// A name upper-cased, its quotes ("", '' or ``) taken off, as the parsers
// store names they look up letter case aside (user variables among them).
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// Bytes of an upper-cased name, NUL included, that `out` must hold.
inline constexpr int32_t kUpperNameRoom = 512;

// `word` (`n` bytes) into `out` (kUpperNameRoom bytes), ASCII letters
// upper-cased; `outLength` receives its bytes with the NUL. 0, or
// kBadArgument for a lone quote or a name longer than 511 bytes.
inline int32_t UpperName(const char* word, int32_t n, char* out, int32_t& outLength) {
  out[0] = '\0';
  outLength = 1;
  if (n <= 0) return kOk;
  const char q = word[0];
  const char* from = word;
  int32_t count = n;
  if (q == '"' || q == '\'' || q == '`') {
    if (n < 2) return kBadArgument;  // a lone quote at the end of a statement
    from = word + 1;
    count = n - 2;
  }
  if (count > kUpperNameRoom - 1) return kBadArgument;
  for (int32_t i = 0; i < count; ++i) {
    const char c = from[i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out[count] = '\0';
  outLength = count + 1;
  return kOk;
}

}  // namespace trelun
