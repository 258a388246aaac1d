/*
 * Converts DECIMAL values to their stored bytes and back, and reports how many bytes that takes.
 * Packing first picks a magnitude width, either from a precision or from the value's own digits,
 * and then one writer emits header, scale and magnitude. A value too long for the width of a
 * requested precision is rounded to fewer digits first. The size functions repeat the width choice
 * made by packing, so the two sides must change together. Unpacking assigns a precision that leads
 * back to the same width for every non-empty magnitude.
 */
#include "core/values/decimal/packed_decimal.h"

#include <algorithm>
#include <cstring>

#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_magnitude128.h"
#include "core/values/decimal/decimal_shown_scale.h"

namespace trelun {

using decimal_detail::Decimal;
using decimal_detail::Load;
using decimal_detail::Store;

namespace {

// Larger than any real byte count, so it can travel in the same field as one.
constexpr uint8_t kNoClass = 0xFF;

struct PackClass {
  uint8_t bytes;  // magnitude bytes: 0, 1, 2, 3, 4, 8, 12, 16, or kNoClass
  bool binary;
};

int Digits(const Decimal& d) { return decimal_detail::DigitCount(d.limb, kDecimalMaxLimbs); }

// The class that holds a value of D digits in a column of precision P, or
// kNoClass when the value has more digits than the class holds.
PackClass ClassForPrecision(int precision, const Decimal& d) {
  const int digits = Digits(d);
  const uint32_t low = d.limb[0];
  // The limit is what the bytes can hold, not the decimal precision: a column of precision 2
  // accepts 255 in its single byte but not 256. Up to 9 digits, the lowest limb is the whole
  // magnitude.
  if (precision < 3) return {digits < 3 || (digits == 3 && low < 256) ? uint8_t{1} : kNoClass, false};
  if (precision < 5) return {digits < 5 || (digits == 5 && low < 65536) ? uint8_t{2} : kNoClass, false};
  if (precision < 8) return {digits < 8 || (digits == 8 && low < 16777216) ? uint8_t{3} : kNoClass, false};
  if (precision < 10) {
    if (digits < 10) return {4, false};
    // Ten digits need two limbs, but up to 4294967295 they still fit four bytes as a plain
    // integer, so the column keeps its fixed width.
    if (digits == 10 && decimal_detail::ToMagnitude128(d) <= UINT32_MAX) return {4, true};
    return {kNoClass, false};
  }
  if (precision < 19) {
    if (digits < 19) return {8, false};
    // Any 19-digit number is below 2^64, so only 20 digits need the comparison.
    if (digits == 19 || (digits == 20 && decimal_detail::ToMagnitude128(d) <= UINT64_MAX)) return {8, true};
    return {kNoClass, false};
  }
  if (precision > kDecimalMaxDigits) return {16, false};
  // Each limb takes 9 digits in 4 bytes: precision 19 gives 4 * (18 / 9 + 1) = 12 bytes.
  if (digits <= precision) return {static_cast<uint8_t>(4 * ((precision - 1) / 9 + 1)), false};
  return {kNoClass, false};
}

// The class by the value's own digit count.
uint8_t ClassForDigits(const Decimal& d) {
  // The binary form is not used here, so ten digits take two limbs. Zero needs no magnitude bytes
  // and packs into two bytes, while 255 takes one magnitude byte and 256 takes two.
  const int digits = Digits(d);
  const uint32_t low = d.limb[0];
  if (digits == 0) return 0;
  if (digits <= 3) return low > 255 ? 2 : 1;
  if (digits <= 5) return low > 65535 ? 3 : 2;
  if (digits <= 8) return low > 16777215 ? 4 : 3;
  return static_cast<uint8_t>(4 * ((digits - 1) / 9 + 1));
}

// Expects a class that already holds the value, since higher digits would be dropped silently. The
// scale byte is written even for scale 0, which is why the length is the class plus 2.
int32_t Write(const Decimal& d, PackClass c, unsigned char* out) {
  out[0] = static_cast<unsigned char>(c.bytes | kPackedHasScale | (c.binary ? kPackedBinary : 0) |
                                      (d.sign ? kPackedNegative : 0));
  out[1] = static_cast<unsigned char>(static_cast<int8_t>(d.scale));
  unsigned char* p = out + 2;
  if (c.binary) {
    const unsigned __int128 m = decimal_detail::ToMagnitude128(d);
    for (int i = 0; i < c.bytes; ++i) p[i] = static_cast<unsigned char>(m >> (8 * i));
  } else if (c.bytes < 4) {
    for (int i = 0; i < c.bytes; ++i) p[i] = static_cast<unsigned char>(d.limb[0] >> (8 * i));
  } else {
    for (int limb = 0; limb < c.bytes / 4; ++limb) {
      for (int i = 0; i < 4; ++i) p[4 * limb + i] = static_cast<unsigned char>(d.limb[limb] >> (8 * i));
    }
  }
  return c.bytes + 2;
}

// The largest digit count that the class holds in full: one byte gives 2, because 99 fits and 999
// does not.
uint8_t PrecisionOfClass(int bytes) {
  switch (bytes) {
    case 0:
    case 1: return 2;
    case 2: return 4;
    case 3: return 7;
    case 4: return 9;
    case 8: return 18;
    case 12: return 27;
    default: return 36;
  }
}

// Rescales with rounding to keep `precision` significant digits (once more
// when rounding up added a digit). False when the scale would leave the
// DECIMAL range: -128 is the scale of the column maximum (PackDecimalMax),
// which every stored value must stay below.
bool RoundToPrecision(Decimal& d, int precision) {
  precision = std::clamp(precision, 1, kDecimalMaxDigits);
  // With precision 3, 99.96 has 4 digits, so scale 2 becomes 2 - 4 + 3 = 1 and gives 100.0. That
  // has 4 digits again, and the second pass ends at 100 with scale 0.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int digits = Digits(d);
    if (digits <= precision) return true;
    const int scale = d.scale - digits + precision;
    // Tested while still an int, because the narrowing cast below would wrap a scale under -128.
    if (scale < kDecimalMinScale) return false;
    DecimalValue source{};
    DecimalValue rounded{};
    Store(source, d);
    if (DecimalRescale(source, rounded, static_cast<int8_t>(scale), true) != kOk) return false;
    d = Load(rounded);
  }
  return Digits(d) <= precision;
}

// `out` may point at `d` itself, as in PackDecimalWithScale: the input is copied before the result
// is written, and a failure leaves `out` untouched.
bool Rescale(const Decimal& d, int scale, Decimal* out) {
  DecimalValue source{};
  DecimalValue rescaled{};
  Store(source, d);
  if (DecimalRescale(source, rescaled, static_cast<int8_t>(scale), true) != kOk) return false;
  *out = Load(rescaled);
  return true;
}

}  // namespace

