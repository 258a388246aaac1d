// The one order of text: ASCII first (case per setting), ideographs by
// reading then code point, everything else by code point, prefixes first.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/collation/collation.h"
#include "core/collation/text_case_setting.h"
#include "core/text/like_pattern.h"

namespace trelun {
namespace {

int Sign(int32_t value) { return (value > 0) - (value < 0); }

// A copy of exactly the given bytes on the heap, with no NUL after them, so
// that AddressSanitizer reports any read past the length.
std::unique_ptr<char[]> Exact(std::string_view text) {
  auto copy = std::make_unique<char[]>(std::max<size_t>(text.size(), 1));
  std::copy(text.begin(), text.end(), copy.get());
  return copy;
}

int Order(std::string_view a, std::string_view b, int32_t columnKind = 0) {
  auto x = Exact(a);
  auto y = Exact(b);
  return Sign(CharCompare(x.get(), static_cast<int32_t>(a.size()), y.get(),
                          static_cast<int32_t>(b.size()), false, columnKind));
}

class TextOrder : public ::testing::Test {
 protected:
  void TearDown() override { SetTextCaseSensitive(0); }
};

TEST_F(TextOrder, IdeographsOrderByReadingThenCodePoint) {
  // 阿 U+963F reads "a", 做 U+505A "zuo": the reading wins over the code point.
  EXPECT_EQ(Order("阿", "做"), -1);
  EXPECT_EQ(Order("做", "阿"), 1);
  // 中 U+4E2D and 钟 U+949F both read "zhong": code point decides.
  EXPECT_EQ(Order("中", "钟"), -1);
  // 兙 U+5159 has no reading and sorts before every ideograph with one.
  EXPECT_EQ(Order("兙", "阿"), -1);
  // The first differing character decides, after a common prefix.
  EXPECT_EQ(Order("x中做", "x中阿"), 1);
}

TEST_F(TextOrder, OtherCharactersByCodePointAfterAscii) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"z", "é", -1},        // ASCII before everything else
      {"~", "中", -1},
      {"é", "中", -1},       // U+00E9 before the ideograph block
      {"Ω", "é", 1},         // U+03A9 after U+00E9
      {"中", "！", -1},      // U+FF01 after the block
      {"😀", "！", 1},       // four-byte character by code point
      {"a", "b", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Order(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST_F(TextOrder, PrefixSortsFirstAndTrailingNulsDoNotCount) {
  EXPECT_EQ(Order("ab", "abc"), -1);
  EXPECT_EQ(Order("abc", "ab"), 1);
  EXPECT_EQ(Order("", "a"), -1);
  EXPECT_EQ(Order(std::string_view("ab\0", 3), "ab"), 0);
  EXPECT_EQ(Order(std::string_view("ab\0\0", 4), std::string_view("ab\0", 3)), 0);
  // An embedded NUL is part of the text.
  EXPECT_EQ(Order(std::string_view("ab\0c", 4), "ab"), 1);
  // A length of 0 means the text ends at its NUL.
  EXPECT_EQ(Sign(CharCompare("abc", 0, "abc", 4, false, 0)), 0);
  EXPECT_EQ(Sign(CharCompare("abd", 0, "abc", 0, false, 0)), 1);
}

TEST_F(TextOrder, LetterCaseFollowsSettingAndBinaryColumns) {
  EXPECT_EQ(Order("abc", "ABD"), -1);
  EXPECT_EQ(Order("abc", "ABC"), 0);
  EXPECT_EQ(Order("abc", "ABC", kBinaryColumnKind), 1);  // 'a' - 'A'
  // Folding is to lower case, so '_' (0x5F) sorts before letters either way.
  EXPECT_EQ(Order("_", "A"), -1);
  EXPECT_EQ(Order("中A", "中a"), 0);

  SetTextCaseSensitive(1);
  EXPECT_EQ(Order("abc", "ABC"), 1);
  EXPECT_EQ(Order("ABC", "abc"), -1);
  EXPECT_EQ(Order("_", "A"), 1);
}

TEST_F(TextOrder, NullTextsSortLast) {
  EXPECT_EQ(CharCompare(nullptr, 0, nullptr, 0, false, 0), 0);
  EXPECT_EQ(CharCompare(nullptr, 0, "a", 2, false, 0), 1);
  EXPECT_EQ(CharCompare("a", 2, nullptr, 0, false, 0), -1);
}

// Index keys need a total order on any bytes, malformed UTF-8 included:
// antisymmetric, transitive, and equal only for equal texts.
TEST_F(TextOrder, IsATotalOrderOverWellFormedAndMalformedTexts) {
  const std::vector<std::string> texts = {
      "", "a", "A", "ab", "abc", "b", "中", "钟", "阿", "做", "兙", "中a", "中b", "é", "Ω", "！",
      "😀", std::string("a\0b", 3),
      "\xE4", "\xE4\xB8", "\xE4\xB8\x41", "\xE4\xB8\xAE", "\xE4\xB8\xAD\xAD",  // cut off / stray
      "\x80", "\xBF", "a\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80",         // stray, overlong
      "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF", "\xC3\xA9\x80",
      "\xC3", "\xC3\x28", "\xE9\x98\xBF", "\xE9\x98", "\xE9\x98\x41"};
  SetTextCaseSensitive(1);  // so that only equal bytes compare equal
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const int ab = Order(a, b);
      ASSERT_EQ(ab, -Order(b, a)) << testing::PrintToString(a) << " " << testing::PrintToString(b);
      ASSERT_EQ(ab == 0, a == b) << testing::PrintToString(a) << " " << testing::PrintToString(b);
      for (const std::string& c : texts) {
        if (ab < 0 && Order(b, c) < 0) {
          ASSERT_LT(Order(a, c), 0) << testing::PrintToString(a) << " "
                                    << testing::PrintToString(b) << " " << testing::PrintToString(c);
        }
      }
    }
  }
}

// Every byte string of up to three bytes over an alphabet of ASCII, lead and
// continuation bytes (forming 中 E4 B8 AD, 阿 E9 98 BF, é C3 A9 and every
// kind of cut-off or stray sequence): the comparison is a tournament whose
// scores are 0..n-1 exactly when it is transitive.
TEST_F(TextOrder, IsTransitiveOverAllShortByteStrings) {
  const char alphabet[] = {'A', 'a', '\x80', '\x98', '\xA9', '\xAD', '\xB8', '\xBF',
                           '\xC3', '\xE4', '\xE9', '\xF0'};
  std::vector<std::string> texts = {""};
  for (size_t from = 0, length = 1; length <= 3; ++length) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    from = to;
  }
  SetTextCaseSensitive(1);
  const CCharCompare& collation = PinyinCollation();
  std::vector<size_t> score(texts.size(), 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = 0; j < texts.size(); ++j) {
      if (i == j) continue;
      const std::string& a = texts[i];
      const std::string& b = texts[j];
      const int ab = Sign(collation.Compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                            static_cast<int32_t>(b.size()), true));
      ASSERT_NE(ab, 0) << testing::PrintToString(a) << " " << testing::PrintToString(b);
      if (ab > 0) ++score[i];
      // Trailing NULs change nothing.
      const std::string padded = a + '\0';
      ASSERT_EQ(Sign(collation.Compare(padded.data(), static_cast<int32_t>(padded.size()),
                                       b.data(), static_cast<int32_t>(b.size()), true)),
                ab)
          << testing::PrintToString(a) << " " << testing::PrintToString(b);
    }
  }
  std::sort(score.begin(), score.end());
  for (size_t i = 0; i < score.size(); ++i) ASSERT_EQ(score[i], i);
}

