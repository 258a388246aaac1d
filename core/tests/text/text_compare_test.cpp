#include "core/text/text_compare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/tests/support/total_order_check.h"
#include "core/text/collation_ids.h"

namespace trelun {
namespace {

TEST(TextCompare, StrCompareNoCaseGivesSecondMinusFirst) {
  EXPECT_EQ(StrCompareNoCase("Select", "SELECT"), 0);
  EXPECT_EQ(StrCompareNoCase("abc", "abd"), 1);
  EXPECT_EQ(StrCompareNoCase("\x5B", "\x7B"), 0x7B - 0x5B);  // no letters: nothing folded
  EXPECT_EQ(StrCompareNoCase("ab", "abc"), 'c');
  EXPECT_EQ(StrCompareNoCase("abc", "ab"), -'c');
  EXPECT_EQ(StrCompareNoCase(nullptr, nullptr), 0);
  EXPECT_EQ(StrCompareNoCase(nullptr, "x"), 'x');
  EXPECT_EQ(StrCompareNoCase("x", nullptr), -'x');
}

TEST(TextCompare, StrCompareNoCaseNComparesExactlyNBytes) {
  EXPECT_EQ(StrCompareNoCaseN("CONFIGhelper", "configHELPER", 12), 0);
  EXPECT_EQ(StrCompareNoCaseN("abcdXYZ", "ABCDxyw", 7), 'w' - 'Z');  // the bytes as written
  EXPECT_EQ(StrCompareNoCaseN("abcdXYZ", "ABCDxyw", 6), 0);
  EXPECT_EQ(StrCompareNoCaseN("ab[d", "AB{D", 4), '{' - '[');
  // In the whole groups a NUL is a byte like others; in the tail it ends.
  EXPECT_EQ(StrCompareNoCaseN("a\0cd", "A\0CD", 4), 0);
  EXPECT_EQ(StrCompareNoCaseN("abcd\0", "abcdx", 5), 'x');
  EXPECT_EQ(StrCompareNoCaseN("abc", nullptr, 3), -1);
}

TEST(TextCompare, CompareUtf8TextOrdersValues) {
  EXPECT_LT(CompareUtf8Text("ab", 3, "abc", 4, false), 0);
  EXPECT_GT(CompareUtf8Text("abc", 4, "ab", 3, false), 0);
  EXPECT_EQ(CompareUtf8Text("Abc", 4, "aBC", 4, false), 0);
  EXPECT_EQ(CompareUtf8Text("Abc", 4, "aBC", 4, true), 0x41 - 0x61);
  EXPECT_EQ(CompareUtf8Text("abc", 0, "abc", 4, false), 0);
  EXPECT_EQ(CompareUtf8Text("ab\0\0", 4, "ab", 2, true), 0);
  EXPECT_EQ(CompareUtf8Text(nullptr, 0, nullptr, 0, false), 0);
  EXPECT_EQ(CompareUtf8Text(nullptr, 0, "b", 1, false), -'b');
  EXPECT_EQ(CompareUtf8Text("b", 1, nullptr, 0, false), 'b');
  // The shorter text sorts first even when the longer one goes on with a NUL.
  EXPECT_LT(CompareUtf8Text("ab", 2, "ab\0c", 4, true), 0);
  // Letters fold to upper case: '_' (0x5F) sorts after 'B' but before 'b'.
  EXPECT_EQ(CompareUtf8Text("a_", 2, "ab", 2, false), 0x5F - 'B');
  EXPECT_EQ(CompareUtf8Text("a_", 2, "ab", 2, true), 0x5F - 'b');
}

TEST(TextCompare, CompareUtf8TextUsesCodePointsInsideCharacters) {
  // U+00E9 (C3 A9) and U+00FF (C3 BF) differ in their second byte.
  EXPECT_EQ(CompareUtf8Text("x\xC3\xA9", 3, "x\xC3\xBF", 3, false), 0xE9 - 0xFF);
  // U+4E2D (E4 B8 AD) against U+00FF: code points, not bytes, decide.
  EXPECT_EQ(CompareUtf8Text("\xE4\xB8\xAD", 3, "\xC3\xBF", 2, true), 0x4E2D - 0xFF);
  // A character cut off by the end of the text is not read past its end;
  // its lead byte is a character of its own, after every code point.
  EXPECT_GT(CompareUtf8Text("\xE4", 1, "\xC3\xBF", 2, true), 0);
}

// Ill-formed bytes, which BLOBs and hexadecimal literals bring in, order by
// one rule whichever side they are on: a byte that starts no well-formed
// character is a character of its own, after every code point.
TEST(TextCompare, CompareUtf8TextOrdersIllFormedBytesConsistently) {
  struct Case {
    std::string_view a;
    std::string_view b;
    int order;
  } cases[] = {
      {"x\xA9", "x~", 1},               // a stray continuation byte after an ASCII one
      {"x\xA9", "x\xC3\xA9", 1},         // ... and after the character it would continue
      {"\xC3\xA9", "\xC3", -1},          // a lead byte cut off by the end
      {"\xC3\xA9", "\xC3(", -1},         // ... or by an ASCII byte
      {"\xE4\xB8", "\xE4\xB8\xAD", 1},   // the shorter text ends inside a character
      {"\xE4\x41", "\xE4\xB8", -1},
      {"\xE4\x41", "\xE4\xB8\xAD", 1},
      {"\xC0\x80", "\xC3\xA9", 1},        // an overlong form
      {"\xED\xA0\x80", "\xEE\x80\x80", 1}, // a surrogate
      {"\xFF", "\xF0\x9F\x98\x80", 1},
      {"\x80", "\x81", -1},
      {"a\xE9", "a\xC3\xA9", 1},           // U+00E9 against the lone byte 0xE9
  };
  for (const Case& c : cases) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
      const int ab = CompareUtf8Text(c.a.data(), c.a.size(), c.b.data(), c.b.size(), binary);
      const int ba = CompareUtf8Text(c.b.data(), c.b.size(), c.a.data(), c.a.size(), binary);
      EXPECT_EQ((ab > 0) - (ab < 0), c.order);
      EXPECT_EQ((ba > 0) - (ba < 0), -c.order);
    }
  }
}

