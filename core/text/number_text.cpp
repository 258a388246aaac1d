/*
 * Turns digit text into numbers and counts the digits of numbers, keeping no state between calls.
 * One character-to-value mapping, with letters reaching 35, serves both the radix parser and the
 * hexadecimal test, and each applies its own upper limit.
 */
#include "core/text/number_text.h"

#include <cmath>

namespace trelun {
namespace {

// The value of a digit character, or -1.
int32_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

constexpr int32_t kMaxFractionDigits = 17;

}  // namespace

uint32_t ParseRadixDigits(std::string_view text, size_t start, uint32_t radix, uint8_t* valid) {
  uint32_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const int32_t digit = DigitValue(text[i]);
    // A digit equal to the radix is no digit of it.
    if (digit < 0 || static_cast<uint32_t>(digit) >= radix) {
      // Written on failure only, so the caller presets it; it tells a bad digit from a text whose
      // value really is 0xEFFFFFFF.
      if (valid != nullptr) *valid = 0;
      return kBadRadixDigits;
    }
    value = value * radix + static_cast<uint32_t>(digit);
  }
  return value;
}

int32_t CountIntDigits(int64_t value) {
  int32_t digits = 1;
  // Division truncates toward zero, so negative values, INT64_MIN included, are counted without
  // being negated.
  while (value / 10 != 0) {
    value /= 10;
    ++digits;
  }
  return digits;
}

int32_t CountDoubleDigits(double value) {
  if (!std::isfinite(value)) return 0;
  const double whole = std::trunc(value);
  // The limit lies below 2^63, which keeps the cast to int64_t in range; larger magnitudes are
  // counted through log10.
  int32_t digits = std::fabs(whole) < 9.2e18 ? CountIntDigits(static_cast<int64_t>(whole))
                                              : static_cast<int32_t>(std::log10(std::fabs(whole))) + 1;
  double fraction = std::fabs(value - whole);
  for (int32_t i = 0; i < kMaxFractionDigits && fraction > 1e-10; ++i) {
    fraction *= 10;
    fraction -= std::trunc(fraction);
    ++digits;
  }
  return digits;
}

double PowerInt(double x, int32_t n) {
  double result = 1.0;
  // Widened before negating, because -INT32_MIN does not fit in 32 bits.
  uint64_t bits = n < 0 ? -static_cast<int64_t>(n) : n;
  while (bits != 0) {
    if ((bits & 1) != 0) result *= x;
    x *= x;
    bits >>= 1;
  }
  return n < 0 ? 1.0 / result : result;
}

int32_t IsNumberMaskText(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != '.' && *text != '0' && *text != '9' && *text != 'D') return 0;
  }
  return 1;
}

bool IsHexText(const char* text) {
  for (; *text != '\0'; ++text) {
    if (DigitValue(*text) < 0 || DigitValue(*text) > 15) return false;
  }
  return true;
}

}  // namespace trelun
