/*
 * Checks parsers and formatters for statement heads, identifiers, string literals, numbers, sizes,
 * radix text, bits and hex. Many tests walk a table of inputs with the results expected and print
 * the input when a case fails. Results come back as return codes, output parameters or both, so
 * some checks preset an output to see whether a call that fails leaves it alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/values/number_text.h"
#include "core/values/value_cell_ops.h"
#include "core/values/value_codes.h"

namespace trelun {
namespace {

// What ReadHead returns. word and rest are copies, but the pointers inside head refer to
// ReadHead's buffer, so use them before the next call overwrites it.
struct Head {
  int32_t code;
  std::string word;
  std::string rest;  // text from the statement start after stripping
  StatementHead head;
};

Head ReadHead(const char* statement) {
  // Static because the pointers in head must stay valid after the return.
  static char buffer[256];
  // strncpy pads the copy with zeros and never writes the last byte, which stays zero. A short
  // statement therefore leaves nothing of a longer one before it, and text beyond 255 characters
  // is cut.
  std::strncpy(buffer, statement, sizeof buffer - 1);
  char* text = buffer;
  size_t length = std::strlen(buffer);
  Head h{};
  // The call moves text and length to the stripped statement, so rest has to be taken after it.
  h.code = ParseStatementHead(text, length, h.head);
  h.word = h.head.word;
  h.rest = std::string(text, length);
  return h;
}

TEST(StatementHead, FirstWordBehindParenthesesAndComments) {
  Head h = ReadHead("((select 1));");
  EXPECT_EQ(h.code, kOk);
  EXPECT_EQ(h.word, "select");
  EXPECT_EQ(h.rest, "select 1");

  h = ReadHead("/* c */ SELECT 1");
  EXPECT_EQ(h.word, "SELECT");
  h = ReadHead("-- note\nupdate t set a=1");
  EXPECT_EQ(h.word, "update");
  h = ReadHead("# note\r\nDELETE FROM t");
  EXPECT_EQ(h.word, "DELETE");
  // Two parentheses open before the word, but only the first one wraps the whole statement, since
  // the second closes before union. The count expected is 1.
  h = ReadHead("( (select 1) union (select 2) )");
  EXPECT_EQ(h.word, "select");
  EXPECT_EQ(h.head.parentheses, 1);

  // The text inside this kind of comment is executable, so the word comes from within it.
  // comment_start points just past the digits, at the blank before SET, and comment_end just past
  // the closing slash.
  h = ReadHead("/*!40101 SET NAMES utf8 */");
  EXPECT_EQ(h.code, kOk);
  EXPECT_EQ(h.word, "SET");
  ASSERT_NE(h.head.comment_start, nullptr);
  EXPECT_EQ(std::string(h.head.comment_start, 10), " SET NAMES");
  EXPECT_EQ(*(h.head.comment_end - 1), '/');

  // A colon ends the word as a blank does, and after_word points beyond it.
  h = ReadHead("show:tables");
  EXPECT_EQ(h.word, "show");
  EXPECT_EQ(*h.head.after_word, 't');
}

TEST(StatementHead, Errors) {
  EXPECT_EQ(ReadHead("SELECT_1").code, kBadStatementCharacter);
  EXPECT_EQ(ReadHead("1").code, kBadStatementStart);
  // A word may have 12 letters: the one ending in m has 13 and fails, the one ending in l has 12
  // and passes.
  EXPECT_EQ(ReadHead("abcdefghijklm x").code, kBadStatementWord);
  EXPECT_EQ(ReadHead("abcdefghijkl x").code, kOk);
  EXPECT_EQ(ReadHead("/* never closed").code, kOk);
  EXPECT_EQ(ReadHead("").word, "");
}