// Header and scale byte plus the class of ClassForPrecision: precision 20 gives (19 / 9) * 4 + 6 =
// 14, that is 12 + 2.
int32_t GetDecimalStoreSize(int32_t precision) {
  if (precision == 255) return 18;
  if (precision < 3) return 3;
  if (precision < 5) return 4;
  if (precision < 8) return 5;
  if (precision < 10) return 6;
  return ((std::min(precision, kDecimalMaxDigits) - 1) / 9) * 4 + 6;
}

int32_t GetDecimalValueStoreSize(const DecimalValue& value) {
  const Decimal d = Load(ShownDecimal(value));
  // The same test as in PackDecimal; a different choice here would report a length that is not the
  // one written.
  if (d.precision != 0 && ClassForPrecision(d.precision, d).bytes != kNoClass) {
    return GetDecimalStoreSize(d.precision);
  }
  return ClassForDigits(d) + 2;
}

int32_t PackDecimal(const DecimalValue& value, unsigned char* out, int32_t* length) {
  // A quotient is stored at its declared scale, as it is shown.
  const Decimal d = Load(ShownDecimal(value));
  // A value whose precision byte is set takes the fixed width of that
  // precision, unless it has outgrown it (a sum of two column values, for
  // example): then it is packed by its digits rather than rounded.
  if (d.precision != 0 && ClassForPrecision(d.precision, d).bytes != kNoClass) {
    return PackDecimalWithScale(value, d.precision, kKeepScale, out, length);
  }
  *length = Write(d, {ClassForDigits(d), false}, out);
  return kOk;
}

int32_t PackDecimalWithScale(const DecimalValue& value, int32_t precision, int8_t scale, unsigned char* out,
                             int32_t* length) {
  Decimal d = Load(value);
  // A negative scale has no fraction, so a request for scale 0 leaves it alone instead of writing
  // out its trailing zeros as digits.
  const bool keep = scale == kKeepScale || scale == d.scale || (scale == 0 && d.scale < 0);
  if (!keep && !Rescale(d, scale, &d)) return kDecimalPrecisionError;
  PackClass c = ClassForPrecision(precision, d);
  if (c.bytes == kNoClass) {
    // Rounding may give up the requested scale to save the leading digits: 12345.67 at precision 4
    // becomes 1235 with scale -1, that is 12350.
    if (!RoundToPrecision(d, precision)) return kDecimalPrecisionError;
    c = ClassForPrecision(precision, d);
    if (c.bytes == kNoClass) return kDecimalPrecisionError;
  }
  *length = Write(d, c, out);
  return kOk;
}

