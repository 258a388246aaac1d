// The one order of text: ASCII first (case per setting, letters through
// their upper case), ideographs by reading then code point, everything else
// by code point, trailing spaces ignored; the binary rule orders the bytes
// themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/collation/collation.h"
#include "core/collation/text_case_setting.h"
#include "core/tests/support/like_compiled.h"
#include "core/tests/support/total_order_check.h"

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

// a against b: `padded` in the collation, `binary` under the binary rule.
struct OrderCase {
  std::string_view a;
  std::string_view b;
  int padded;
  int binary;
};

// Each case both ways and under both case settings, which never change the
// binary rule; `padded` holds under both settings when caseFree is set,
// else only when letter case is ignored.
void ExpectOrders(const OrderCase* cases, size_t count, bool caseFree) {
  for (const OrderCase& c : std::span(cases, count)) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    for (int32_t sensitive : {0, 1}) {
      SetTextCaseSensitive(sensitive);
      if (sensitive == 0 || caseFree) {
        EXPECT_EQ(Order(c.a, c.b), c.padded);
        EXPECT_EQ(Order(c.b, c.a), -c.padded);
      }
      EXPECT_EQ(Order(c.a, c.b, kBinaryColumnKind), c.binary);
      EXPECT_EQ(Order(c.b, c.a, kBinaryColumnKind), -c.binary);
    }
    SetTextCaseSensitive(0);
  }
}

// The padded binary rule of the _bin collations: the bytes in memcmp order,
// letter case counting, the shorter text padded with spaces, so trailing
// spaces (and NULs) do not count and a byte below a space after a common
// prefix sorts before the prefix alone.
TEST_F(TextOrder, PaddedBinaryRuleOrdersBytesWithTrailingSpacesNotCounting) {
  struct Case {
    std::string_view a;
    std::string_view b;
    int order;
  } const cases[] = {
      {"a", "a ", 0},     {"a", "a   ", 0},      {"a ", "a\t", 1},  {"a", "a\t", 1},
      {"a", "a!", -1},    {"a ", "a!", -1},      {"A", "a", -1},    {"a b", "a", 1},
      {"", "   ", 0},     {"", "\t", 1},         {"\xC3\xA9", "z", 1}, {"a \x01", "a", -1},
      {std::string_view("a\0", 2), "a ", 0},     {std::string_view("a \0", 3), "a", 0},
      {std::string_view("a\0 ", 3), "a", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    EXPECT_EQ(Order(c.a, c.b, kPaddedBinaryColumnKind), c.order);
    EXPECT_EQ(Order(c.b, c.a, kPaddedBinaryColumnKind), -c.order);
  }
  // LIKE still compares character by character, letter case counting.
  const std::string like = CompileLike("a");
  const auto length = static_cast<int32_t>(like.size());
  EXPECT_EQ(LikeCompare("a", 1, like.data(), length, kPaddedBinaryColumnKind), 0);
  EXPECT_EQ(LikeCompare("a ", 2, like.data(), length, kPaddedBinaryColumnKind), -1);
  EXPECT_EQ(LikeCompare("A", 1, like.data(), length, kPaddedBinaryColumnKind), -1);
}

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
  // An embedded NUL is part of the text; under the binary rule a prefix
  // sorts first.
  EXPECT_EQ(Order(std::string_view("ab\0c", 4), "ab", kBinaryColumnKind), 1);
  // A length of 0 means the text ends at its NUL.
  EXPECT_EQ(Sign(CharCompare("abc", 0, "abc", 4, false, 0)), 0);
  EXPECT_EQ(Sign(CharCompare("abd", 0, "abc", 0, false, 0)), 1);
}