TEST(Identifiers, Normalize) {
  struct Case { const char* name; int result; const char* out; };
  // Plain and backquoted names are folded to upper case, while double quotes keep the case as
  // written. Quotes with nothing between them, or without a closing one, are refused.
  const Case cases[] = {
      {"my_tab1", kNamePlain, "MY_TAB1"}, {"\"My Tab\"", kNameQuoted, "My Tab"}, {"`my tab`", kNameQuoted, "MY TAB"},
      {"a-b", kNameInvalid, ""},          {"#t$1", kNamePlain, "#T$1"},           {"1abc", kNameInvalid, ""},
      {"\"\"", kNameInvalid, ""},         {"\"open", kNameInvalid, ""},
  };
  for (const Case& c : cases) {
    char out[kNameBufferSize] = {};
    EXPECT_EQ(NormalizeIdentifier(c.name, std::strlen(c.name), out), c.result) << c.name;
    if (c.result != kNameInvalid) {
      EXPECT_STREQ(out, c.out) << c.name;
    }
  }
  // 64 characters are the most a plain name may have, and the 65th makes it invalid. The quoted
  // name has 64 characters inside its quotes and 66 in all, and is refused as well.
  std::string longest(64, 'a');
  char out[kNameBufferSize];
  EXPECT_EQ(NormalizeIdentifier(longest.c_str(), longest.size(), out), kNamePlain);
  longest += 'a';
  EXPECT_EQ(NormalizeIdentifier(longest.c_str(), longest.size(), out), kNameInvalid);
  std::string quoted = "\"" + std::string(64, 'q') + "\"";
  EXPECT_EQ(NormalizeIdentifier(quoted.c_str(), quoted.size(), out), kNameInvalid);
}

TEST(Identifiers, QuotedNames) {
  struct Case { const char* name; bool short_mode; int result; const char* out; };
  // Unlike NormalizeIdentifier, the plain names here keep their case. Backquoted text is folded
  // only in short mode: ab becomes AB with it and stays ab without it.
  const Case cases[] = {
      {"SELECT", false, kNamePlain, "SELECT"}, {"my_col", false, kNamePlain, "my_col"},
      {"'a b'", false, kNameQuoted, "a b"},    {"`ab`", true, kNameQuoted, "AB"},
      {"`ab`", false, kNameQuoted, "ab"},      {"\"open", false, kNameInvalid, ""},
      {"''", false, kNameInvalid, ""},         {"+", false, kNameInvalid, ""},
      {"(", false, kNameInvalid, ""},          {"", false, kNameInvalid, ""},
  };
  for (const Case& c : cases) {
    char out[kNameBufferSize] = {};
    EXPECT_EQ(ParseQuotedName(c.name, std::strlen(c.name), out, c.short_mode), c.result) << c.name;
    if (c.result != kNameInvalid) {
      EXPECT_STREQ(out, c.out) << c.name;
    }
  }
  // A name that is too long is cut instead of refused: 100 letters come out as 31 in short mode,
  // and as 63 for the quoted name outside it.
  std::string long_name(100, 'n');
  char out[kNameBufferSize];
  ASSERT_EQ(ParseQuotedName(long_name.c_str(), long_name.size(), out, true), kNamePlain);
  EXPECT_EQ(std::strlen(out), 31u);
  std::string quoted = "`" + long_name + "`";
  ASSERT_EQ(ParseQuotedName(quoted.c_str(), quoted.size(), out, false), kNameQuoted);
  EXPECT_EQ(std::strlen(out), 63u);
}

TEST(Literals, StringLiteralBecomesOwnedText) {
  ValueCell cell{};
  // The 5 passed in counts both quotes; the length of 4 stored in the cell is three letters and
  // the NUL.
  ASSERT_EQ(ParseStringLiteral("'abc'", 5, cell), 1);
  EXPECT_TRUE(cell.OwnsBuffer());
  EXPECT_EQ(cell.length, 4u);
  EXPECT_STREQ(cell.Text(), "abc");
  // A literal without its opening quote, or with a single quote alone, fails and must leave the
  // earlier value in the cell.
  EXPECT_EQ(ParseStringLiteral("abc'", 4, cell), 0);
  EXPECT_STREQ(cell.Text(), "abc");
  EXPECT_EQ(ParseStringLiteral("'", 1, cell), 0);
  cell.Clear();
}

TEST(NumberText, NumericKind) {
  struct Case { const char* text; int kind; };
  // Hex digits and size suffixes share one kind, so 1e5 counts as hex digits and not as an
  // exponent. Empty text and a lone minus are integers too, so that kind does not prove that a
  // digit is present.
  const Case cases[] = {
      {"12", kNumericInteger}, {"-", kNumericInteger},   {"", kNumericInteger},     {"1.5", kNumericDecimal},
      {"0x1F", kNumericHexOrSize}, {"1f", kNumericHexOrSize}, {"abc", kNumericHexOrSize}, {"1e5", kNumericHexOrSize},
      {"10K", kNumericHexOrSize}, {"10KB", kNumericHexOrSize}, {"12AB", kNumericHexOrSize}, {"-0x1F", kNumericNone},
      {"1.5e3", kNumericNone}, {"xyz", kNumericNone},    {"1.2.3", kNumericNone},   {"+1", kNumericNone},
      {"10KX", kNumericNone},
  };
  for (const Case& c : cases) EXPECT_EQ(GetNumericKind(c.text), c.kind) << c.text;
}

