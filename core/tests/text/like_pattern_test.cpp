#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/collation/collation.h"
#include "core/collation/text_case_setting.h"
#include "core/text/ascii_fold.h"
#include "core/text/like_pattern.h"
#include "core/tests/support/like_compiled.h"

namespace trelun {
namespace {

// Compiled tokens spelled out: Lit("ab") + kAny + kOne.
std::string Lit(std::string_view bytes) {
  std::string token(1, static_cast<char>(kLikeLiteral));
  const auto count = static_cast<uint32_t>(bytes.size());
  token.append(reinterpret_cast<const char*>(&count), sizeof count);
  return token.append(bytes);
}
const std::string kAny(1, static_cast<char>(kLikeAnyChars));
const std::string kOne(1, static_cast<char>(kLikeOneChar));

TEST(ConvertLikePattern, RewritesWildcardsAndResolvesEscapes) {
  struct Case {
    const char* pattern;
    const char* escape;
    bool noBackslash;
    std::string expected;  // without the NUL
  } cases[] = {
      {"a%%b_", nullptr, false, Lit("a") + kAny + Lit("b") + kOne},
      {"%%%", nullptr, false, kAny},
      {"%_%", nullptr, false, kAny + kOne + kAny},
      {"ab!%", "!", false, Lit("ab%")},
      {"a!!b", "!", false, Lit("a!b")},
      {"a\\_b", nullptr, false, Lit("a_b")},    // backslash escapes by default
      {"a\\xb", nullptr, false, Lit("axb")},
      {"a\\_b", nullptr, true, Lit("a\\") + kOne + Lit("b")},  // NO_BACKSLASH_ESCAPES
      {"a\\x", "!", false, Lit("a\\x")},
      {"中%中_a_", "中", false, Lit("%_a") + kOne},  // a multi-byte escape character
      {"!中_", "!", false, Lit("中") + kOne},        // an escaped multi-byte character
      {"a\\%", "", false, Lit("a\\") + kAny},      // ESCAPE '': no escaping at all
      {"a%%b%", "%", false, Lit("a%b%")},          // ESCAPE '%'
      {"", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompileLike(c.pattern, c.escape, c.noBackslash), c.expected + '\0') << c.pattern;
  }
}

// MySQL's reading of escapes: with an ESCAPE character the backslash is an
// ordinary character; an escape character at the very end stands for
// itself; bytes that the compiled form uses as marks are literals.
TEST(ConvertLikePattern, EscapesAndMarkBytesAsMySqlReadsThem) {
  struct Case {
    const char* pattern;
    const char* escape;
    std::string expected;  // without the NUL
  } cases[] = {
      {"a\\%!_", "!", Lit("a\\") + kAny + Lit("_")},
      {"a\\_", "!", Lit("a\\") + kOne},
      {"ab!", "!", Lit("ab!")},
      {"a\\", nullptr, Lit("a\\")},
      {"中", "中", Lit("中")},
      {"%", "%", Lit("%")},
      {"\x01\x02\x03", nullptr, Lit("\x01\x02\x03")},
      {"%\x01_\x02", nullptr, kAny + Lit("\x01") + kOne + Lit("\x02")},
      {"\\\x01", nullptr, Lit("\x01")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompileLike(c.pattern, c.escape), c.expected + '\0') << testing::PrintToString(c.pattern);
  }
}

TEST(ConvertLikePattern, RejectsMissingPatternLengthOrRoom) {
  const char pattern[] = "ab%";
  int32_t size = 0;
  EXPECT_EQ(ConvertLikePattern(pattern, 0, nullptr, false, nullptr, size), 25);
  EXPECT_EQ(ConvertLikePattern(nullptr, 2, nullptr, false, nullptr, size), 4);
  ASSERT_EQ(ConvertLikePattern(pattern, sizeof pattern, nullptr, false, nullptr, size), 0);
  ASSERT_EQ(size, static_cast<int32_t>(Lit("ab").size() + kAny.size() + 1));
  // One byte short: refused, and nothing is written past the room given.
  std::string out(static_cast<size_t>(size), '#');
  int32_t room = size - 1;
  EXPECT_EQ(ConvertLikePattern(pattern, sizeof pattern, nullptr, false, out.data(), room), 87);
  EXPECT_EQ(out.back(), '#');
  room = size;
  EXPECT_EQ(ConvertLikePattern(pattern, sizeof pattern, nullptr, false, out.data(), room), 0);
  EXPECT_EQ(out, Lit("ab") + kAny + '\0');
}

// text LIKE pattern (SQL form). The text is passed as a VARCHAR value: its
// bytes and a NUL, on the heap with nothing after them.
bool Like(std::string_view text, std::string_view pattern, int32_t caseRule = 0,
          const char* escape = nullptr) {
  const std::string compiled = CompileLike(pattern, escape);
  auto exact = std::make_unique<char[]>(text.size() + 1);
  std::copy(text.begin(), text.end(), exact.get());
  return MatchLikePattern(exact.get(), static_cast<int32_t>(text.size() + 1), compiled.data(),
                          static_cast<int32_t>(compiled.size() - 1), caseRule) == 0;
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
  const std::string any = CompileLike("%");
  EXPECT_EQ(MatchLikePattern(nullptr, 1, any.data(), 1, 0), -1);
  EXPECT_EQ(MatchLikePattern("a", 0, any.data(), 1, 0), -1);
  EXPECT_EQ(MatchLikePattern("", 1, any.data(), 1, 0), 0);
}

// Results as MySQL gives them: escapes as MySQL reads them, and bytes 0x01
// and 0x02, in the pattern or in the text, as ordinary characters.
TEST(MatchLikePattern, EscapesAndControlBytesAsMySqlMatchesThem) {
  struct Case {
    std::string_view text;
    const char* pattern;
    const char* escape;
    bool matches;
  } cases[] = {
      {"a\\xyz", "a\\%", "!", true},   // with ESCAPE the backslash is ordinary
      {"a%", "a\\%", "!", false},
      {"a_", "a!_", "!", true},
      {"ab", "a!_", "!", false},
      {"ab!", "ab!", "!", true},       // an escape at the end matches itself
      {"ab", "ab!", "!", false},
      {"a\\", "a\\", nullptr, true},
      {"a", "a\\", nullptr, false},
      {"x中", "x中", "中", true},
      {"abc", "a\x01", nullptr, false},  // 0x01 is no "%"
      {"a\x01", "a\x01", nullptr, true},
      {"ab", "a\x02", nullptr, false},   // 0x02 is no "_"
      {"a\x02", "a\x02", nullptr, true},
      {"a\x01\x02\x03z", "a%z", nullptr, true},
      {"\x01", "_", nullptr, true},
      {"\x03\x05", "\x03\x05", nullptr, true},
      {"\x03\x05", "\x03%", nullptr, true},
      {"\x03\x05", "\x03", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Like(c.text, c.pattern, 0, c.escape), c.matches)
        << testing::PrintToString(c.text) << " LIKE " << testing::PrintToString(c.pattern) << " ESCAPE "
        << (c.escape ? c.escape : "(none)");
  }
}

// LIKE by its definition, trying every split: "%" any run of characters,
// "_" one character, a literal its bytes (ASCII letters in either case
// unless exact). For well-formed texts, where every character boundary is
// plain, the greedy matcher must agree with it.
bool ReferenceLike(std::string_view text, std::string_view sql, bool exact) {
  if (sql.empty()) return text.empty();
  auto characterSize = [](std::string_view s) {
    size_t n = 1;
    if (static_cast<uint8_t>(s[0]) >= 0xC0) {
      while (n < s.size() && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) ++n;
    }
    return n;
  };
  if (sql[0] == '%') {
    for (size_t i = 0;; i += characterSize(text.substr(i))) {
      if (ReferenceLike(text.substr(i), sql.substr(1), exact)) return true;
      if (i == text.size()) return false;
    }
  }
  if (text.empty()) return false;
  if (sql[0] == '_') return ReferenceLike(text.substr(characterSize(text)), sql.substr(1), exact);
  size_t literal = sql[0] == '\\' ? 1 : 0;  // an escaped byte
  if (literal >= sql.size()) literal = 0;
  const uint8_t p = static_cast<uint8_t>(sql[literal]);
  const uint8_t t = static_cast<uint8_t>(text[0]);
  if (exact ? p != t : FoldAsciiUpper(p) != FoldAsciiUpper(t)) return false;
  return ReferenceLike(text.substr(1), sql.substr(literal + 1), exact);
}

TEST(MatchLikePattern, AgreesWithTheDefinitionOnRandomTexts) {
  const std::vector<std::string> pieces = {"a", "A", "b", "B", "_", "%", "\\%", "\\_", " ", "中", "é",
                                           "\x01", "\x02", "\x03", "z"};
  std::mt19937 random(1217);
  auto build = [&](size_t count, bool pattern) {
    std::string s;
    for (size_t i = 0; i < count; ++i) {
      const std::string& piece = pieces[random() % pieces.size()];
      // Texts take the wildcard characters as plain characters.
      s += pattern || piece[0] != '\\' ? piece : piece.substr(1);
    }
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string text = build(random() % 9, false);
    const std::string pattern = build(random() % 6, true);
    for (int32_t rule : {0, kLikeExactCase}) {
      ASSERT_EQ(Like(text, pattern, rule), ReferenceLike(text, pattern, rule == kLikeExactCase))
          << testing::PrintToString(text) << " LIKE " << testing::PrintToString(pattern) << " rule " << rule;
    }
  }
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
      const std::string compiled = CompileLike(pattern);
      const std::string_view tokens(compiled.data(), compiled.size() - 1);
      auto t = Exact(text);
      auto p = Exact(tokens);
      for (int32_t rule : {0, kLikeExactCase}) {
        MatchLikePattern(t.get(), static_cast<int32_t>(text.size()), p.get(),
                         static_cast<int32_t>(tokens.size()), rule);
      }
    }
  }
  EXPECT_TRUE(Like("\xE4", "_"));
  EXPECT_TRUE(Like("a\xE4\xB8", "a_"));
  EXPECT_TRUE(Like("\xE4\xB8\xAD\xAD\xAD", "_"));  // a lead byte takes its continuation bytes
  EXPECT_FALSE(Like("\x80\x80", "_"));                 // stray bytes are one character each
}

