#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/collation/collation.h"
#include "core/collation/text_case_setting.h"
#include "core/text/like_pattern.h"

namespace trelun {
namespace {

struct Converted {
  std::string bytes;  // the compiled pattern without its NUL
  int32_t length;     // as ConvertLikePattern reports it, NUL included
};

Converted Convert(std::string pattern, const char* escape = nullptr, bool noBackslash = false) {
  int32_t length = static_cast<int32_t>(pattern.size() + 1);
  EXPECT_EQ(ConvertLikePattern(pattern.data(), length, escape, noBackslash), 0);
  EXPECT_EQ(pattern[length - 1], '\0');
  return {pattern.substr(0, length - 1), length};
}

TEST(ConvertLikePattern, RewritesWildcardsAndResolvesEscapes) {
  struct Case {
    const char* pattern;
    const char* escape;
    bool noBackslash;
    std::string expected;
  } cases[] = {
      {"a%%b_", nullptr, false, "a\1b\2"},
      {"%%%", nullptr, false, "\1"},
      {"%_%", nullptr, false, "\1\2\1"},
      {"ab!%", "!", false, "ab%"},
      {"a!!b", "!", false, "a!b"},
      {"ab!", "!", false, "ab"},            // an escape at the end is dropped
      {"a\\_b", nullptr, false, "a_b"},     // backslash escapes by default
      {"a\\xb", nullptr, false, "axb"},
      {"a\\", nullptr, false, "a"},
      {"a\\_b", nullptr, true, "a\\\2b"},   // NO_BACKSLASH_ESCAPES
      {"a\\%!_", "!", false, "a%_"},        // backslash still escapes % and _
      {"a\\x", "!", false, "a\\x"},         // but nothing else
      {"中%中_a_", "中", false, "%_a\2"},   // a multi-byte escape character
      {"!中_", "!", false, "中\2"},         // an escaped multi-byte character
      {"a\\%", "", false, "a\\\1"},        // ESCAPE '': no escaping at all
      {"", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    const Converted converted = Convert(c.pattern, c.escape, c.noBackslash);
    EXPECT_EQ(converted.bytes, c.expected) << c.pattern;
    EXPECT_EQ(converted.length, static_cast<int32_t>(c.expected.size() + 1)) << c.pattern;
  }
}

TEST(ConvertLikePattern, RejectsMissingPatternOrLength) {
  char pattern[] = "a";
  int32_t length = 0;
  EXPECT_EQ(ConvertLikePattern(pattern, length, nullptr, false), 25);
  length = 2;
  EXPECT_EQ(ConvertLikePattern(nullptr, length, nullptr, false), 4);
}

// text LIKE pattern (SQL form). The text is passed as a VARCHAR value: its
// bytes and a NUL, on the heap with nothing after them.
bool Like(std::string_view text, std::string pattern, int32_t caseRule = 0) {
  const Converted compiled = Convert(std::move(pattern));
  auto exact = std::make_unique<char[]>(text.size() + 1);
  std::copy(text.begin(), text.end(), exact.get());
  return MatchLikePattern(exact.get(), static_cast<int32_t>(text.size() + 1),
                          compiled.bytes.data(), compiled.length - 1, caseRule) == 0;
}

TEST(MatchLikePattern, WildcardsOverBytesAndCharacters) {
  struct Case {
    std::string_view text;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"banana", "%a", true},
      {"banana", "%n_", true},
      {"banana", "%b", false},
      {"banana", "b%n%a", true},
      {"banana", "%an%an%", true},
      {"banana", "%an%an%an%", false},
      {"banana", "______", true},
      {"banana", "_____", false},
      {"banana", "banana%", true},
      {"banana", "bananas", false},
      {"banana", "%%", true},
      {"", "%", true},
      {"", "", true},
      {"a", "", false},
      {"", "_", false},
      {"é", "_", true},            // one two-byte character
      {"é", "__", false},
      {"中文", "__", true},
      {"中文", "_", false},
      {"中文", "%文", true},
      {"中文", "中%", true},
      {"x中y", "%中_", true},
      {"x中y", "_中_", true},
      {"x中y", "%y中%", false},
      {"abc%", "abc\\%", true},    // an escaped % matches only itself
      {"abcd", "abc\\%", false},
      {"a_c", "a\\_c", true},
      {"abc", "a\\_c", false},
      {"ab\0\0", "ab", true},      // trailing NULs are not part of the text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Like(c.text, c.pattern), c.matches) << testing::PrintToString(c.text) << " LIKE " << c.pattern;
  }
}

TEST(MatchLikePattern, CaseRuleFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(Like("ABC", "a%"));
  EXPECT_FALSE(Like("ABC", "a%", kLikeExactCase));
  EXPECT_TRUE(Like("ABC", "%b%"));
  EXPECT_FALSE(Like("[", "{"));  // 0x5B and 0x7B are not letters
  EXPECT_FALSE(Like("É", "é"));  // no folding outside ASCII
}

TEST(MatchLikePattern, NullOrZeroLengthTextMatchesNothing) {
  const Converted any = Convert("%");
  EXPECT_EQ(MatchLikePattern(nullptr, 1, any.bytes.data(), 1, 0), -1);
  EXPECT_EQ(MatchLikePattern("a", 0, any.bytes.data(), 1, 0), -1);
  EXPECT_EQ(MatchLikePattern("", 1, any.bytes.data(), 1, 0), 0);
}

std::unique_ptr<char[]> Exact(std::string_view bytes) {
  auto copy = std::make_unique<char[]>(std::max<size_t>(bytes.size(), 1));
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return copy;
}

// Cut-off and stray UTF-8 bytes at the end of a text or pattern: the
// matcher stays within both lengths (text and pattern are on the heap with
// no NUL after them, so AddressSanitizer sees any read past them).
TEST(MatchLikePattern, MalformedTextsStayInBounds) {
  const char* texts[] = {"\xE4", "a\xE4\xB8", "\xE4\xB8\xAD\xAD\xAD", "\x80\x80", "\xFF\xC3"};
  const char* patterns[] = {"_", "__", "%_", "_%", "%\xE4", "%\xB8%", "a_", "%\xAD", "%_%_"};
  for (std::string_view text : texts) {
    for (const char* pattern : patterns) {
      const Converted compiled = Convert(pattern);
      auto t = Exact(text);
      auto p = Exact(compiled.bytes);
      for (int32_t rule : {0, kLikeExactCase}) {
        MatchLikePattern(t.get(), static_cast<int32_t>(text.size()), p.get(),
                         static_cast<int32_t>(compiled.bytes.size()), rule);
      }
    }
  }
  EXPECT_TRUE(Like("\xE4", "_"));
  EXPECT_TRUE(Like("a\xE4\xB8", "a_"));
  EXPECT_TRUE(Like("\xE4\xB8\xAD\xAD\xAD", "_"));  // a lead byte takes its continuation bytes
  EXPECT_FALSE(Like("\x80\x80", "_"));                 // stray bytes are one character each
}

class LikeCompareTest : public ::testing::Test {
 protected:
  void TearDown() override { SetTextCaseSensitive(0); }
};

TEST_F(LikeCompareTest, TrimsPatternAndFollowsCaseSetting) {
  // A stored pattern may carry trailing NULs and a run of "%" at its end.
  const char pattern[] = "a\1\1\0\0";
  EXPECT_EQ(LikeCompare("ABC", 4, pattern, sizeof pattern, 0), 0);
  EXPECT_EQ(LikeCompare("ABC", 4, pattern, sizeof pattern, kBinaryColumnKind), -1);
  EXPECT_EQ(LikeCompare("ABC", 4, pattern, 0, 0), -1);
  SetTextCaseSensitive(1);
  EXPECT_EQ(LikeCompare("ABC", 4, pattern, sizeof pattern, 0), -1);
  EXPECT_EQ(LikeCompare("abc", 4, pattern, sizeof pattern, 0), 0);
  EXPECT_STREQ(pattern, "a\1\1");  // matching never changes the pattern
}

}  // namespace
}  // namespace trelun