TEST(NumberText, Sizes) {
  struct Case { const char* text; int64_t bytes; };
  // Each unit is a power of 1024, and a fraction is dropped before scaling: 1.5M is 1 * 1048576.
  // Hex needs its 0x prefix, so 0x10K is 16 * 1024 = 16384, while 1F reads just the 1.
  const Case cases[] = {{"10K", 10240},     {"10kb", 10240}, {"2G", 2147483648}, {"1.5M", 1048576},
                        {"0x10K", 16384},   {"1T", int64_t{1} << 40}, {"512", 512}, {"1F", 1},
                        {"0x1F", 31},       {"", 0},         {"xyz", 0},          {"5B", 5}};
  for (const Case& c : cases) EXPECT_EQ(ParseSizeValue(c.text), c.bytes) << c.text;
  EXPECT_EQ(ParseSizeValue(std::string(63, '1')), 0);
  // The digits alone fit in 64 bits here; the factor of 2^40 is what overflows, and the result is
  // 0, not a capped value.
  EXPECT_EQ(ParseSizeValue("99999999999T"), 0);  // beyond 64 bits
}

TEST(NumberText, Radix) {
  int64_t v = 0;
  struct Case { const char* text; int radix; int64_t value; };
  // The sign of the radix picks the range. A positive radix reads unsigned and stops at 2^64 - 1,
  // which v shows as -1; a negative one reads signed and stops at INT64_MIN or INT64_MAX. Reading
  // ends at the first character that is no digit in the radix, so 1z in radix 16 gives 1.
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
  // Null text must not write the output at all, unlike the bad radix above, which writes 0.
  v = 77;
  TextToIntegerRadix(nullptr, 10, &v);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(HexTextToInteger("0x1fZ"), 31u);
  EXPECT_EQ(HexTextToInteger("0x1ffffffffffffffff"), ~uint64_t{0});

  struct Out { int64_t value; int radix; const char* text; };
  // Radix -16 writes -1 with a sign, while 16 writes its 64-bit pattern. INT64_MIN in radix 2 is
  // the longest text at 64 digits, which with the NUL fits the 70-byte buffer.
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
  // 5 is padded to the four bits asked for. The 7 returned counts the b, two quotes and four
  // digits, without the NUL.
  EXPECT_EQ(FormatBitLiteral(5, 4, bits), 7);
  EXPECT_STREQ(bits, "b'0101'");
  char hex[16];
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(BinaryToHex(bytes, 3, hex), kOk);
  EXPECT_STREQ(hex, "00AB7F");

  unsigned char out[4] = {};
  size_t count = 99;
  // Blanks between digits are skipped, so 4 and 1 pair up as 0x41 and the last 4, left without a
  // partner, yields no byte.
  EXPECT_EQ(HexToBinary("4 1 4", out, sizeof out, &count), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(out[0], 0x41);
  count = 99;
  // G is not a hex digit. The preset 99 shows that the count is not written on failure.
  EXPECT_EQ(HexToBinary("4G", out, sizeof out, &count), kBadArgument);
  EXPECT_EQ(count, 99u);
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
  // Without a decimal point the zeros belong to the number, so 1000 stays whole, whereas 100.000
  // loses the zeros and the bare point.
  char c[] = "1000";
  TrimFractionZeros(c);
  EXPECT_STREQ(c, "1000");

  // The expected values follow from the first and last elements alone, with zero meaning no value:
  // 0 and 20 give 20 although 5 lies between.
  const int32_t v1[] = {0, 30, 5, 20};
  EXPECT_EQ(GetMinNonZero(v1, 4), 20);
  const int32_t v2[] = {40, 5, 0};
  EXPECT_EQ(GetMinNonZero(v2, 3), 40);  // values between are not examined
  const int32_t v3[] = {0, 0};
  EXPECT_EQ(GetMinNonZero(v3, 2), 0);
}

TEST(NumberText, TextToDoubleIgnoresTheLocaleAndStopsAtTheView) {
  EXPECT_EQ(TextToDouble(" +1.5e2abc"), 150.0);
  EXPECT_EQ(TextToDouble("abc"), 0.0);
  // The view ends inside a longer literal, so a read up to the NUL would return 12345.
  EXPECT_EQ(TextToDouble(std::string_view("12345", 2)), 12.0);
}

}  // namespace
}  // namespace trelun