// MySQL's case-insensitive collations pad the shorter text with spaces:
// trailing spaces do not count, and what follows a common start compares
// with a space ('a\t' < 'a' < 'a!'). The binary rule compares every byte.
TEST_F(TextOrder, TrailingSpacesDoNotCountButUnderTheBinaryRule) {
  const OrderCase cases[] = {
      {"a", "a ", 0, -1},
      {"a ", "a   ", 0, -1},
      {"", "  ", 0, -1},
      {"a\t", "a", -1, 1},
      {"a", "a!", -1, -1},
      {"a  ", "a !", -1, -1},
      {"a  b", "a", 1, 1},
      {"a \tb", "a", -1, 1},
      {"a", "a\x01", 1, -1},
      {std::string_view("ab\0c", 4), "ab", -1, 1},  // a NUL that is a character sorts before a space
      {std::string_view("ab\0", 3), "ab ", 0, -1},  // trailing NULs never count
      {std::string_view("ab \0", 4), "ab", 0, 1},
      {std::string_view("ab\0\0", 4), std::string_view("ab\0c", 4), 1, -1},
      {"a中 ", "a中", 0, 1},
      {"a中", "a ", 1, 1},
      {"\xE4\xB8", "\xE4\xB8 ", 0, -1},             // cut-off characters too
      {"\xE4\xB8", "\xE4\xB8\xAD", 1, -1},          // a cut-off lead sorts after every character, but for its bytes
      {"x\xA9", "x ", 1, 1},
  };
  ExpectOrders(cases, std::size(cases), true);
  EXPECT_EQ(Order("A ", "a"), 0);
  EXPECT_EQ(Order("A ", "a", kBinaryColumnKind), -1);
}

// Binary collations compare the bytes as memcmp does, a prefix first: no
// pinyin rank, no letter case, no padding with spaces, and malformed or
// cut-off sequences by their bytes, not after every character.
TEST_F(TextOrder, TheBinaryRuleIsTheByteOrder) {
  const OrderCase cases[] = {
      {"阿", "做", -1, 1},                   // reading "a" before "zuo"; bytes E9 98 BF after E5 81 9A
      {"中", "钟", -1, -1},                  // one reading: code point, as the bytes
      {"_", "a", 1, -1},                     // '_' after 'A', but 0x5F before 0x61
      {"a", "A", 0, 1},
      {"a ", "a", 0, 1},
      {"a\t", "a", -1, 1},
      {"\x80", "中", 1, -1},                 // a stray continuation byte after every character
      {"\xC0\x80", "é", 1, -1},             // an overlong form too
      {"\xE9\x98", "阿", 1, -1},             // a cut-off 阿 is a prefix of its bytes
      {"\xFF", "😀", 1, 1},
      {"😀", "！", 1, 1},                     // well-formed text: bytes in code point order
      {std::string_view("a\0b", 3), "a", -1, 1},  // a NUL before the space that pads "a"
      {std::string_view("a\0", 2), "a", 0, 0},    // trailing NULs are no part of a text
      {std::string_view("a\0\0", 3), std::string_view("a\0\x01", 3), 1, -1},
      {"", std::string_view("\0", 1), 0, 0},
  };
  ExpectOrders(cases, std::size(cases), false);
}

TEST_F(TextOrder, LetterCaseFollowsSettingAndBinaryColumns) {
  EXPECT_EQ(Order("abc", "ABD"), -1);
  EXPECT_EQ(Order("abc", "ABC"), 0);
  EXPECT_EQ(Order("abc", "ABC", kBinaryColumnKind), 1);  // 'a' - 'A'
  EXPECT_EQ(Order("中A", "中a"), 0);

  SetTextCaseSensitive(1);
  EXPECT_EQ(Order("abc", "ABC"), 1);
  EXPECT_EQ(Order("ABC", "abc"), -1);
}

// Letters compare through their upper-case form, as MySQL's case-insensitive
// collations do: the six ASCII characters between "Z" and "a" sort after
// every letter, not among them.
TEST_F(TextOrder, LettersCompareThroughTheirUpperCase) {
  struct Case {
    const char* a;
    const char* b;
    int ignoringCase;
    int exactCase;
  } cases[] = {
      {"_", "A", 1, 1},   {"_", "a", 1, -1},   {"_", "z", 1, -1},   {"[", "Z", 1, 1},
      {"`", "b", 1, -1},  {"a_", "ab", 1, -1}, {"A_", "Ab", 1, -1}, {"@", "a", -1, -1},
      {"{", "Z", 1, 1},   {"ZZ_", "zzz", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Order(c.a, c.b), c.ignoringCase);
    EXPECT_EQ(Order(c.b, c.a), -c.ignoringCase);
    EXPECT_EQ(Order(c.a, c.b, kBinaryColumnKind), c.exactCase);
    SetTextCaseSensitive(1);
    EXPECT_EQ(Order(c.a, c.b), c.exactCase);
    SetTextCaseSensitive(0);
  }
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
  // Under the binary rule only equal bytes compare equal.
  const int32_t kind = kBinaryColumnKind;
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const int ab = Order(a, b, kind);
      ASSERT_EQ(ab, -Order(b, a, kind)) << testing::PrintToString(a) << " " << testing::PrintToString(b);
      ASSERT_EQ(ab == 0, a == b) << testing::PrintToString(a) << " " << testing::PrintToString(b);
      for (const std::string& c : texts) {
        if (ab < 0 && Order(b, c, kind) < 0) {
          ASSERT_LT(Order(a, c, kind), 0) << testing::PrintToString(a) << " "
                                          << testing::PrintToString(b) << " " << testing::PrintToString(c);
        }
      }
    }
  }
}