// The bound of a LIKE range scan: 0 for texts that begin with the pattern's
// literal prefix, otherwise the same side as the index order puts them.
TEST_F(TextOrder, PatternPrefixBoundsAgreeWithTheOrder) {
  auto compare = [](std::string sqlPattern, std::string_view text, int32_t kind = 0) {
    int32_t length = static_cast<int32_t>(sqlPattern.size() + 1);
    EXPECT_EQ(ConvertLikePattern(sqlPattern.data(), length, nullptr, false), 0);
    auto t = Exact(text);
    return Sign(CharCompare(sqlPattern.c_str(), length, t.get(),
                            static_cast<int32_t>(text.size()), true, kind));
  };
  EXPECT_EQ(compare("ab%", "abc"), 0);
  EXPECT_EQ(compare("ab%", "ab"), 0);
  EXPECT_EQ(compare("ab%", "a"), 1);    // 'a' sorts before every text beginning with 'ab'
  EXPECT_EQ(compare("ab%", "aa"), 1);
  EXPECT_EQ(compare("ab%", "ac"), -1);
  EXPECT_EQ(compare("AB%", "abc"), 0);
  EXPECT_EQ(compare("AB%", "abc", kBinaryColumnKind), -1);
  EXPECT_EQ(compare("a_c%", "abc"), 0);
  EXPECT_EQ(compare("a_c%", "abc", kBinaryColumnKind), 0);
  EXPECT_EQ(compare("a_c%", "a中c"), 0);  // "_" takes a whole character
  EXPECT_EQ(compare("a_c%", "a中d"), -1);
  EXPECT_EQ(compare("a%z", "abc"), 0);    // the prefix ends at the first "%"
  EXPECT_EQ(compare("%ab", "abx"), 0);    // leading wildcards are skipped
  EXPECT_EQ(compare("阿%", "做"), -1);    // by reading, as the index orders them
  EXPECT_EQ(compare("做%", "阿x"), 1);
}

}  // namespace
}  // namespace trelun
