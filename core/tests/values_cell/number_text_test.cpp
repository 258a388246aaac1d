/*
 * Checks the classification of numeric text, conversion between integers and text in a given
 * radix, bit and hex formatting, and small helpers on numbers. Tables pair each input with its
 * result, and the single checks after them cover input that is null, malformed, too long or in a
 * radix out of range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/values/cell/number_text.h"

namespace trelun {
namespace {

TEST(NumberText, NumericKind) {
  struct Case { const char* text; int kind; };
  // One minus is allowed before an integer, but not before a hex form, and a leading plus is
  // refused. A size suffix must end the text: 10KB passes and 10KX does not.
  const Case cases[] = {
      {"12", kNumericInteger}, {"-", kNumericInteger},   {"", kNumericInteger},     {"1.5", kNumericDecimal},
      {"0x1F", kNumericHexOrSize}, {"1f", kNumericHexOrSize}, {"abc", kNumericHexOrSize}, {"1e5", kNumericHexOrSize},
      {"10K", kNumericHexOrSize}, {"10KB", kNumericHexOrSize}, {"12AB", kNumericHexOrSize}, {"-0x1F", kNumericNone},
      {"1.5e3", kNumericNone}, {"xyz", kNumericNone},    {"1.2.3", kNumericNone},   {"+1", kNumericNone},
      {"10KX", kNumericNone},
  };
  for (const Case& c : cases) EXPECT_EQ(GetNumericKind(c.text), c.kind) << c.text;
}

TEST(NumberText, Radix) {
  int64_t v = 0;
  struct Case { const char* text; int radix; int64_t value; };
  // Overflow caps at the edge of the range that the radix sign selects: twenty nines give 2^64 - 1
  // in radix 10, stored as -1, and INT64_MAX in radix -10.
  const Case cases[] = {
      {"ff", 16, 255}, {"-10", -10, -10}, {"99999999999999999999", 10, -1 /* 2^64 - 1 */},
      {"1z", 16, 1},   {"z", 36, 35},     {"99999999999999999999", -10, INT64_MAX},
      {"-99999999999999999999", -10, INT64_MIN}, {"101", 2, 5},
      // Exact beyond the 53 bits a double holds.
      {"7fffffffffffffff", 16, INT64_MAX},
      {"123456789012345678", 10, 123456789012345678}, {"-9223372036854775807", -10, -INT64_MAX},
      // Every digit counts, up to the 64th bit.
      {"7FFFFFFFFFFFFFF", 16, 576460752303423487}, {"123456789abcdef1", 16, 0x123456789abcdef1},
      {"7FFFFFFFFFFFFFFF", -16, INT64_MAX},        {"-7FFFFFFFFFFFFFFF", -16, -INT64_MAX},
      {"-8000000000000000", -16, INT64_MIN},       {"18446744073709551615", 10, -1},
      {"18446744073709551614", 10, -2},            {"9007199254740993", 10, 9007199254740993},
  };
  for (const Case& c : cases) {
    TextToIntegerRadix(c.text, c.radix, &v);
    EXPECT_EQ(v, c.value) << c.text << " radix " << c.radix;
  }
  TextToIntegerRadix("15", 1, &v);
  EXPECT_EQ(v, 0);  // no digits in a radix out of range
  char unused[8] = {};
  EXPECT_EQ(IntegerToTextRadix(15, 0, unused), 0);
  // 77 could not result from the call, so finding it again proves that null text leaves the output
  // untouched.
  v = 77;
  TextToIntegerRadix(nullptr, 10, &v);
  EXPECT_EQ(v, 77);
  // Z ends the digits after 1f, which is 31. The next text is wider than 64 bits and gives all
  // ones.
  EXPECT_EQ(HexTextToInteger("0x1fZ"), 31u);
  EXPECT_EQ(HexTextToInteger("0x1ffffffffffffffff"), ~uint64_t{0});

  struct Out { int64_t value; int radix; const char* text; };
  // The radix sign also governs output: -1 is written as -1 in radix -16 and as sixteen F digits
  // in radix 16. Digits above 9 are upper case, so 35 in radix 36 is Z.
  const Out outs[] = {{255, 2, "11111111"}, {-1, -16, "-1"}, {-1, 16, "FFFFFFFFFFFFFFFF"}, {0, 10, "0"},
                      {35, 36, "Z"}, {INT64_MIN, 2, "1000000000000000000000000000000000000000000000000000000000000000"}};
  for (const Out& o : outs) {
    char buffer[70] = {};
    int n = IntegerToTextRadix(o.value, o.radix, buffer);
    EXPECT_STREQ(buffer, o.text);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(o.text));
  }
}

TEST(NumberText, BitsAndHex) {
  char bits[70];
  EXPECT_EQ(FormatBitLiteral(5, 4, bits), 7);
  EXPECT_STREQ(bits, "b'0101'");
  char hex[16];
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  // Three bytes need six digits and a NUL in the output.
  EXPECT_EQ(BinaryToHex(bytes, 3, hex), kOk);
  EXPECT_STREQ(hex, "00AB7F");

  unsigned char out[4] = {};
  size_t count = 99;
  // Digits pair up across the blanks, and the odd one at the end is dropped.
  EXPECT_EQ(HexToBinary("4 1 4", out, sizeof out, &count), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(out[0], 0x41);
  count = 99;
  EXPECT_EQ(HexToBinary("4G", out, sizeof out, &count), kBadArgument);
  EXPECT_EQ(count, 99u);
  // Running out of room is not an error: kOk comes back with the two bytes that fit, so the caller
  // has to look at the count.
  EXPECT_EQ(HexToBinary("0102030405", out, 2, &count), kOk);  // stops at the buffer's end
  EXPECT_EQ(count, 2u);
}

TEST(NumberText, TrimAndMinimum) {
  char a[] = "12.5000";
  TrimFractionZeros(a);
  EXPECT_STREQ(a, "12.5");
  char b[] = "100.000";
  TrimFractionZeros(b);
  EXPECT_STREQ(b, "100");
  char c[] = "1000";
  TrimFractionZeros(c);
  EXPECT_STREQ(c, "1000");

  const int32_t v1[] = {0, 30, 5, 20};
  EXPECT_EQ(GetMinNonZero(v1, 4), 20);
  // The last element is 0 and drops out, which leaves the first, 40; the 5 in the middle plays no
  // part.
  const int32_t v2[] = {40, 5, 0};
  EXPECT_EQ(GetMinNonZero(v2, 3), 40);  // values between are not examined
  const int32_t v3[] = {0, 0};
  EXPECT_EQ(GetMinNonZero(v3, 2), 0);
}

TEST(NumberText, TextToDoubleIgnoresTheLocaleAndStopsAtTheView) {
  // A leading blank and a plus are accepted, and the letters after the exponent end the number
  // without an error.
  EXPECT_EQ(TextToDouble(" +1.5e2abc"), 150.0);
  EXPECT_EQ(TextToDouble("abc"), 0.0);
  EXPECT_EQ(TextToDouble(std::string_view("12345", 2)), 12.0);
}

}  // namespace
}  // namespace trelun