// Every byte string of up to three bytes over an alphabet of letters,
// spaces, a tab, NUL, lead and continuation bytes (forming 中 E4 B8 AD,
// 阿 E9 98 BF, é C3 A9 and every kind of cut-off or stray sequence).
TEST_F(TextOrder, IsATotalOrderOverAllShortByteStrings) {
  const std::vector<std::string> texts =
      AllByteStrings(std::string_view("Aa \t\0\x98\xA9\xAD\xB8\xBF\xC3\xE4\xE9", 13), 3);
  const CCharCompare& collation = PinyinCollation();
  for (CollationRule rule : {CollationRule::kIgnoreCase, CollationRule::kBinary}) {
    SCOPED_TRACE(static_cast<int>(rule));
    auto order = [&](const std::string& a, const std::string& b) {
      return Sign(collation.Compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                    static_cast<int32_t>(b.size()), rule));
    };
    ExpectTotalOrder(texts, order, false);
    // Trailing NULs change nothing.
    for (const std::string& text : texts) ASSERT_EQ(order(text + '\0', text), 0) << testing::PrintToString(text);
  }
}

// The bound of a LIKE range scan: 0 for texts that begin with the pattern's
// literal prefix, otherwise the same side as the index order puts them.
TEST_F(TextOrder, PatternPrefixBoundsAgreeWithTheOrder) {
  auto compare = [](std::string_view sqlPattern, std::string_view text, int32_t kind = 0) {
    const std::string compiled = CompileLike(sqlPattern);
    auto t = Exact(text);
    return Sign(CharCompare(compiled.data(), static_cast<int32_t>(compiled.size()), t.get(),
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
  // Letters through their upper case: "_" sorts after "B".
  EXPECT_EQ(compare("a\\_%", "ab"), 1);
  EXPECT_EQ(compare("ab%", "a_"), -1);
  // The text padded with spaces, as the order pads it; not so under the
  // binary rule.
  EXPECT_EQ(compare("a %", "a"), 0);
  EXPECT_EQ(compare("a %", "a", kBinaryColumnKind), 1);
  EXPECT_EQ(compare("a_ %", "a"), 0);
  EXPECT_EQ(compare("a\t%", "a"), -1);
  EXPECT_EQ(compare("a %", "a\t"), 1);
  EXPECT_EQ(compare("a!%", "a"), 1);
  // A text that ends inside a character of the prefix: its cut-off lead
  // byte sorts after the character, as the order has it.
  EXPECT_EQ(compare("中%", "\xE4\xB8"), -1);
  // Under the binary rule it is a prefix of the bytes, and sorts first.
  EXPECT_EQ(compare("中%", "\xE4\xB8", kBinaryColumnKind), 1);
  // The binary rule bounds by bytes: no reading, letter case counts.
  EXPECT_EQ(compare("阿%", "做", kBinaryColumnKind), 1);
  EXPECT_EQ(compare("做%", "阿x", kBinaryColumnKind), -1);
  EXPECT_EQ(compare("a%", "A", kBinaryColumnKind), 1);
  EXPECT_EQ(compare("\\_%", "a", kBinaryColumnKind), -1);
  EXPECT_EQ(compare("ab%", "ab\t", kBinaryColumnKind), 0);
  // Bytes 0x01 and 0x02 in the pattern are characters, not wildcards.
  EXPECT_EQ(compare("a\x01%", "ab"), -1);
  EXPECT_EQ(compare("a\x02%", "ab"), -1);
}

}  // namespace
}  // namespace trelun
