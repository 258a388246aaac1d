// Where a quoted word ends and what it says, under each connection's rules.
#include "core/parse/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace trelun {
namespace {

QuoteRules Rules(bool backslash, bool double_byte) {
  QuoteRules rules;
  rules.backslash_escapes = backslash;
  rules.double_byte = double_byte;
  return rules;
}

TEST(QuotedText, WhereTheWordEnds) {
  struct Case { std::string text; bool doubled; QuoteRules rules; size_t end; bool closed; bool escaped; };
  const Case cases[] = {
      {"'abc' x", true, Rules(true, false), 5, true, false},
      {"'a''b' x", true, Rules(true, false), 6, true, true},
      {"'a''b' x", false, Rules(true, false), 3, true, false},  // X'..' and B'..' take no doubled quotes
      {"'a\\'b' x", true, Rules(true, false), 6, true, true},
      {"'a\\'b' x", true, Rules(false, false), 4, true, false},
      {"`a\\`b", true, Rules(true, false), 4, true, false},      // no escapes between backquotes
      {"\"a\\\"b\" x", true, Rules(true, false), 6, true, true},
      {"'\xd5\x5c' x", true, Rules(true, true), 4, true, false},  // a gbk trail byte is no backslash
      {"'\xd5\x5c' x", true, Rules(true, false), 6, false, true},
      {"'\xd5", true, Rules(true, true), 2, false, false},        // a lead byte at the end
      // A lead byte before a byte no trail can be leaves it alone: the quote
      // closes, as a gbk client means it.
      {"'\xff\xfe' x", true, Rules(true, true), 4, true, false},
      {"'abc\\", true, Rules(true, false), 5, false, true},
      {"'abc", true, Rules(true, false), 4, false, false},
  };
  for (const Case& c : cases) {
    const QuotedSpan span = ScanQuoted(c.text.data(), c.text.size(), 0, c.doubled, c.rules);
    EXPECT_EQ(span.end, c.end) << c.text;
    EXPECT_EQ(span.closed, c.closed) << c.text;
    EXPECT_EQ(span.escaped, c.escaped) << c.text;
  }
}

TEST(QuotedText, ResolvedWord) {
  struct Case { std::string word; QuoteRules rules; std::string resolved; };
  const Case cases[] = {
      {"'it''s'", Rules(true, false), "'it's'"},
      {"'it\\'s'", Rules(true, false), "'it's'"},
      {"'a\\%\\_\\x'", Rules(true, false), "'a\\%\\_x'"},
      {"'a\\nb'", Rules(false, false), "'a\\nb'"},
      {"`a``b`", Rules(true, false), "`a`b`"},
      {"'\xd5\x5c''", Rules(true, true), "'\xd5\x5c''"},
      {"'ab\\'", Rules(true, false), "'ab\\'"},  // a backslash before the last byte keeps it
      {"'", Rules(true, false), "'"},
  };
  for (const Case& c : cases) {
    std::string out(c.word.size(), '\0');
    out.resize(ResolveEscapes(c.word.data(), c.word.size(), out.data(), c.rules));
    EXPECT_EQ(out, c.resolved) << c.word;
  }
}

TEST(QuotedText, RulesOfAConnection) {
  EXPECT_TRUE(QuoteRulesFor(0, 33).backslash_escapes);
  EXPECT_FALSE(QuoteRulesFor(0x200, 33).backslash_escapes);
  for (uint8_t collation : {24, 86, 28, 87, 248, 249}) EXPECT_TRUE(QuoteRulesFor(0, collation).double_byte);
  for (uint8_t collation : {33, 45, 46, 83, 224, 8, 63}) EXPECT_FALSE(QuoteRulesFor(0, collation).double_byte);
  for (uint8_t collation : {33, 45, 46, 83, 224}) EXPECT_TRUE(IsUtf8Collation(collation));
  EXPECT_FALSE(IsUtf8Collation(28));
}

}  // namespace
}  // namespace trelun
