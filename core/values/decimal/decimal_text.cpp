#include "core/values/decimal/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/values/cell/number_text.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_magnitude.h"
#include "core/values/decimal/decimal_shown_scale.h"
#include "core/values/decimal/decimal_magnitude128.h"

namespace trelun {

using decimal_detail::Decimal;
using decimal_detail::Load;
using decimal_detail::Store;
using decimal_detail::Wide;
using u128 = unsigned __int128;

namespace {

constexpr uint64_t kLimbBase64 = kDecimalLimbBase;

Decimal FromMagnitude(u128 m, int scale, uint8_t sign) {
  Decimal d{};
  int i = 0;
  for (; i < kDecimalMaxLimbs && (m >> 64) != 0; ++i) {
    d.limb[i] = static_cast<uint32_t>(m % kLimbBase64);
    m /= kLimbBase64;
  }
  // Below 2^64 the cheaper 64-bit division serves.
  for (uint64_t low = static_cast<uint64_t>(m); i < kDecimalMaxLimbs && low != 0; ++i) {
    d.limb[i] = static_cast<uint32_t>(low % kLimbBase64);
    low /= kLimbBase64;
  }
  d.count = std::max(decimal_detail::UsedLimbs(d.limb, kDecimalMaxLimbs), 1);
  d.scale = scale;
  d.sign = sign;
  return d;
}


void StoreMagnitude(DecimalValue& result, u128 m, int scale, uint8_t sign) {
  Store(result, FromMagnitude(m, scale, sign));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The value at scale 0 (rounded or truncated); false when that needs more
// than 36 digits.
bool IntegerPart(const Decimal& d, bool round, u128* magnitude) {
  Wide w = decimal_detail::ToWide(d);
  if (d.scale < 0) {
    if (decimal_detail::DigitCount(w) - d.scale > kDecimalMaxDigits && w.count != 0) return false;
    decimal_detail::ShiftUp(w, -d.scale);
  } else if (d.scale > 0) {
    if (decimal_detail::ShiftDown(w, d.scale) >= 5 && round) decimal_detail::Increment(w);
  }
  if (decimal_detail::DigitCount(w) > 38) return false;
  u128 m = 0;
  for (int i = w.count - 1; i >= 0; --i) m = m * kLimbBase64 + w.limb[i];
  *magnitude = m;
  return true;
}

// Trailing zero digits of a non-zero magnitude.
int TrailingZeros(const Decimal& d) {
  int t = 0;
  for (int i = 0; i < kDecimalMaxLimbs; ++i) {
    uint32_t limb = d.limb[i];
    if (limb == 0) {
      t += 9;
      continue;
    }
    while (limb % 10 == 0) {
      limb /= 10;
      ++t;
    }
    return t;
  }
  return t;
}

}  // namespace

void DecimalFromInt(int32_t x, DecimalValue& result) { DecimalFromBigint(x, result); }

void DecimalFromBigint(int64_t x, DecimalValue& result) {
  uint64_t m = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  StoreMagnitude(result, m, 0, x < 0 ? 1 : 0);
}

void DecimalFromUnsignedBigint(uint64_t x, DecimalValue& result) { StoreMagnitude(result, x, 0, 0); }

void DecimalFromDouble(double x, DecimalValue& result) {
  if (x == 0 || std::isnan(x)) {
    StoreMagnitude(result, 0, 0, 0);
    return;
  }
  if (std::isinf(x)) {
    SetValueNull(result);
    return;
  }
  const uint8_t sign = x < 0 ? 1 : 0;
  const double y = std::fabs(x);
  if (y < 1e-99) {
    StoreMagnitude(result, 0, 0, 0);
    return;
  }
  if (y < 1e36 && y == std::trunc(y)) {
    // A whole double is an integer of at most 36 digits: exactly that one.
    StoreMagnitude(result, static_cast<u128>(y), 0, sign);
    return;
  }
  // Otherwise the fewest significant digits (at most 17) that read back as
  // the same double: a DECIMAL of 15 digits or fewer that became a double
  // comes back unchanged, and no digit stands for noise below the double's
  // precision.
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, y, std::chars_format::scientific);
  const char* const e = std::find(text, written.ptr, 'e');
  uint64_t shortest = 0;
  int digits = 0;
  for (const char* p = text; p < e; ++p) {
    if (*p == '.') continue;
    shortest = shortest * 10 + static_cast<unsigned>(*p - '0');
    ++digits;
  }
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), written.ptr, exponent);
  int scale = digits - 1 - exponent;
  while (shortest % 10 == 0) {
    shortest /= 10;
    --scale;
    --digits;
  }
  // A scale below the lowest one is met with zeros in the magnitude, as far
  // as 36 digits allow.
  u128 magnitude = shortest;
  for (; scale < kDecimalMinScale && digits < kDecimalMaxDigits; ++scale, ++digits) magnitude *= 10;
  if (scale < kDecimalMinScale) {
    SetValueNull(result);
    return;
  }
  StoreMagnitude(result, magnitude, scale, sign);
}

