#include "core/values/conversions/size_text.h"

#include "core/values/cell/number_text.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int64_t ParseSizeValue(std::string_view text) {
  const size_t n = text.size();
  if (n == 0 || n > 62) return 0;
  auto multiplier_of = [](char c) -> int64_t {
    switch (Upper(c)) {
      case 'K': return int64_t{1} << 10;
      case 'M': return int64_t{1} << 20;
      case 'G': return int64_t{1} << 30;
      case 'T': return int64_t{1} << 40;
      default: return 0;
    }
  };
  auto number = [](std::string_view digits) -> int64_t {
    return GetNumericKind(digits) != kNumericNone ? TextToBigint(digits) : 0;
  };
  // A count that does not fit 64 bits is invalid.
  auto scaled = [&number](std::string_view digits, int64_t multiplier) -> int64_t {
    int64_t bytes = 0;
    if (__builtin_mul_overflow(number(digits), multiplier == 0 ? 1 : multiplier, &bytes)) return 0;
    return bytes;
  };
  const char last = Upper(text[n - 1]);
  if (last == 'B' && n > 2) {
    const int64_t m = multiplier_of(text[n - 2]);
    if (m != 0) return scaled(text.substr(0, n - 2), m);
    return number(text);
  }
  if (IsDigit(last)) return number(text);
  if (HexDigit(last) >= 0) return GetNumericKind(text) == kNumericHexOrSize ? number(text) : 0;
  return scaled(text.substr(0, n - 1), multiplier_of(last));
}

}  // namespace trelun
