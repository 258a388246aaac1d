/*
 * Checks how SplitWords cuts a statement into words and how InsertWord adds words to the finished
 * list. A TokenList holds words, lengths and offsets in parallel, with a null word after the last
 * one, and all of them must stay in step as the list grows or shifts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/parser/parse_sql.h"
#include "core/common/result_codes.h"

namespace trelun::client {
namespace {

std::vector<std::string> Words(ClientSqlParser& parser, const std::string& text, TokenList& list) {
  // EXPECT is used because a gtest ASSERT cannot return from a function that has a result.
  EXPECT_EQ(parser.SplitWords(text.c_str(), text.size(), 0, list), kOk);
  std::vector<std::string> words;
  for (int32_t i = 0; i < list.count; ++i) {
    // Building a string from the bare pointer needs a NUL after the word, so this checks both the
    // NUL and the stored length.
    EXPECT_EQ(list.lengths[i], std::string(list.words[i]).size());
    words.emplace_back(list.words[i], list.lengths[i]);
  }
  return words;
}

// The strings are copies, so they outlive the parser and the list made here.
std::vector<std::string> Words(const std::string& text) {
  ClientSqlParser parser;
  TokenList list;
  return Words(parser, text, list);
}

using W = std::vector<std::string>;

TEST(ClientWordSplitter, CutsOperatorsNumbersQuotesAndComments) {
  struct Case {
    const char* text;
    W words;
  };
  const Case cases[] = {
      {"a<>b", {"a", "<>", "b"}},
      {"x->y", {"x", "->", "y"}},
      {"p.q", {"p", ".", "q"}},
      {"12.5+.5", {"12.5", "+", ".5"}},
      {"t1.5", {"t1", ".", "5"}},
      {"1.2.3", {"1.2", ".3"}},
      {"a /* note */ b", {"a", "b"}},
      {"a/*/b", {"a", "b"}},
      {"a -- note\nb", {"a", "b"}},
      {"a--note", {"a"}},
      {"a||b", {"a", "||", "b"}},
      {"a|b", {"a|b"}},
      {"a!=b<=c>=d:=e<-f", {"a", "!=", "b", "<=", "c", ">=", "d", ":=", "e", "<-", "f"}},
      {"f(a,b)?@[x];", {"f", "(", "a", ",", "b", ")", "?", "@", "[", "x", "]", ";"}},
      {"a*b+c/d=e-f", {"a", "*", "b", "+", "c", "/", "d", "=", "e", "-", "f"}},
      {"'it''s'", {"'it''s'"}},
      {"x 'a b' `c d` \"e f\"", {"x", "'a b'", "`c d`", "\"e f\""}},
      {"ab\"c d", {"ab\"c", "d"}},
      {"a'b'", {"a", "'b'"}},
      {"'open quote", {"'open quote"}},
      {"`open", {"`open"}},
      {"#tmp a$b", {"#tmp", "a$b"}},
      {"a\\'b'", {"a\\", "'b'"}},
      {"  \t\r\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Words(c.text), c.words);
  }
  // Quotes are kept and the doubled one is not folded: all seven characters remain.
  EXPECT_EQ(Words("'it''s'")[0].size(), 7u);
}

TEST(ClientWordSplitter, KeepsOffsetsAndTheEmptyEntryAfterTheLast) {
  ClientSqlParser parser;
  TokenList list;
  const W words = Words(parser, "ab  <> 'c'", list);
  ASSERT_EQ(words, (W{"ab", "<>", "'c'"}));
  EXPECT_EQ(list.offsets[0], 0);
  EXPECT_EQ(list.offsets[1], 4);
  EXPECT_EQ(list.offsets[2], 7);
  EXPECT_EQ(list.words[list.count], nullptr);
}

TEST(ClientWordSplitter, GrowsPastItsFirstCapacityAndInsertsWords) {
  std::string text;
  // The offsets follow from this layout: "w0 " takes three characters, so w1 starts at 3.
  for (int i = 0; i < 300; ++i) text += "w" + std::to_string(i) + " ";
  ClientSqlParser parser;
  TokenList list;
  const W words = Words(parser, text, list);
  ASSERT_EQ(words.size(), 300u);
  EXPECT_EQ(words[299], "w299");
  EXPECT_GE(list.capacity, 300);
  EXPECT_EQ(list.words[list.count], nullptr);

  // Positions outside the list are brought to its nearest end: -3 inserts at the front and 1000
  // after the last word. Position 2 then counts "first", so "mid" lands between w0 and w1.
  ASSERT_EQ(parser.InsertWord("first", 5, -3, list), kOk);
  ASSERT_EQ(parser.InsertWord("last", 4, 1000, list), kOk);
  ASSERT_EQ(parser.InsertWord("mid", 3, 2, list), kOk);
  EXPECT_STREQ(list.words[0], "first");
  EXPECT_STREQ(list.words[1], "w0");
  EXPECT_STREQ(list.words[2], "mid");
  // An inserted word has no place in the statement text, and its offset is 0.
  EXPECT_EQ(list.offsets[2], 0);
  EXPECT_EQ(list.offsets[3], 3) << "w1 keeps its offset";
  EXPECT_STREQ(list.words[list.count - 1], "last");
}

TEST(ClientWordSplitter, StartsAtThePositionAndStopsAtTheNul) {
  ClientSqlParser parser;
  TokenList list;
  const char text[] = "drop table t\0hidden";
  // The length covers "hidden" as well, so it is the NUL that ends the split. Offsets count from
  // the start of the text, not from the start position.
  ASSERT_EQ(parser.SplitWords(text, sizeof text - 1, 5, list), kOk);
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list.words[0], "table");
  EXPECT_EQ(list.offsets[0], 5);
}

}  // namespace
}  // namespace trelun::client