int32_t DecimalFromText(const char* text, DecimalValue& result) {
  return DecimalFromText(std::string_view(text == nullptr ? "" : text), result);
}

int32_t DecimalFromText(std::string_view text, DecimalValue& result) {
  // A NUL ends the text as well as the end of the view.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const size_t n = text.size();
  auto at = [&](size_t k) -> char { return k < n ? text[k] : '\0'; };

  size_t i = 0;
  while (at(i) == ' ') ++i;
  uint8_t sign = 0;
  const char first = at(i);
  if (first == '-' || first == '+') {
    sign = first == '-';
    ++i;
  } else if ((first == 'b' || first == 'B') && at(i + 1) == '\'') {
    // Bit and hexadecimal literals are unsigned; beyond 64 bits they hold
    // the largest unsigned 64-bit value.
    DecimalFromUnsignedBigint(ReadRadixDigits(text.substr(i + 2), 2), result);
    return kOk;
  } else if (first == '0' && at(i + 1) == 'b') {
    i += 2;
    if (at(i) == '\'') ++i;
    DecimalFromUnsignedBigint(ReadRadixDigits(text.substr(i), 2), result);
    return kOk;
  } else if (first == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
    DecimalFromUnsignedBigint(ReadRadixDigits(text.substr(i + 2), 16), result);
    return kOk;
  } else if (first == 'N' || first == 'n') {
    std::string_view rest = text.substr(i);
    const bool not_a_number = (rest.size() == 2 || rest.size() == 3) && Lower(rest[1]) == 'a' &&
                              (rest.size() == 2 || Lower(rest[2]) == 'n');
    SetValueNull(result);
    return not_a_number ? kOk : kDecimalLoadFailed;
  }

  // Significant digits: the first 36 are kept, the 37th decides the
  // rounding; leading zeros are not significant. The kept digits gather in
  // two 64-bit integers of up to 18 digits each, joined at the end.
  constexpr size_t kHalfDigits = kDecimalMaxDigits / 2;
  uint64_t high_digits = 0;
  uint64_t low_digits = 0;
  int round_digit = 0;
  size_t significant = 0;
  auto take = [&](char c) {
    const uint32_t digit = static_cast<uint32_t>(c - '0');
    if (significant < kHalfDigits) {
      high_digits = high_digits * 10 + digit;
    } else if (significant < kDecimalMaxDigits) {
      low_digits = low_digits * 10 + digit;
    } else if (significant == kDecimalMaxDigits) {
      round_digit = static_cast<int>(digit);
    }
    ++significant;
  };

  size_t integer_digits = 0;    // all of them, leading zeros included
  size_t integer_significant = 0;
  const char* p = text.data() + std::min(i, n);
  const char* const end = text.data() + n;
  while (p < end && *p == '0') {
    ++integer_digits;
    ++p;
  }
  for (; p < end && IsDigit(*p); ++p) {
    take(*p);
    ++integer_digits;
    ++integer_significant;
  }
  bool point = false;
  size_t fraction_leading_zeros = 0;
  size_t fraction_digits = 0;
  if (p < end && *p == '.') {
    point = true;
    ++p;
    if (significant == 0) {
      for (; p < end && *p == '0'; ++p) ++fraction_leading_zeros;
      fraction_digits = fraction_leading_zeros;
    }
    for (; p < end && IsDigit(*p); ++p) {
      take(*p);
      ++fraction_digits;
    }
  }
  i = static_cast<size_t>(p - text.data());
  if (integer_digits == 0 && !point) {
    SetValueNull(result);
    return kOk;
  }
  // Every exponent digit counts (1e0005 is 100000). Counts and exponent meet
  // in 64-bit arithmetic: the counts are bounded by the text's length, and
  // the exponent stops growing at 2^40, beyond the length of any text the
  // server holds, so no sum overflows and a huge exponent stays out of range.
  constexpr int64_t kExponentCeiling = int64_t{1} << 40;
  int64_t exponent = 0;
  if (at(i) == 'e' || at(i) == 'E') {
    size_t k = i + 1;
    const bool negative_exponent = at(k) == '-';
    if (at(k) == '-' || at(k) == '+') ++k;
    for (; IsDigit(at(k)); ++k) {
      if (exponent < kExponentCeiling) exponent = exponent * 10 + (at(k) - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }

  // Scale = kept fraction digits (negative when integer digits were
  // dropped), less the exponent.
  const int kept_count = static_cast<int>(std::min<size_t>(significant, kDecimalMaxDigits));
  int64_t scale;
  if (kept_count == 0) {
    scale = static_cast<int64_t>(fraction_digits);
  } else if (integer_significant > 0) {
    scale = kept_count - static_cast<int64_t>(integer_significant);
  } else {
    scale = static_cast<int64_t>(fraction_leading_zeros) + kept_count;
  }
  scale -= exponent;
  // A rounding carry below takes one more digit off, so a scale one above
  // the largest may still come back into range.
  if (scale < kDecimalMinScale || scale > kDecimalMaxScale + 1) {
    SetValueNull(result);
    return kOk;
  }
  // The high half is followed by the low_count digits of the low half.
  const int low_count = std::max(kept_count - static_cast<int>(kHalfDigits), 0);
  const uint64_t low_place = static_cast<uint64_t>(decimal_detail::kPowersOfTen128[low_count]);
  decimal_detail::Magnitude128 m = static_cast<decimal_detail::Magnitude128>(high_digits) * low_place + low_digits;
  if (round_digit >= 5) ++m;
  Decimal d;
  if (!decimal_detail::RoundToDecimal128(m, static_cast<int>(scale), sign, &d) || d.scale > kDecimalMaxScale) {
    SetValueNull(result);
    return kOk;
  }
  Store(result, d);
  return kOk;
}

int32_t TextToInt(std::string_view text) {
  DecimalValue d{};
  (void)DecimalFromText(text, d);  // text that is no number is NULL: 0
  return d.type == ValueType::Decimal ? DecimalToInt(d, false) : 0;
}

int64_t TextToBigint(std::string_view text) {
  DecimalValue d{};
  (void)DecimalFromText(text, d);  // as above
  return d.type == ValueType::Decimal ? DecimalToBigint(d, false) : 0;
}

int32_t DecimalToInt(const DecimalValue& value, bool round) {
  const Decimal d = Load(value);
  if (d.count == 0) return 0;
  u128 m;
  if (!IntegerPart(d, round, &m)) return 0;
  if (m >= static_cast<u128>(kLimbBase64) * kLimbBase64) return 0;  // three or more limbs
  uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(m));
  return static_cast<int32_t>(d.sign ? 0u - low : low);
}

int64_t DecimalToBigint(const DecimalValue& value, bool round) {
  const Decimal d = Load(value);
  if (d.count == 0) return 0;
  u128 m;
  if (!IntegerPart(d, round, &m)) return 0;
  constexpr u128 kMostNegative = static_cast<u128>(1) << 63;
  if (d.sign) {
    if (m > kMostNegative) return 0;
    return static_cast<int64_t>(0 - static_cast<uint64_t>(m));
  }
  if (m > static_cast<u128>(UINT64_MAX)) return 0;
  return static_cast<int64_t>(static_cast<uint64_t>(m));
}

double DecimalToDouble(const DecimalValue& value) {
  const Decimal d = Load(value);
  double v = 0;
  for (int i = kDecimalMaxLimbs - 1; i >= 0; --i) v = v * 1e9 + d.limb[i];
  int k = d.scale < 0 ? -d.scale : d.scale;
  double factor = 1;
  for (; k >= 9; k -= 9) factor *= 1e9;
  factor *= static_cast<double>(kPowersOfTen[k]);
  v = d.scale < 0 ? v * factor : v / factor;
  // A DECIMAL zero has no sign (ROUND(-0.4) is 0): its DOUBLE is +0, never
  // the -0 that would show as "-0".
  return d.sign && v != 0 ? -v : v;
}

namespace {

int WriteDecimal(const Decimal& d, char* out) {
  char* p = out;
  if (d.count == 0) {
    *p = '\0';
    return 0;
  }
  const int used = decimal_detail::UsedLimbs(d.limb, kDecimalMaxLimbs);
  if (used == 0) {
    *p++ = '0';
    if (d.scale > 0) {
      *p++ = '.';
      for (int k = 0; k < d.scale; ++k) *p++ = '0';
    }
    *p = '\0';
    return static_cast<int>(p - out);
  }
  if (d.sign) *p++ = '-';
  char digits[kDecimalMaxDigits + 1];
  int n = std::snprintf(digits, sizeof digits, "%u", d.limb[used - 1]);
  for (int i = used - 2; i >= 0; --i) n += std::snprintf(digits + n, sizeof digits - static_cast<size_t>(n), "%09u", d.limb[i]);
  if (d.scale <= 0) {
    std::memcpy(p, digits, static_cast<size_t>(n));
    p += n;
    for (int k = 0; k < -d.scale; ++k) *p++ = '0';
  } else if (d.scale < n) {
    std::memcpy(p, digits, static_cast<size_t>(n - d.scale));
    p += n - d.scale;
    *p++ = '.';
    std::memcpy(p, digits + n - d.scale, static_cast<size_t>(d.scale));
    p += d.scale;
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int k = 0; k < d.scale - n; ++k) *p++ = '0';
    std::memcpy(p, digits, static_cast<size_t>(n));
    p += n;
  }
  *p = '\0';
  return static_cast<int>(p - out);
}

}  // namespace

