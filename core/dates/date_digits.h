#pragma once
// Writing the digit fields of dates and times. Fields outside 0-99 are
// clamped into the table rather than read past it.
#include <cstdint>

#include "core/dates/day_number.h"

namespace trelun::date_digits {

inline char* PutTwo(char* p, int32_t v) {
  if (v < 0) v = 0;
  if (v > 99) v = 99;
  p[0] = kTwoDigitTable[2 * v];
  p[1] = kTwoDigitTable[2 * v + 1];
  return p + 2;
}

// Zero-padded to `width` digits (more when the value needs them); a negative
// value carries its sign.
inline char* PutPadded(char* p, int64_t v, int width) {
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (v < 0) *p++ = '-';
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = n; i < width; ++i) *p++ = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// A year as four digits, or as it stands outside 0-9999.
inline char* PutYear(char* p, int32_t year) {
  if (year < 0 || year > 9999) return PutPadded(p, year, 1);
  p = PutTwo(p, year / 100);
  return PutTwo(p, year % 100);
}

inline char* PutText(char* p, const char* text) {
  while (*text != 0) *p++ = *text++;
  return p;
}

}  // namespace trelun::date_digits
