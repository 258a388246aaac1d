// REGEXP's matcher: extended expressions over bytes, letter case by the
// caller's rule, refusals that name their reason, and one compile for a
// pattern that stays the same.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text/regexp_matcher.h"

namespace trelun {
namespace {

struct Case {
  const char* pattern;
  std::string text;
  bool case_sensitive;
  bool matches;
};

TEST(RegexpMatcher, MatchesAsMySqlDoes) {
  const Case cases[] = {
      {"B", "abc", false, true},
      {"B", "abc", true, false},
      {"^a.c$", "abc", false, true},
      {"^b", "a\nb", false, false},  // ^ is the start of the text only
      {"a|z", "xyz", false, true},
      {"^(ab)+$", "ababab", false, true},
      {"^[[:digit:]]{3}$", "123", false, true},
      {"^[[:digit:]]{3}$", "1234", false, false},
      {"x{2,}", "axxb", false, true},
      {"^$", "", false, true},
      {"c$", std::string("ab\0c", 4), false, true},  // NULs inside the text are bytes
      {"\xC3\xA9", "caf\xC3\xA9", false, true},        // bytes, whatever the encoding
      {"[.]", "a.b", false, true},
  };
  RegexpMatcher matcher;
  for (const Case& c : cases) {
    char error[128] = {};
    ASSERT_TRUE(matcher.Use(c.pattern, std::strlen(c.pattern), c.case_sensitive, error, sizeof error)) << c.pattern;
    EXPECT_EQ(matcher.Matches(c.text.data(), c.text.size()), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(RegexpMatcher, RefusesWithTheReason) {
  struct Refusal {
    std::string pattern;
    const char* reason;  // a part of the text
  };
  const Refusal refusals[] = {
      {"(", "parentheses"},
      {"a)", "parentheses"},
      {"a{256}", "repetition"},
      {"1{,31111}", "repetition"},
      {"(a)\\1", "backreference"},
      {std::string("a\0b", 3), "NUL"},
      {std::string(65, '(') + "a" + std::string(65, ')'), "nested"},
      {"((a{200}){200}){200}", "too big"},
      {"((a{0}){100}){100}", "too big"},  // nothing to match, yet ten thousand copies
      {std::string(3000, 'a'), "too big"},
      {"[a", "["},
      // As MySQL 5.7's library: a repetition needs an atom, nothing is empty.
      {"", "empty"},
      {"a**", "repetition"},
      {"a+?", "repetition"},
      {"*a", "repetition"},
      {"(*a)", "repetition"},
      {"^*", "repetition"},
      {"a{2}*", "repetition"},
      {"()", "empty"},
      {"a||b", "empty"},
      {"a|", "empty"},
      {"(|a)", "empty"},
  };
  RegexpMatcher matcher;
  for (const Refusal& r : refusals) {
    char error[128] = {};
    EXPECT_FALSE(matcher.Use(r.pattern.data(), r.pattern.size(), false, error, sizeof error)) << r.pattern;
    EXPECT_NE(std::string(error).find(r.reason), std::string::npos) << r.pattern << ": " << error;
    EXPECT_FALSE(matcher.Matches("a", 1));  // nothing stays compiled after a refusal
  }
  // Deep but within the limit, and a large bound within MySQL's.
  char error[128] = {};
  const std::string deep = std::string(64, '(') + "a" + std::string(64, ')');
  EXPECT_TRUE(matcher.Use(deep.data(), deep.size(), false, error, sizeof error)) << error;
  EXPECT_TRUE(matcher.Use("a{255}", 6, false, error, sizeof error)) << error;
  EXPECT_TRUE(matcher.Use("((a?){40}){40}", 14, false, error, sizeof error)) << error;
}

TEST(RegexpMatcher, KeepsThePatternUntilItChanges) {
  RegexpMatcher matcher;
  char error[64] = {};
  ASSERT_TRUE(matcher.Use("^x", 2, false, error, sizeof error));
  EXPECT_TRUE(matcher.Matches("X1", 2));
  // The same bytes with the other case rule compile again.
  ASSERT_TRUE(matcher.Use("^x", 2, true, error, sizeof error));
  EXPECT_FALSE(matcher.Matches("X1", 2));
  // A pattern handed over without its NUL, as a cell's bytes are.
  const char bytes[] = {'^', 'y', 'z'};
  ASSERT_TRUE(matcher.Use(bytes, 2, true, error, sizeof error));
  EXPECT_TRUE(matcher.Matches("yes", 3));
  EXPECT_FALSE(matcher.Matches("zy", 2));
  matcher.Forget();
  EXPECT_FALSE(matcher.Matches("yes", 3));
}

}  // namespace
}  // namespace trelun
