// DECIMAL number text (DecimalFromText) and what is done with the values it
// gives. Input: a flag byte, then one or two texts.
//
// Invariants:
//  - text -> value -> text -> value: the second value equals the first and
//    writes the same text (the written form is canonical);
//  - with a second text: a + b = b + a, a * b = b * a, a - b = -(b - a),
//    a - a = 0, and the comparison is antisymmetric; where every digit of
//    the sum fits in 36, (a + b) - b = a exactly.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

bool IsNumber(const DecimalValue& v) { return v.type == ValueType::Decimal && v.LimbCount() != 0; }

void PrintValue(const char* label, const DecimalValue& v) {
  char text[kDecimalTextSize];
  if (v.type == ValueType::Decimal) {
    DecimalToText(v, text);
  } else {
    std::strcpy(text, "(not a DECIMAL)");
  }
  fuzz::PrintHex(label, text);
}

void CheckTextRoundTrip(std::string_view text) {
  DecimalValue first{};
  (void)DecimalFromText(text, first);  // any code: the cell is checked
  (void)TextToInt(text);
  (void)TextToBigint(text);
  if (!IsNumber(first)) return;

  char written[kDecimalTextSize];
  const int length = DecimalToText(first, written);
  FUZZ_CHECK(length >= 0 && length < kDecimalTextSize && written[length] == '\0');
  DecimalValue second{};
  (void)DecimalFromText(std::string_view(written, static_cast<size_t>(length)), second);
  FUZZ_CHECK(IsNumber(second) && DecimalCompare(first, second) == 0, fuzz::PrintHex("input", text),
             fuzz::PrintHex("written", written), PrintValue("read back", second));
  char again[kDecimalTextSize];
  DecimalToText(second, again);
  FUZZ_CHECK(std::strcmp(written, again) == 0, fuzz::PrintHex("written", written), fuzz::PrintHex("again", again));

  char hex[65];
  DecimalToHexText(first, hex);
  (void)DecimalToDouble(first);
  (void)DecimalToBigint(first, true);
  (void)DecimalToInt(first, true);
}

// Places of the highest and the lowest digit (10^top > |v| >= 10^bottom).
int TopPlace(const DecimalValue& v) { return DecimalGetDigitCount(v) - v.scale; }
int BottomPlace(const DecimalValue& v) { return -v.scale; }

// (a + b) - b keeps all its digits when the widest operand span, one carry
// for each of the two steps included, fits 36 digits.
bool SumIsExact(const DecimalValue& a, const DecimalValue& b) {
  const int top = std::max(TopPlace(a), TopPlace(b)) + 2;
  const int bottom = std::min(BottomPlace(a), BottomPlace(b));
  return top - bottom <= kDecimalMaxDigits;
}

int Sign(int c) { return c == 0 ? 0 : (c < 0 ? -1 : 1); }

// Both operands and results that are numbers; NULL or empty results (an
// exponent beyond the range) are left alone.
void CheckArithmetic(std::string_view a_text, std::string_view b_text) {
  DecimalValue a{}, b{};
  (void)DecimalFromText(a_text, a);  // any code: the cells are checked
  (void)DecimalFromText(b_text, b);
  if (!IsNumber(a) || !IsNumber(b)) return;
  const auto show = [&] {
    fuzz::PrintHex("a", a_text);
    fuzz::PrintHex("b", b_text);
  };

  const int ab = DecimalCompare(a, b);
  FUZZ_CHECK(Sign(ab) == -Sign(DecimalCompare(b, a)), show());

  DecimalValue x{}, y{};
  if (DecimalAdd(a, b, x) == 0 && DecimalAdd(b, a, y) == 0 && IsNumber(x) && IsNumber(y)) {
    FUZZ_CHECK(DecimalCompare(x, y) == 0, show(), PrintValue("a + b", x), PrintValue("b + a", y));
  }
  x = {}, y = {};
  if (DecimalMultiply(a, b, x) == 0 && DecimalMultiply(b, a, y) == 0 && IsNumber(x) && IsNumber(y)) {
    FUZZ_CHECK(DecimalCompare(x, y) == 0, show(), PrintValue("a * b", x), PrintValue("b * a", y));
  }
  x = {}, y = {};
  if (DecimalSubtract(a, b, x) == 0 && DecimalSubtract(b, a, y) == 0 && IsNumber(x) && IsNumber(y)) {
    DecimalValue sum{};
    if (DecimalAdd(x, y, sum) == 0 && IsNumber(sum)) {
      FUZZ_CHECK(IsDecimalZero(sum), show(), PrintValue("a - b", x), PrintValue("b - a", y));
    }
  }
  x = {}, y = {};
  if (SumIsExact(a, b) && DecimalAdd(a, b, x) == 0 && IsNumber(x) && DecimalSubtract(x, b, y) == 0 &&
      IsNumber(y)) {
    FUZZ_CHECK(DecimalCompare(y, a) == 0, show(), PrintValue("a + b", x), PrintValue("(a + b) - b", y));
  }
  x = {};
  if (DecimalSubtract(a, a, x) == 0 && IsNumber(x)) {
    FUZZ_CHECK(IsDecimalZero(x), show(), PrintValue("a - a", x));
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const bool arithmetic = input.Flag();
  const std::string_view a = input.Part();
  trelun::CheckTextRoundTrip(a);
  if (arithmetic) {
    const std::string_view b = input.Rest();
    trelun::CheckTextRoundTrip(b);
    trelun::CheckArithmetic(a, b);
  }
  return 0;
}
