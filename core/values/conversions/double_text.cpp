/*
 * Turns a double into text in two stages: the standard library supplies the shortest digits that
 * read back exactly, and these are split into bare digits and a point position. From that position
 * and the digit count the plain or the exponent form is chosen and written.
 */
#include "core/values/conversions/double_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace trelun {
namespace {

// The point may sit this far either side of the first digit before the
// exponent form is used.
constexpr int kMaxPlainExponent = 15;

struct ShortestDigits {
  bool negative = false;
  char digits[20] = {};
  int count = 0;
  int point = 0;  // digits before the point: the decimal exponent plus one
};

// Reads to_chars' shortest scientific form "-d.ddde+XX".
ShortestDigits SplitShortest(double value) {
  // Room for a sign, 17 digits, a point and an exponent of three digits, so the result is used
  // without an error check.
  char text[40];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  ShortestDigits out;
  const char* p = text;
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') out.digits[out.count++] = *p;
  }
  int exponent = 0;
  if (p < r.ptr && *(p + 1) == '+') ++p;  // from_chars takes no plus sign
  std::from_chars(p + 1, r.ptr, exponent);
  out.point = exponent + 1;
  return out;
}

char* Zeros(char* out, int n) {
  std::memset(out, '0', static_cast<size_t>(n));
  return out + n;
}

char* Digits(char* out, const char* digits, int n) {
  std::memcpy(out, digits, static_cast<size_t>(n));
  return out + n;
}

// Digits "25" with point 1 give "2.5", "1" with point -3 gives "0.0001", and "1" with point 3
// gives "100".
char* WritePlain(const ShortestDigits& d, char* out) {
  if (d.point <= 0) {
    *out++ = '0';
    *out++ = '.';
    out = Zeros(out, -d.point);
    return Digits(out, d.digits, d.count);
  }
  if (d.point < d.count) {
    out = Digits(out, d.digits, d.point);
    *out++ = '.';
    return Digits(out, d.digits + d.point, d.count - d.point);
  }
  out = Digits(out, d.digits, d.count);
  return Zeros(out, d.point - d.count);
}

char* WriteExponent(const ShortestDigits& d, char* out) {
  *out++ = d.digits[0];
  if (d.count > 1) {
    *out++ = '.';
    out = Digits(out, d.digits + 1, d.count - 1);
  }
  *out++ = 'e';
  // The integer form of to_chars writes no plus sign and no leading zeros; the exponent of a
  // double needs four characters at most.
  return std::to_chars(out, out + 8, d.point - 1).ptr;
}

bool PlainFits(const ShortestDigits& d) {
  // 1e-15 has point -14 and stays plain, 1e-16 does not. Above 15 places a number stays plain only
  // if it has digits after the point, as 1234567890123456.5 does.
  return d.point > -kMaxPlainExponent && (d.point <= kMaxPlainExponent || d.count > d.point);
}

}  // namespace

int WriteDoubleText(double value, char* buffer) {
  // Handled first because the split below expects digits and would take the letters of "inf" for
  // them.
  if (!std::isfinite(value)) {
    const char* text = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    std::strcpy(buffer, text);
    return static_cast<int>(std::strlen(text));
  }
  const ShortestDigits d = SplitShortest(value);
  char* out = buffer;
  if (d.negative) *out++ = '-';
  out = PlainFits(d) ? WritePlain(d, out) : WriteExponent(d, out);
  *out = '\0';
  return static_cast<int>(out - buffer);
}

}  // namespace trelun