int DecimalToText(const DecimalValue& value, char* buffer) {
  if (CarriesShownScale(value)) return WriteDecimal(Load(ShownDecimal(value)), buffer);
  Decimal d = Load(value);
  if (d.precision == kQuotientPrecision && d.scale > 9 && d.count != 0) {
    // Quotients show nine significant fraction digits at most.
    const int digits = decimal_detail::DigitCount(d.limb, kDecimalMaxLimbs);
    const int integer_digits = digits - d.scale;
    // Fewer than nine significant digits keep their own scale.
    const int shown_scale = integer_digits < 0 ? std::min(d.scale - digits + 9, d.scale) : 9;
    DecimalValue shortened{};
    // Fewer fraction digits always fit: a carry adds one digit where at least
    // one was dropped.
    (void)DecimalRescale(value, shortened, static_cast<int8_t>(shown_scale), true);
    int n = WriteDecimal(Load(shortened), buffer);
    if (std::memchr(buffer, '.', static_cast<size_t>(n)) != nullptr) {
      while (n > 0 && buffer[n - 1] == '0') --n;
      if (n > 0 && buffer[n - 1] == '.') --n;
      buffer[n] = '\0';
    }
    return n;
  }
  return WriteDecimal(d, buffer);
}

int DecimalToHexText(const DecimalValue& value, char* buffer) {
  buffer[0] = '\0';
  if (value.type != ValueType::Decimal) return 0;
  const Decimal d = Load(value);
  u128 m;
  if (d.count == 0 || !IntegerPart(d, true, &m)) return 0;
  constexpr u128 kInt64Max = static_cast<u128>(INT64_MAX);
  const bool negative = d.sign != 0 && m != 0;
  if (m <= kInt64Max) {
    const uint64_t v = static_cast<uint64_t>(m);
    if (!negative) {
      return std::snprintf(buffer, 65, v > 2147483647u ? "0x%016llx" : "0x%08llx", static_cast<unsigned long long>(v));
    }
    const uint64_t twos = 0 - v;
    if (v > 2147483647u) return std::snprintf(buffer, 65, "0x%016llx", static_cast<unsigned long long>(twos));
    return std::snprintf(buffer, 65, "0x%08x", static_cast<unsigned>(twos & 0xFFFFFFFFu));
  }
  // Wider magnitudes: the bytes of the magnitude, most significant first;
  // a negative value as its 128-bit two's complement.
  static const char kHex[] = "0123456789abcdef";
  u128 bits = negative ? 0 - m : m;
  int bytes = 16;
  if (!negative) {
    bytes = 8;
    while (bytes < 16 && (bits >> (8 * bytes)) != 0) ++bytes;
  }
  int n = 0;
  for (int b = bytes - 1; b >= 0; --b) {
    const unsigned byte = static_cast<unsigned>((bits >> (8 * b)) & 0xFF);
    buffer[n++] = kHex[byte >> 4];
    buffer[n++] = kHex[byte & 15];
  }
  buffer[n] = '\0';
  return n;
}

