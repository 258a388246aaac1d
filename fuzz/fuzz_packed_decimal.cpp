// The packed form of DECIMAL values in rows and index keys. Input: a mode
// byte, a precision byte, a scale byte, then either packed bytes (mode
// even), as read from a row or a key, or DECIMAL text (mode odd).
//
// Invariants:
//  - packed bytes that unpack give a value that packs and unpacks to an
//    equal value, in the byte count GetDecimalValueStoreSize promised, and
//    once read back the bytes no longer change;
//  - a value packed for a column of precision P takes GetDecimalStoreSize(P)
//    bytes and unpacks equal to the value when the value has at most P
//    digits and keeps its scale;
//  - a value fitted to a DECIMAL(P, S) column packs below the packed
//    maximum of precision P, the bound of index range scans.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/decimal/packed_decimal.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

using Packed = unsigned char[kPackedDecimalMaxSize];

std::string_view Bytes(const unsigned char* p, int32_t n) {
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(n)};
}

// Packs the value, checks the byte count, and unpacks it again equal.
DecimalValue PackAndUnpack(const DecimalValue& value, unsigned char* packed, int32_t* length,
                           std::string_view origin) {
  FUZZ_CHECK(PackDecimal(value, packed, length) == 0, fuzz::PrintHex("origin", origin));
  FUZZ_CHECK(*length >= 2 && *length <= kPackedDecimalMaxSize && *length == GetDecimalValueStoreSize(value),
             fuzz::PrintHex("origin", origin), fuzz::PrintHex("packed", Bytes(packed, *length)));
  DecimalValue back{};
  FUZZ_CHECK(UnpackDecimal(packed, static_cast<size_t>(*length), back) == 0 && DecimalCompare(back, value) == 0,
             fuzz::PrintHex("origin", origin), fuzz::PrintHex("packed", Bytes(packed, *length)));
  return back;
}

// The first unpacking gives the value the precision of its class, which may
// choose other bytes than the value's digits did; from then on the bytes
// stay the same.
void CheckRepack(const DecimalValue& value, std::string_view origin) {
  Packed first, second, third;
  int32_t first_length = 0, second_length = 0, third_length = 0;
  const DecimalValue read = PackAndUnpack(value, first, &first_length, origin);
  const DecimalValue read_again = PackAndUnpack(read, second, &second_length, origin);
  PackAndUnpack(read_again, third, &third_length, origin);
  FUZZ_CHECK(second_length == third_length && std::memcmp(second, third, static_cast<size_t>(third_length)) == 0,
             fuzz::PrintHex("origin", origin), fuzz::PrintHex("packed", Bytes(second, second_length)),
             fuzz::PrintHex("packed again", Bytes(third, third_length)));
}

void CheckColumnPacking(const DecimalValue& value, int32_t precision, int8_t scale, std::string_view origin) {
  Packed packed;
  int32_t length = 0;
  if (PackDecimalWithScale(value, precision, scale, packed, &length) != 0) return;
  FUZZ_CHECK(length == GetDecimalStoreSize(precision), fuzz::PrintHex("origin", origin),
             std::fprintf(stderr, "  precision %d scale %d length %d\n", precision, scale, length));
  DecimalValue back{};
  FUZZ_CHECK(UnpackDecimal(packed, static_cast<size_t>(length), back) == 0, fuzz::PrintHex("origin", origin),
             fuzz::PrintHex("packed", Bytes(packed, length)));
  const bool exact = (scale == kKeepScale || scale == value.scale) && DecimalGetDigitCount(value) <= precision;
  if (exact) {
    FUZZ_CHECK(DecimalCompare(back, value) == 0, fuzz::PrintHex("origin", origin),
               fuzz::PrintHex("packed", Bytes(packed, length)));
  }
}

// A value stored in a DECIMAL(P, S) column is first fitted to it; its key
// must then sort below the bound that index range scans use.
void CheckColumnBound(const DecimalValue& value, int32_t precision, int8_t scale, std::string_view origin) {
  if (scale < 0 || scale > kDecimalMaxDigits || precision < 1 || precision > kDecimalMaxDigits) return;
  DecimalValue fitted = value;
  if (CheckDecimalFits(fitted, static_cast<uint8_t>(precision), scale) != 0 || fitted.type != ValueType::Decimal) {
    return;
  }
  Packed packed;
  int32_t length = 0;
  if (PackDecimalWithScale(fitted, precision, scale, packed, &length) != 0) return;
  DecimalValue key{};
  FUZZ_CHECK(UnpackDecimal(packed, static_cast<size_t>(length), key) == 0, fuzz::PrintHex("origin", origin));
  Packed max;
  const int32_t max_length = PackDecimalMax(precision, max);
  DecimalValue upper{};
  FUZZ_CHECK(UnpackDecimal(max, static_cast<size_t>(max_length), upper) == 0);
  FUZZ_CHECK(DecimalCompare(key, upper) < 0, fuzz::PrintHex("origin", origin),
             fuzz::PrintHex("key", Bytes(packed, length)),
             std::fprintf(stderr, "  precision %d scale %d\n", precision, scale));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const bool from_text = input.Flag();
  const int32_t precision = input.Byte();
  const auto scale = input.Number<int8_t>();
  const std::string_view rest = input.Rest();

  DecimalValue value{};
  if (from_text) {
    (void)DecimalFromText(rest, value);  // any code: the cell is checked
  } else if (UnpackDecimal(reinterpret_cast<const unsigned char*>(rest.data()), rest.size(), value) != 0) {
    return 0;
  }
  if (value.type != ValueType::Decimal || value.LimbCount() == 0) return 0;
  CheckRepack(value, rest);
  CheckColumnPacking(value, precision, scale, rest);
  CheckColumnBound(value, precision, scale, rest);
  return 0;
}
