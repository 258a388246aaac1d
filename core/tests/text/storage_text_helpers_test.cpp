// Message lookups by language, UTF-16 into a bounded buffer, and the
// number-text helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/messages/message_tables.h"
#include "core/text/number_text.h"
#include "core/text/wide_to_utf8.h"

namespace trelun {
namespace {

TEST(ErrorTextByLanguage, KnownAndUnknownCodes) {
  EXPECT_STREQ(GetErrorTextEn(4), "An error occurred because pointer is null");
  EXPECT_STREQ(GetErrorTextEn(10077), "Unknown error!");
  EXPECT_STREQ(GetErrorText(10077), "未知错误码");
  EXPECT_STREQ(GetErrorText(-1), "未知错误码");
  EXPECT_STREQ(GetErrorText(4), GetErrorText(MessageTable::Chinese, 4));
}

struct WideCase {
  const char* name;
  std::u16string text;
  int32_t count;
  int32_t capacity;  // -1: no buffer
  int32_t result;
  std::string written;  // the buffer's first `result` bytes
};

TEST(WideToUtf8, BufferEdges) {
  const std::u16string pair = u"\U0001F600";  // 4 bytes in UTF-8
  const WideCase cases[] = {
      {"size of one letter", u"a", -1, -1, 3, ""},
      {"size of mixed text", u"a\u00e9\u4e2d", -1, -1, 1 + 2 + 3 + 2, ""},
      {"size of a pair", pair, -1, -1, 6, ""},
      {"letter without room for the zero", u"a", -1, 1, 1, "a"},
      {"letter and zero", u"a", -1, 2, 2, std::string("a\0", 2)},
      {"count stops early", u"abc", 2, 8, 3, std::string("ab\0", 3)},
      {"zero unit stops before count", std::u16string(u"a\0b", 3), 3, 8, 2, std::string("a\0", 2)},
      {"three-byte character cut whole", u"a\u4e2d", -1, 3, 2, std::string("a\0", 2)},
      {"three-byte character cut, no room for the zero", u"ab\u4e2d", -1, 2, 2, "ab"},
      {"pair in exactly its room", u"a" + pair, -1, 5, 5, "a\xF0\x9F\x98\x80"},
      {"pair one byte short", u"a" + pair, -1, 4, 2, std::string("a\0", 2)},
      {"pair and zero", pair, -1, 5, 5, std::string("\xF0\x9F\x98\x80\0", 5)},
      {"empty text", u"", -1, 4, 1, std::string("\0", 1)},
      {"empty buffer", u"a", -1, 0, 0, ""},
      {"lone high surrogate at the end", u"a\xD83D", -1, 8, -1, ""},
      {"high surrogate before a letter", u"\xD83Dx", -1, -1, -1, ""},
      {"lone low surrogate", u"\xDE00", -1, 8, -1, ""},
      {"pair cut by the count", pair, 1, 8, -1, ""},
      {"bad count", u"a", -2, 8, -1, ""},
  };
  for (const WideCase& c : cases) {
    char buffer[16];
    std::memset(buffer, 0x7F, sizeof buffer);
    const int32_t result = WideToUtf8(c.text.c_str(), c.count, c.capacity < 0 ? nullptr : buffer, c.capacity);
    EXPECT_EQ(result, c.result) << c.name;
    if (c.capacity >= 0 && result >= 0) {
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(result)), c.written) << c.name;
      EXPECT_EQ(buffer[result], 0x7F) << c.name << ": wrote past its result";
    }
  }
}

TEST(NumberText, RadixDigits) {
  struct Case {
    const char* text;
    size_t start;
    uint32_t radix;
    uint32_t value;
    bool valid;
  };
  const Case cases[] = {
      {"ff", 0, 16, 255, true},      {"FF", 0, 16, 255, true},   {"12", 0, 2, 0xEFFFFFFF, false},
      {"13", 0, 2, 0xEFFFFFFF, false}, {"11", 0, 2, 3, true},   {"x10", 1, 2, 2, true},
      {"10", 2, 10, 0, true},        {"10", 5, 10, 0, true},     {"1-", 0, 10, 0xEFFFFFFF, false},
      {"z", 0, 36, 35, true},        {"4294967296", 0, 10, 0, true},  // wraps
  };
  for (const Case& c : cases) {
    uint8_t valid = 1;
    EXPECT_EQ(ParseRadixDigits(c.text, c.start, c.radix, &valid), c.value) << c.text << " radix " << c.radix;
    EXPECT_EQ(valid == 1, c.valid) << c.text;
  }
  EXPECT_EQ(ParseRadixDigits("13", 0, 2), kBadRadixDigits);  // no flag given
}

TEST(NumberText, DigitCountsAndPowers) {
  EXPECT_EQ(CountIntDigits(0), 1);
  EXPECT_EQ(CountIntDigits(-9), 1);
  EXPECT_EQ(CountIntDigits(10), 2);
  EXPECT_EQ(CountIntDigits(INT64_MIN), 19);
  EXPECT_EQ(CountDoubleDigits(12.5), 3);
  EXPECT_EQ(CountDoubleDigits(-0.25), 3);
  EXPECT_EQ(CountDoubleDigits(7.0), 1);
  EXPECT_LE(CountDoubleDigits(0.1), 1 + 17);
  EXPECT_EQ(CountDoubleDigits(NAN), 0);

  EXPECT_DOUBLE_EQ(PowerInt(2, -2), 0.25);
  EXPECT_DOUBLE_EQ(PowerInt(3, 0), 1.0);
  EXPECT_DOUBLE_EQ(PowerInt(-2, 3), -8.0);
  EXPECT_DOUBLE_EQ(PowerInt(1.5, 10), std::pow(1.5, 10));
  EXPECT_DOUBLE_EQ(PowerInt(2, INT32_MIN), 0.0);
}

TEST(NumberText, CharacterClasses) {
  const std::pair<const char*, int32_t> masks[] = {{"", 1}, {"99.00D", 1}, {"9,9", 0}, {"d", 0}};
  for (auto [text, expected] : masks) EXPECT_EQ(IsNumberMaskText(text), expected) << text;
  const std::pair<const char*, bool> hex[] = {{"", true}, {"09afAF", true}, {"0x1", false}, {"g", false}};
  for (auto [text, expected] : hex) EXPECT_EQ(IsHexText(text), expected) << text;
}

}  // namespace
}  // namespace trelun