int32_t DecimalTrimForDisplay(DecimalValue& value) {
  const Decimal d = Load(value);
  if (d.scale <= 0 || d.count == 0) return kOk;
  const int n = decimal_detail::DigitCount(d.limb, kDecimalMaxLimbs);
  const int t = n == 0 ? d.scale : TrailingZeros(d);
  const int integer_digits = n - d.scale;
  int target;
  if (t >= d.scale) {
    target = 0;
  } else {
    target = d.scale - t;
    if (n > d.scale) {
      if (target > 6) target = integer_digits + t >= 6 ? 6 : 12 - integer_digits - t;
    } else if (n >= 9 && n - t > 9) {
      target = d.scale - n + 9;
    }
  }
  DecimalValue rescaled{};
  if (DecimalRescale(value, rescaled, static_cast<int8_t>(target), true) == kOk &&
      rescaled.type == ValueType::Decimal) {
    Decimal shown = Load(rescaled);
    shown.precision = d.precision;
    Store(value, shown);
  }
  return kOk;
}

namespace {

// The exact integer held by a DECIMAL, when it is one and within the limit.
bool ExactInteger(const Decimal& d, u128 limit, u128* magnitude) {
  if (d.count == 0) return false;
  if (d.scale > 0) {
    if (d.scale > 35) return false;
    const bool zero = decimal_detail::IsZero(d.limb, kDecimalMaxLimbs);
    if (!zero && TrailingZeros(d) < d.scale) return false;
  }
  u128 m;
  if (!IntegerPart(d, false, &m) || m > limit) return false;
  *magnitude = m;
  return true;
}

template <typename Int>
int DecimalForCompare(const Decimal& d, u128 limit, Int* out) {
  u128 m;
  if (!ExactInteger(d, limit, &m)) return 0;
  const auto v = static_cast<Int>(m);
  *out = d.sign ? static_cast<Int>(-v) : v;
  return 1;
}

void Narrow(DecimalValue& cell, u128 limit, int max_integer_digits, ValueType target) {
  const Decimal d = Load(cell);
  if (d.count == 0) return;
  if (d.scale < 0 && decimal_detail::DigitCount(d.limb, kDecimalMaxLimbs) - d.scale > max_integer_digits) return;
  u128 m;
  if (!ExactInteger(d, limit, &m)) return;
  if (d.sign && m == limit) return;
  const int64_t v = d.sign ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
  // No byte of the DECIMAL stays to be read as the integer's flag, width or
  // mark.
  SetDecimalEmpty(cell);
  if (target == ValueType::Int) {
    SetValueInt(cell, static_cast<int32_t>(v));
  } else {
    SetValueBigint(cell, v);
  }
}

}  // namespace

