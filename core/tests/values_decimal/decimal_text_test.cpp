/*
 * Checks how DECIMAL cells are read from and written to text, integers, doubles and hexadecimal
 * text, and how they are trimmed for display or narrowed to integer cells. Many tests walk a
 * table: a literal goes through DecimalCell, the function under test runs, and DecRaw or DecText
 * turns the outcome into a string to compare. DecRaw shows the stored form, digits@scale, worth
 * digits times 10 to the minus scale, while DecText shows the printed form: 123e2 is stored as
 * 123@-2 and printed as 12300. One test drives the double conversion with pseudo-random values
 * from a fixed seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

using namespace testing;

TEST(DecimalFromText, Forms) {
  struct Case { const char* text; const char* raw; };
  // Digits past the 36th are rounded off, half away from zero, and the scale drops to match: the
  // 37-digit integer ending in 4567 is stored ending in 457 with scale -1. A sign before 0x1F
  // keeps the prefix from counting, so that text reads as a zero which ends at the x and keeps its
  // minus sign.
  const Case cases[] = {
      {"  -12.50", "-1250@2"},  {"1e3", "1@-3"},        {"1.5e-2", "15@3"},     {"0x1F", "31@0"},
      {"b'101'", "5@0"},        {"0b101", "5@0"},       {"0b'101'", "5@0"},     {"12abc", "12@0"},
      {"0.000", "0@3"},         {"-0x1F", "-0@0"},      {"+7", "7@0"},          {".5", "5@1"},
      {"000.5", "5@1"},         {"0.", "0@0"},          {".", "0@0"},           {"0012.5", "125@1"},
      {"1.5E+2", "15@-1"},      {"1e0005", "1@-5"},
      {"1000000000000000000000000000000000000000", "100000000000000000000000000000000000@-4"},
      {"1234567890123456789012345678901234567", "123456789012345678901234567890123457@-1"},
      {"-0.1234567890123456789012345678901234565", "-123456789012345678901234567890123457@36"},
      {"0.0000000001", "1@10"},
      {"0x7FFFFFFFFFFFFFFF", "9223372036854775807@0"}, {"0x0123456789ABCDEF", "81985529216486895@0"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecRaw(DecimalCell(c.text)), c.raw) << c.text;
}

TEST(DecimalFromText, HexadecimalAndBinaryTextIsExactAndUnsigned) {
  struct Case { const char* text; const char* raw; };
  const std::string ones(64, '1');
  // Sets only bits 63 and 0, which is 2^63 + 1 = 9223372036854775809. A detour through a signed
  // 64-bit integer would turn it negative, and one through a double, with 53 bits of precision,
  // would drop the last bit.
  const std::string top_and_last = "1" + std::string(62, '0') + "1";
  const Case cases[] = {
      {"0x7FFFFFFFFFFFFFF", "576460752303423487@0"},
      {"0x7FFFFFFFFFFFFFFF", "9223372036854775807@0"},
      {"0x8000000000000001", "9223372036854775809@0"},
      {"0xFFFFFFFFFFFFFFFF", "18446744073709551615@0"},
      {"0X123456789abcdef1", "1311768467463790321@0"},
      {"0x0000000000000000000001", "1@0"},
      // Beyond 64 bits the value is held at the largest unsigned 64-bit one.
      {"0x10000000000000000", "18446744073709551615@0"},
      {"0x1F1F1F1F1F1F1F1F1F1F", "18446744073709551615@0"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecRaw(DecimalCell(c.text)), c.raw) << c.text;
  EXPECT_EQ(DecRaw(DecimalCell(("b'" + ones + "'").c_str())), "18446744073709551615@0");
  EXPECT_EQ(DecRaw(DecimalCell(("0b" + top_and_last).c_str())), "9223372036854775809@0");
}

TEST(DecimalFromText, NotANumber) {
  struct Case { const char* text; int32_t code; };
  // The cell ends up NULL in each row, so only the code separates the groups: None, N and nano
  // fail to load, while nan, NA, plain words and exponents out of range return kOk. An exponent
  // counts by its value, not its length: 1e-0000128 needs scale 128, one above the largest.
  const Case cases[] = {{"abc", kOk}, {"", kOk}, {"-", kOk}, {"nan", kOk}, {"NA", kOk}, {"NaN", kOk},
                        {"None", kDecimalLoadFailed}, {"N", kDecimalLoadFailed}, {"nano", kDecimalLoadFailed},
                        {"1e200", kOk}, {"1e-200", kOk}, {"x", kOk}, {"1e1234", kOk}, {"1e-0000128", kOk}};
  for (const Case& c : cases) {
    ValueCell cell{};
    EXPECT_EQ(DecimalFromText(c.text, cell), c.code) << c.text;
    EXPECT_EQ(cell.type, ValueType::Null) << c.text;
  }
  // The only nonzero digit is the 201st after the point, beyond scale 127; the result is NULL, not
  // a value rounded to zero.
  std::string long_fraction = "0." + std::string(200, '0') + "1";
  EXPECT_EQ(DecimalCell(long_fraction.c_str()).type, ValueType::Null);
  // Keeping 36 of the 164 digits would need scale -(164 - 36) = -128, one below the smallest
  // scale.
  std::string long_integer(164, '7');
  EXPECT_EQ(DecimalCell(long_integer.c_str()).type, ValueType::Null);
}

TEST(DecimalFromText, StopsAtTheEndOfTheView) {
  // The digits after the view's end are not read, nor anything after a NUL.
  const char text[] = {'1', '2', '3', '4'};
  ValueCell cell{};
  // The array has no terminating NUL, so only the length of the view can stop the reader; reading
  // on would give 123 or more instead of 12.
  EXPECT_EQ(DecimalFromText(std::string_view(text, 2), cell), kOk);
  EXPECT_EQ(DecText(cell), "12");
  // The explicit length 3 puts the NUL and the 9 inside the view. Without it the view would end at
  // the NUL by itself and the case would prove nothing.
  EXPECT_EQ(DecimalFromText(std::string_view("5\0" "9", 3), cell), kOk);
  EXPECT_EQ(DecText(cell), "5");
}

TEST(DecimalToText, Forms) {
  struct Case { const char* value; const char* text; };
  const Case cases[] = {
      {"1.23", "1.23"}, {"0.005", "0.005"}, {"123e2", "12300"}, {"0.00", "0.00"}, {"-0.00", "0.00"},
      {"-0", "0"},      {"-12.5", "-12.5"}, {"1000000000.000000001", "1000000000.000000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecText(DecimalCell(c.value)), c.text) << c.value;

  struct Quotient { const char* a; const char* b; const char* text; };
  // Inexact quotients here carry nine significant digits, not nine decimals: 1/3000 prints three
  // zeros and then nine threes. The last digit is rounded, as in -0.666666667, and exact quotients
  // show no trailing zeros.
  const Quotient quotients[] = {{"1", "3", "0.333333333"}, {"10", "4", "2.5"}, {"6", "3", "2"},
                                {"1", "3000", "0.000333333333"}, {"-2", "3", "-0.666666667"}};
  for (const Quotient& q : quotients) {
    ValueCell r{};
    EXPECT_EQ(DecimalDivide(DecimalCell(q.a), DecimalCell(q.b), r), kOk) << q.a << "/" << q.b;
    EXPECT_EQ(DecText(r), q.text) << q.a << "/" << q.b;
  }
}

TEST(DecimalToText, LongestTextFitsTheBuffer) {
  std::string digits(36, '9');
  // The extremes of both scale signs: the first text expands to a sign, 36 nines and 127 zeros,
  // 164 characters, and the other two to "-0." and 127 decimals, 130 characters.
  std::string texts[] = {"-" + digits + "e127", "-" + digits + "e-127", "-0." + std::string(126, '0') + "1"};
  for (const std::string& t : texts) {
    ValueCell v = DecimalCell(t.c_str());
    ASSERT_EQ(v.type, ValueType::Decimal) << t;
    char buffer[kDecimalTextSize];
    int n = DecimalToText(v, buffer);
    // Strictly less, because n leaves out the terminating NUL, which needs a place in the buffer
    // too.
    EXPECT_LT(n, kDecimalTextSize);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
  }
}

TEST(DecimalIntegers, FromIntegersAtTheirLimits) {
  ValueCell v{};
  // The magnitude of the smallest integer does not fit its own signed type, so negating it at the
  // same width would overflow. The 64-bit minimum below has the same trap.
  DecimalFromInt(std::numeric_limits<int32_t>::min(), v);
  EXPECT_EQ(DecText(v), "-2147483648");
  DecimalFromBigint(std::numeric_limits<int64_t>::min(), v);
  EXPECT_EQ(DecText(v), "-9223372036854775808");
  EXPECT_EQ(DecimalToBigint(v, false), std::numeric_limits<int64_t>::min());
  DecimalFromUnsignedBigint(std::numeric_limits<uint64_t>::max(), v);
  EXPECT_EQ(DecText(v), "18446744073709551615");
  // DecimalToBigint returns a signed type, so values from 2^63 up to 2^64 - 1 come back as their
  // bit pattern, and the caller has to cast to read them.
  EXPECT_EQ(static_cast<uint64_t>(DecimalToBigint(v, false)), std::numeric_limits<uint64_t>::max());
}

TEST(DecimalIntegers, ToIntegers) {
  struct Case { const char* value; bool round; int32_t as_int; int64_t as_bigint; };
  // The flag picks rounding half away from zero or cutting toward zero. A value outside the 64-bit
  // range gives 0, but one that is only too wide for 32 bits can wrap: 3000000000 - 2^32 =
  // -1294967296. INT64_MAX gives 0 as an int, so do not count on the wrap across the whole 64-bit
  // range.
  const Case cases[] = {
      {"2.5", true, 3, 3},      {"2.5", false, 2, 2},     {"-2.5", true, -3, -3},
      {"-12.7", false, -12, -12}, {"1e20", false, 0, 0},  {"3000000000", false, -1294967296, 3000000000},
      {"9223372036854775807", false, 0, INT64_MAX},      {"-9223372036854775809", false, 0, 0},
      {"123456789012", false, -1097262572, 123456789012},
  };
  for (const Case& c : cases) {
    ValueCell v = DecimalCell(c.value);
    EXPECT_EQ(DecimalToInt(v, c.round), c.as_int) << c.value;
    EXPECT_EQ(DecimalToBigint(v, c.round), c.as_bigint) << c.value;
  }
  EXPECT_EQ(TextToInt("12.7"), 12);
  EXPECT_EQ(TextToInt("-12.7"), -12);
  EXPECT_EQ(TextToBigint("abc"), 0);
  EXPECT_EQ(TextToBigint(" 42"), 42);
}

TEST(DecimalDoubles, FromDouble) {
  struct Case { double value; const char* raw; };
  const Case cases[] = {
      {0.5, "5@1"}, {2.5, "25@1"}, {1e-100, "0@0"}, {0.1, "1@1"}, {123.456, "123456@3"},
      {-0.0, "0@0"}, {-7, "-7@0"}, {12345678901.5, "123456789015@1"}, {std::nan(""), "0@0"},
      // Fractions keep the fewest digits that read back as the same double.
      {1.0 / 3, "3333333333333333@16"}, {0.1 + 0.2, "30000000000000004@17"}, {-1e-90, "-1@90"},
      {1234567890123456.5, "12345678901234565@1"},
      // Whole doubles are exactly their integer.
      {79528819925327.0, "79528819925327@0"}, {1e20, "100000000000000000000@0"},
      {9223372036854775808.0, "9223372036854775808@0"},
      {-1267650600228229401496703205376.0, "-1267650600228229401496703205376@0"},
      // Whole doubles beyond 36 digits keep the digits that identify them.
      {1e36, "1@-36"}, {1.5e40, "15@-39"},
  };
  for (const Case& c : cases) {
    ValueCell v{};
    DecimalFromDouble(c.value, v);
    EXPECT_EQ(DecRaw(v), c.raw) << c.value;
  }
  ValueCell v{};
  // Infinity becomes NULL, unlike NaN, which the table above expects as zero.
  DecimalFromDouble(std::numeric_limits<double>::infinity(), v);
  EXPECT_EQ(v.type, ValueType::Null);
  DecimalFromDouble(1e200, v);
  EXPECT_EQ(v.type, ValueType::Null);
  DecimalFromDouble(std::numeric_limits<double>::max(), v);
  EXPECT_EQ(v.type, ValueType::Null);
  // Scale -140 is not available, so at least 13 of the zeros must be stored as digits to stay at
  // scale -127 or above. 1e200 has no such way out: 36 digits at scale -127 end just below 1e163.
  DecimalFromDouble(1e140, v);
  EXPECT_EQ(v.type, ValueType::Decimal);
  EXPECT_DOUBLE_EQ(DecimalToDouble(v), 1e140);
}

TEST(DecimalDoubles, FromDoubleIsExactForWholeNumbersAndReadsBackOtherwise) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 4000; ++i) {
    // Gives exponents from -95 to 104, so the values stay far below the 1e163 limit and none may
    // come back NULL.
    const int exponent = static_cast<int>(random() % 200) - 95;
    const double mantissa = std::ldexp(static_cast<double>(random() >> 11), -53);  // [0, 1)
    double x = mantissa * std::pow(10.0, exponent);
    // Half of the rounds test whole numbers. Where truncation leaves zero, the next line skips the
    // round.
    if (i % 2 == 0) x = std::trunc(x);
    if (x < 1e-99) continue;  // below what a DECIMAL keeps: zero
    ValueCell v{};
    DecimalFromDouble(x, v);
    ASSERT_EQ(v.type, ValueType::Decimal) << x;
    const std::string text = DecText(v);
    // Exact equality is intended: the printed digits must read back as the very same double, not a
    // close one.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    if (x == std::trunc(x) && x < 1e36) {
      char exact[64];
      std::snprintf(exact, sizeof exact, "%.0f", x);
      ASSERT_EQ(text, exact);
    } else {
      // 17 significant digits are enough to identify any double. x is never negative here, so no
      // minus sign enters the count.
      std::string digits = DecRaw(v).substr(0, DecRaw(v).find('@'));
      ASSERT_LE(digits.size(), 17u) << text;
    }
  }
}

TEST(DecimalDoubles, ToDouble) {
  EXPECT_DOUBLE_EQ(DecimalToDouble(DecimalCell("-12.5")), -12.5);
  EXPECT_DOUBLE_EQ(DecimalToDouble(DecimalCell("1e-30")), 1e-30);
  EXPECT_DOUBLE_EQ(DecimalToDouble(DecimalCell("123e20")), 123e20);
  EXPECT_DOUBLE_EQ(DecimalToDouble(DecimalCell("0.000000000123456789123")), 0.000000000123456789123);
  std::string largest = std::string(36, '9') + "e127";
  // Dividing by 1e163 turns the check into a relative one; an absolute tolerance would mean
  // nothing at this size.
  EXPECT_NEAR(DecimalToDouble(DecimalCell(largest.c_str())) / 1e163, 1.0, 1e-12);
}

TEST(DecimalHexText, Forms) {
  struct Case { const char* value; const char* hex; };
  // The width follows the value: eight digits if it fits a signed 32-bit integer, sixteen if it
  // fits a signed 64-bit one, and beyond that whole bytes without the 0x prefix. Negative values
  // are in two's complement, and fractions are rounded first, so 12.5 prints as 13, 0x0000000d.
  const Case cases[] = {
      {"12", "0x0000000c"}, {"-1", "0xffffffff"}, {"4294967296", "0x0000000100000000"},
      {"-4294967296", "0xffffffff00000000"}, {"12.5", "0x0000000d"},
      {"18446744073709551615", "ffffffffffffffff"}, {"18446744073709551616", "010000000000000000"},
      {"-9223372036854775809", "ffffffffffffffff7fffffffffffffff"},
  };
  for (const Case& c : cases) {
    char buffer[65];
    int n = DecimalToHexText(DecimalCell(c.value), buffer);
    EXPECT_STREQ(buffer, c.hex) << c.value;
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
  }
  ValueCell not_decimal{};
  char buffer[65];
  EXPECT_EQ(DecimalToHexText(not_decimal, buffer), 0);
}

TEST(DecimalDisplay, TrimForDisplay) {
  struct Case { const char* value; const char* text; };
  // The first two rows end with twelve significant digits, once by padding 1.1234567 with zeros
  // and once by rounding 123456.1234567 to six decimals. Fractions that are only zeros at the end
  // are shortened instead.
  const Case cases[] = {{"1.1234567", "1.12345670000"}, {"123456.1234567", "123456.123457"},
                        {"2.5000", "2.5"},              {"3.000", "3"},
                        {"0.000123456789123", "0.000123456789"}, {"12", "12"}};
  for (const Case& c : cases) {
    ValueCell v = DecimalCell(c.value);
    EXPECT_EQ(DecimalTrimForDisplay(v), kOk) << c.value;
    EXPECT_EQ(DecText(v), c.text) << c.value;
  }
}

TEST(DecimalNarrowing, ToIntAndBigint) {
  ValueCell v = DecimalCell("12.00");
  DecimalNarrowToInt(v);
  EXPECT_EQ(v.type, ValueType::Int);
  EXPECT_EQ(v.Int(), 12);
  // The cell is rewritten in place, so the sign and owner of the DECIMAL must not linger in the
  // integer.
  EXPECT_EQ(v.sign, 0);
  EXPECT_EQ(v.owner, 0);
  // A value that cannot be narrowed leaves the cell a DECIMAL, without an error. -2147483647 stays
  // as well, although an int32_t could hold it.
  for (const char* stays : {"12.5", "3000000000", "-2147483647"}) {
    v = DecimalCell(stays);
    DecimalNarrowToInt(v);
    EXPECT_EQ(v.type, ValueType::Decimal) << stays;
  }
  v = DecimalCell("-3e2");
  DecimalNarrowToInt(v);
  EXPECT_EQ(v.type, ValueType::Int);
  EXPECT_EQ(v.Int(), -300);
  v = DecimalCell("3000000000");
  DecimalNarrowToBigint(v);
  EXPECT_EQ(v.type, ValueType::Bigint);
  EXPECT_EQ(v.Bigint(), 3000000000);
  v = DecimalCell("9223372036854775808");
  DecimalNarrowToBigint(v);
  EXPECT_EQ(v.type, ValueType::Decimal);
}

TEST(DecimalNarrowing, IntegerFormsForCompare) {
  int32_t i = 0;
  int64_t b = 0;
  // A return of 1 means the value is whole, fits the type and was written to the output; after a 0
  // the tests do not look at the output. Trailing zeros do not make a fraction, so 5.000000000
  // counts as 5.
  EXPECT_EQ(ValueToIntForCompare(DecimalCell("5.000000000"), &i), 1);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(ValueToIntForCompare(DecimalCell("1.0"), &i), 1);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(ValueToIntForCompare(DecimalCell("1.5"), &i), 0);
  EXPECT_EQ(ValueToIntForCompare(DecimalCell("-7e1"), &i), 1);
  EXPECT_EQ(i, -70);
  const ValueCell big = BigintCell(5000000000);
  EXPECT_EQ(ValueToIntForCompare(big, &i), 0);
  EXPECT_EQ(ValueToBigintForCompare(big, &b), 1);
  EXPECT_EQ(b, 5000000000);
  EXPECT_EQ(ValueToIntForCompare(DoubleCell(-42.0), &i), 1);
  EXPECT_EQ(i, -42);
  EXPECT_EQ(ValueToBigintForCompare(DoubleCell(0.25), &b), 0);
  EXPECT_EQ(ValueToIntForCompare(TypeOnlyCell(ValueType::Varchar), &i), 0);
}

}  // namespace
}  // namespace trelun