// Every byte string of up to three bytes over ASCII, lead and continuation
// bytes: a total order, in which only equal texts compare equal with
// `binary`.
TEST(TextCompare, CompareUtf8TextIsATotalOrderOverAllShortByteStrings) {
  const std::vector<std::string> texts = AllByteStrings("Aa~\x80\x98\xA9\xAD\xB8\xBF\xC3\xE4\xE9", 3);
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    ExpectTotalOrder(
        texts,
        [binary](const std::string& a, const std::string& b) {
          // Lengths with the NUL: a length of 0 would read up to a NUL.
          const int32_t order = CompareUtf8Text(a.c_str(), a.size() + 1, b.c_str(), b.size() + 1, binary);
          return (order > 0) - (order < 0);
        },
        binary);
  }
}

TEST(TextCompare, DecodeUtf8Char) {
  struct Case {
    const char* text;
    int32_t code;
  } cases[] = {
      {"A", 'A'},
      {"\xC3\xA9", 0xE9},
      {"\xE4\xB8\xAD", 0x4E2D},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xF8\x88\x80\x80\x80", 0x200000},
      {"\xFC\x84\x80\x80\x80\x80", 0x4000000},
      {"\xBF", 0xBF},
      {"\xFE", 0xFE},
      {"\xE4\xB8", 0xE4},  // cut off by the NUL
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8Char(c.text), c.code) << c.text;
}

TEST(TextCompare, Utf8ToAnsiIsACopyInTheUtf8CodePage) {
  char* copy = Utf8ToAnsi("数据 data");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "数据 data");
  std::free(copy);
  EXPECT_EQ(Utf8ToAnsi(nullptr), nullptr);
}