// A damaged compiled pattern (a literal whose count runs past the end, an
// unknown kind byte) ends where the damage starts; nothing is read past it.
TEST(MatchLikePattern, DamagedCompiledPatternsEndWhereTheDamageStarts) {
  std::string cut = Lit("abc");
  cut.pop_back();
  const std::string damaged[] = {cut, kAny + cut, std::string("\x07") + kAny, Lit("a").substr(0, 3)};
  for (const std::string& pattern : damaged) {
    auto p = Exact(pattern);
    const auto size = static_cast<int32_t>(pattern.size());
    EXPECT_EQ(MatchLikePattern("", 1, p.get(), size, 0), 0) << testing::PrintToString(pattern);
    EXPECT_EQ(MatchLikePattern("ab", 3, p.get(), size, 0), pattern[0] == kLikeAnyChars ? 0 : -1)
        << testing::PrintToString(pattern);
  }
}

class LikeCompareTest : public ::testing::Test {
 protected:
  void TearDown() override { SetTextCaseSensitive(0); }
};

TEST_F(LikeCompareTest, TrimsPatternAndFollowsCaseSetting) {
  // A stored pattern may carry trailing NULs and a run of "%" at its end.
  const std::string pattern = Lit("a") + kAny + kAny + std::string(2, '\0');
  const auto length = static_cast<int32_t>(pattern.size());
  EXPECT_EQ(LikeCompare("ABC", 4, pattern.data(), length, 0), 0);
  EXPECT_EQ(LikeCompare("ABC", 4, pattern.data(), length, kBinaryColumnKind), -1);
  EXPECT_EQ(LikeCompare("ABC", 4, pattern.data(), 0, 0), -1);
  SetTextCaseSensitive(1);
  EXPECT_EQ(LikeCompare("ABC", 4, pattern.data(), length, 0), -1);
  EXPECT_EQ(LikeCompare("abc", 4, pattern.data(), length, 0), 0);
  EXPECT_EQ(pattern, Lit("a") + kAny + kAny + std::string(2, '\0'));  // matching never changes the pattern
}

// LIKE compares character by character: trailing spaces count, as in MySQL,
// though comparisons ignore them.
TEST_F(LikeCompareTest, TrailingSpacesCount) {
  const std::string a = CompileLike("a");
  const auto length = static_cast<int32_t>(a.size());
  EXPECT_EQ(LikeCompare("a", 2, a.data(), length, 0), 0);
  EXPECT_EQ(LikeCompare("a ", 3, a.data(), length, 0), -1);
  const std::string aSpace = CompileLike("a ");
  EXPECT_EQ(LikeCompare("a", 2, aSpace.data(), static_cast<int32_t>(aSpace.size()), 0), -1);
}

}  // namespace
}  // namespace trelun
