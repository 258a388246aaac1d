// Number text other than DECIMAL: radix digits, sizes (10K, 2G), hexadecimal
// text and hexadecimal literals, bit literals, doubles. Input: a radix byte,
// a 64-bit number, then the text (the rest).
//
// Invariants:
//  - a 64-bit value written in a radix (IntegerToTextRadix) reads back the
//    same (TextToIntegerRadix), for positive and negative radixes;
//  - bytes written as hexadecimal (BinaryToHex) read back the same
//    (HexToBinary);
//  - a run of decimal digits with a K, M, G or T suffix is that many KiB,
//    MiB, GiB or TiB (ParseSizeValue), unless the count overflows;
//  - a hexadecimal literal gives as many bytes as it says it has, equals
//    its own bytes, and its number is the big-endian value of those bytes
//    (the largest unsigned value beyond 64 bits), as a DECIMAL too;
//  - number text with a point that keeps it after its fraction zeros are
//    trimmed ends in neither a zero nor the point.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/cell/number_text.h"
#include "core/values/conversions/size_text.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

void CheckRadixRoundTrip(int64_t value, int32_t radix) {
  char text[72];
  const int n = IntegerToTextRadix(value, radix, text);
  FUZZ_CHECK(n >= 0 && n <= 65);
  if (n == 0) return;
  text[n] = '\0';
  int64_t back = 0;
  TextToIntegerRadix(text, radix, &back);
  FUZZ_CHECK(back == value, std::fprintf(stderr, "  radix %d value %lld text %s read %lld\n", radix,
                                          static_cast<long long>(value), text, static_cast<long long>(back)));
}

void CheckHexBytes(std::string_view bytes) {
  std::string hex(bytes.size() * 2 + 1, '\0');
  (void)BinaryToHex(bytes.data(), bytes.size(), hex.data());  // always kOk
  std::vector<unsigned char> back(bytes.size() + 1);
  size_t count = 0;
  FUZZ_CHECK(HexToBinary(std::string_view(hex.data(), bytes.size() * 2), back.data(), back.size(), &count) == 0);
  FUZZ_CHECK(count == bytes.size() && std::memcmp(back.data(), bytes.data(), count) == 0,
             fuzz::PrintHex("bytes", bytes));
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void CheckSizes(std::string_view text) {
  (void)ParseSizeValue(text);
  (void)GetNumericKind(text);
  (void)TextToDouble(text);
  (void)HexTextToInteger(text);
  if (!AllDigits(text) || text.size() > 18) return;
  const int64_t count = std::stoll(std::string(text));
  const struct {
    char suffix;
    int shift;
  } units[] = {{'K', 10}, {'m', 20}, {'G', 30}, {'t', 40}};
  for (const auto& unit : units) {
    if (count > (INT64_MAX >> unit.shift)) continue;
    const std::string sized = std::string(text) + unit.suffix;
    FUZZ_CHECK(ParseSizeValue(sized) == count << unit.shift, fuzz::PrintHex("size", sized));
    FUZZ_CHECK(ParseSizeValue(sized + "b") == count << unit.shift, fuzz::PrintHex("size", sized + "b"));
  }
}

void CheckHexLiteral(std::string_view text) {
  std::string held(text);  // the cell's text, a NUL after it
  ValueCell literal{};
  literal.type = ValueType::HexLiteral;
  literal.StoreText(held.c_str());
  literal.length = static_cast<uint32_t>(held.size() + 1);

  const size_t count = HexLiteralByteCount(literal);
  std::vector<unsigned char> bytes(count + 1);
  FUZZ_CHECK(HexLiteralBytes(literal, bytes.data(), bytes.size()) == count, fuzz::PrintHex("literal", text));
  const std::string_view as_bytes(reinterpret_cast<const char*>(bytes.data()), count);
  FUZZ_CHECK(CompareHexLiteralBytes(literal, as_bytes) == 0, fuzz::PrintHex("literal", text));
  FUZZ_CHECK(CompareHexLiteralBytes(literal, literal) == 0, fuzz::PrintHex("literal", text));

  size_t first = 0;
  while (first < count && bytes[first] == 0) ++first;
  uint64_t expected = UINT64_MAX;
  if (count - first <= 8) {
    expected = 0;
    for (size_t i = first; i < count; ++i) expected = expected << 8 | bytes[i];
  }
  const uint64_t value = HexLiteralValue(literal);
  FUZZ_CHECK(value == expected, fuzz::PrintHex("literal", text),
             std::fprintf(stderr, "  value %llx, bytes say %llx\n", static_cast<unsigned long long>(value),
                          static_cast<unsigned long long>(expected)));
  DecimalValue decimal{}, direct{};
  HexLiteralToDecimal(literal, decimal);
  DecimalFromUnsignedBigint(expected, direct);
  FUZZ_CHECK(DecimalCompare(decimal, direct) == 0, fuzz::PrintHex("literal", text));
}

void CheckTrim(std::string_view text) {
  std::string trimmed(text.substr(0, text.find('\0')));
  if (GetNumericKind(trimmed) != kNumericDecimal) return;  // it is given number text only
  const size_t before = trimmed.size();
  TrimFractionZeros(trimmed.data());
  const size_t after = std::strlen(trimmed.c_str());
  FUZZ_CHECK(after <= before);
  if (std::strchr(trimmed.c_str(), '.') != nullptr) {
    FUZZ_CHECK(trimmed[after - 1] != '0' && trimmed[after - 1] != '.', fuzz::PrintHex("text", text));
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const auto radix = static_cast<int32_t>(input.Number<int8_t>());
  const auto value = input.Number<int64_t>();
  const std::string_view text = input.Rest();

  trelun::CheckRadixRoundTrip(value, radix);
  int64_t read = 0;
  trelun::TextToIntegerRadix(std::string(text).c_str(), radix, &read);
  (void)trelun::ReadRadixDigits(text, radix);
  char bits[72];
  trelun::FormatBitLiteral(static_cast<uint64_t>(value), radix, bits);

  trelun::CheckHexBytes(text);
  std::vector<unsigned char> bytes(text.size());
  size_t count = 0;
  (void)trelun::HexToBinary(text, bytes.data(), bytes.size() / 2, &count);  // any code: the bound is under test
  trelun::CheckSizes(text);
  trelun::CheckHexLiteral(text);
  trelun::CheckTrim(text);
  return 0;
}