void DecimalNarrowToInt(DecimalValue& cell) { Narrow(cell, INT32_MAX, 10, ValueType::Int); }

void DecimalNarrowToBigint(DecimalValue& cell) { Narrow(cell, INT64_MAX, 20, ValueType::Bigint); }

namespace {

template <typename Int>
int ValueForCompare(const ValueCell& cell, u128 limit, Int* out) {
  switch (cell.type) {
    case ValueType::Int:
      *out = cell.Int();
      return 1;
    case ValueType::Bigint: {
      const int64_t v = cell.Bigint();
      if (static_cast<u128>(v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v)) > limit + (v < 0)) return 0;
      *out = static_cast<Int>(v);
      return 1;
    }
    case ValueType::Double: {
      DecimalValue d{};
      DecimalFromDouble(cell.Double(), d);
      if (d.type != ValueType::Decimal) return 0;
      return DecimalForCompare(Load(d), limit, out);
    }
    case ValueType::Decimal:
      return DecimalForCompare(Load(cell), limit, out);
    default:
      return 0;
  }
}

}  // namespace

int ValueToIntForCompare(const ValueCell& cell, int32_t* out) { return ValueForCompare(cell, INT32_MAX, out); }

int ValueToBigintForCompare(const ValueCell& cell, int64_t* out) {
  return ValueForCompare(cell, INT64_MAX, out);
}

}  // namespace trelun