TEST(CollationIds, MapNamesToProtocolNumbers) {
  struct Case {
    const char* name;
    uint8_t collation;
  } collations[] = {
      {"`utf8mb4_bin`", 46},       {"'GBK_BIN'", 87},           {"\"latin1_swedish_ci\"", 8},
      {"koi8r_general_ci", 33},    {"utf8_general_ci", 33},     {"UTF8_UNICODE_CI", 33},
      {"utf8mb4_general_ci", 45},  {"utf8mb4_unicode_ci", 224}, {"utf8_bin", 83},
      {"utf8mb4_0900_ai_ci", 33},  {"gb2312_chinese_ci", 24},   {"gb18030_chinese_ci", 248},
      {"gb2312_bin", 86},          {"gb18030_bin", 249},        {"gbk_chinese_ci", 28},
      {"gbk_other", 28},           {"latin1_german1_ci", 5},    {"latin1_danish_ci", 15},
      {"latin1_german2_ci", 31},   {"latin1_spanish_ci", 94},   {"latin1_bin", 47},
      {"latin1_general_ci", 48},   {"latin1_general_cs", 49},   {"latin7_general_ci", 33},
      {"ascii_general_ci", 11},    {"ASCII_BIN", 65},           {"armscii8_general_ci", 33},
      {"'utf8mb4_bin", 33},        {"''", 33},                  {"", 33},
      {"`utf8mb4_bin'", 33},
  };
  for (const auto& c : collations) {
    EXPECT_EQ(GetCollationId(c.name, static_cast<int32_t>(std::strlen(c.name))), c.collation) << c.name;
  }
  struct Case2 {
    const char* name;
    uint8_t collation;
  } charsets[] = {
      {"latin2", 8}, {"BINARY", 63}, {"utf8", 33},    {"utf8mb4", 45}, {"gbk", 28},
      {"gb2312", 24}, {"`gb18030`", 248}, {"koi8r", 33}, {"'utf8mb4", 33}, {"", 33},
  };
  for (const auto& c : charsets) {
    EXPECT_EQ(GetCharsetId(c.name, static_cast<int32_t>(std::strlen(c.name))), c.collation) << c.name;
  }
  // Only the first 31 characters of a name count.
  std::string long_name = "latin1_general_ci" + std::string(40, 'x');
  EXPECT_EQ(GetCollationId(long_name.c_str(), static_cast<int32_t>(long_name.size())), 33);
  EXPECT_EQ(GetCollationId(nullptr, 5), 33);
}

// The refusing lookups report a miss instead of falling back to utf8.
TEST(CollationIds, FindReportsUnknownNames) {
  struct Case {
    const char* name;
    bool known;
    uint8_t id;
  };
  const Case charsets[] = {{"utf8mb4", true, 45}, {"'UTF8'", true, 33}, {"latin1", true, 8}, {"binary", true, 63},
                           {"ascii", true, 11},   {"utf8mb3", true, 33}, {"koi8r", false, 0}, {"latin2", false, 0}, {"", false, 0}, {"'utf8", false, 0}};
  for (const Case& c : charsets) {
    uint8_t id = 0;
    EXPECT_EQ(FindCharsetId(c.name, static_cast<int32_t>(std::strlen(c.name)), id), c.known) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  const Case collations[] = {{"utf8_bin", true, 83}, {"`utf8mb4_unicode_ci`", true, 224}, {"gbk_bin", true, 87},
                             {"nosuch", false, 0}, {"gbk_nosuch", false, 0}, {"ascii_general_ci", true, 11}};
  for (const Case& c : collations) {
    uint8_t id = 0;
    EXPECT_EQ(FindCollationId(c.name, static_cast<int32_t>(std::strlen(c.name)), id), c.known) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  // A long name is never taken for its first 31 characters.
  const std::string long_name = "latin1_general_ci" + std::string(40, 'x');
  uint8_t id = 0;
  EXPECT_FALSE(FindCollationId(long_name.c_str(), static_cast<int32_t>(long_name.size()), id));
}

}  // namespace
}  // namespace trelun