int32_t UnpackDecimal(const unsigned char* bytes, size_t size, DecimalValue& result) {
  if (size < 1) {
    SetValueNull(result);
    return kDecimalLoadFailed;
  }
  const uint8_t header = bytes[0];
  const int bytes_of_class = header & kPackedClassMask;
  const bool binary = (header & kPackedBinary) != 0;
  const size_t start = (header & kPackedHasScale) ? 2 : 1;
  const bool known = bytes_of_class <= 4 || bytes_of_class == 8 || bytes_of_class == 12 || bytes_of_class == 16;
  // The length is checked against the class before any magnitude byte is read.
  if (!known || size < start + static_cast<size_t>(bytes_of_class)) {
    SetValueNull(result);
    return kDecimalLoadFailed;
  }
  Decimal d{};
  d.sign = (header & kPackedNegative) ? 1 : 0;
  d.scale = start == 2 ? static_cast<int8_t>(bytes[1]) : 0;
  const unsigned char* p = bytes + start;
  auto little_endian = [p](int offset, int count) {
    unsigned __int128 v = 0;
    for (int i = count - 1; i >= 0; --i) v = (v << 8) | p[offset + i];
    return v;
  };
  bool valid = true;
  if (binary && (bytes_of_class == 4 || bytes_of_class == 8)) {
    unsigned __int128 m = little_endian(0, bytes_of_class);
    // Splits the integer back into base 10^9 limbs: 4294967295 becomes 294967295 and 4.
    for (int i = 0; i < kDecimalMaxLimbs && m != 0; ++i) {
      d.limb[i] = static_cast<uint32_t>(m % kDecimalLimbBase);
      m /= kDecimalLimbBase;
    }
  } else if (bytes_of_class <= 4) {
    d.limb[0] = static_cast<uint32_t>(little_endian(0, bytes_of_class));
  } else {
    for (int limb = 0; limb < bytes_of_class / 4; ++limb) {
      d.limb[limb] = static_cast<uint32_t>(little_endian(4 * limb, 4));
    }
  }
  // Four bytes can hold more than a limb may, so a limb of 10^9 or above means the bytes are no
  // valid magnitude.
  for (uint32_t limb : d.limb) valid = valid && limb < kDecimalLimbBase;
  if (!valid) {
    SetValueNull(result);
    return kDecimalLoadFailed;
  }
  // Zero still counts one limb, because CheckDecimalFits takes a count of 0 as nothing to check.
  d.count = std::max(decimal_detail::UsedLimbs(d.limb, kDecimalMaxLimbs), 1);
  d.precision = PrecisionOfClass(bytes_of_class);
  Store(result, d);
  return kOk;
}

int32_t PackDecimalMax(int32_t precision, unsigned char* out) {
  uint8_t bytes;
  if (precision < 3) {
    bytes = 1;
  } else if (precision < 5) {
    bytes = 2;
  } else if (precision < 8) {
    bytes = 3;
  } else if (precision < 10) {
    bytes = 4;
  } else if (precision <= kDecimalMaxDigits) {
    bytes = static_cast<uint8_t>(4 * ((precision - 1) / 9 + 1));
  } else {
    bytes = 16;
  }
  out[0] = static_cast<unsigned char>(bytes | kPackedHasScale);
  // As a signed byte this is scale -128.
  out[1] = 0x80;
  if (bytes < 4) {
    std::memset(out + 2, 0xFF, bytes);
  } else {
    // Limbs are filled with 999999999 and not with 0xFF bytes, since UnpackDecimal refuses a limb
    // that reaches the base.
    const uint32_t nines = kDecimalLimbBase - 1;
    for (int limb = 0; limb < bytes / 4; ++limb) std::memcpy(out + 2 + 4 * limb, &nines, 4);
  }
  return bytes + 2;
}

// The value changes only when it is rescaled or rounded, or becomes NULL on failure.
int32_t CheckDecimalFits(DecimalValue& value, uint8_t precision, int8_t scale) {
  Decimal d = Load(value);
  if (d.count == 0) return kOk;
  auto fits = [precision](const Decimal& x) { return ClassForPrecision(precision, x).bytes != kNoClass; };
  auto store_rounded = [&](Decimal x) {
    if (!RoundToPrecision(x, precision)) {
      SetValueNull(value);
      return kDecimalPrecisionError;
    }
    Store(value, x);
    return kOk;
  };
  auto reject = [&]() {
    SetValueNull(value);
    return kDecimalPrecisionError;
  };
  // Only a column with scale 0 or no scale of its own trades low digits for range. With DECIMAL(4,
  // 2), 655.35 still fits two bytes as 65535, while 655.36 is refused.
  const bool rounds_instead = scale == 0 || scale == kKeepScale;
  if (scale == d.scale || scale == kKeepScale) {
    if (fits(d)) return kOk;
    return rounds_instead ? store_rounded(d) : reject();
  }
  Decimal rescaled;
  if (!Rescale(d, scale, &rescaled)) return scale == 0 ? store_rounded(d) : reject();
  if (fits(rescaled)) {
    // The precision byte steers the width in PackDecimal, so the original one is carried across
    // the rescale.
    rescaled.precision = d.precision;
    Store(value, rescaled);
    return kOk;
  }
  return scale == 0 ? store_rounded(rescaled) : reject();
}

}  // namespace trelun
