// Cutting statement text into words: operators, numbers, quotes, comments,
// escapes under the session's modes and character sets, and the growth of
// the token arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/sql_mode.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/front/parse_fixture.h"

namespace trelun {
namespace {

using namespace std::string_literals;
using WordList = std::vector<std::string>;

// Checks how text is cut into words, comparing the words, their offsets and kinds, and the state
// the cut leaves behind. Most tests go through Words. Those that need the start, the end or the
// text pointer itself call SplitWords, which may move that pointer to a copy. The session's
// sql_mode and collation decide what a backslash means, so a test sets them before it cuts.
class Splitter : public testing::ParseFixture {};

TEST_F(Splitter, EdgeCases) {
  struct Case { std::string text; WordList words; };
  // Quoted words keep their outer quotes, but the escapes inside are resolved: \q becomes q, while
  // \% and \_ keep their backslash. A sign joins a number only after an exponent letter and before
  // a digit, so 1e-5 is one word while 1e-x is three, as is a1e-5, which starts with a letter.
  // Cases holding a NUL need the s suffix, or the string would end there.
  const Case cases[] = {
      {"a<=>b", {"a", "<=>", "b"}},
      {"a<-1", {"a", "<-", "1"}},
      {"5--3", {"5", "-", "-", "3"}},  // "--" before a digit opens no comment
      {"5-- 3", {"5"}},
      {"5--\t3\n+1", {"5", "+", "1"}},
      {"5--", {"5"}},
      {"a->>'$.x'", {"a", "->>", "'$.x'"}},
      {"a->'$.x'", {"a", "->", "'$.x'"}},
      {"x'4142' B'01'", {"x'4142'", "B'01'"}},
      {"N'abc'", {"N", "'abc'"}},
      {"ab'c'", {"ab", "'c'"}},
      {"'it''s'", {"'it's'"}},
      {"'it\\'s'", {"'it's'"}},
      {"\"say \"\"hi\"\"\"", {"\"say \"hi\"\""}},
      {"'\\0\\b\\n\\r\\t\\Z\\\\\\%\\_\\q'", {"'\0\b\n\r\t\x1a\\\\%\\_q'"s}},
      {"`a``b`", {"`a`b`"}},
      {"`a\\`", {"`a\\`"}},  // no backslash escapes between backquotes
      {".5", {".5"}},
      {"t.5", {"t", ".", "5"}},
      {"12.5e+3x", {"12.5e+3", "x"}},
      {"1.5.3", {"1.5.3"}},
      {"1e-5", {"1e-5"}},
      {"2e5+1", {"2e5", "+", "1"}},
      {"1E+5-x", {"1E+5", "-", "x"}},
      {"a1e-5", {"a1e", "-", "5"}},
      {"1e-x", {"1e", "-", "x"}},
      {"a!=b<>c>=d<=e:=f<<g>>h", {"a", "!=", "b", "<>", "c", ">=", "d", "<=", "e", ":=", "f", "<<", "g", ">>", "h"}},
      {"!a:b", {"!", "a", ":", "b"}},
      {"a&&b||c&d|e", {"a", "&&", "b", "||", "c", "&", "d", "|", "e"}},
      {"f(a,b);?[x]@v", {"f", "(", "a", ",", "b", ")", ";", "?", "[", "x", "]", "@", "v"}},
      {"a%b*c+d/e=f^g~h", {"a", "%", "b", "*", "c", "+", "d", "/", "e", "=", "f", "^", "g", "~", "h"}},
      {"a # note\nb", {"a", "b"}},
      {"a /* note */ b /* open", {"a", "b"}},
      {"/*!80016 x */", {}},
      {"/*!50730 x */y", {"x", "y"}},
      {"/*! x */y", {"x", "y"}},
      {"`a b`.\"c\"", {"`a b`", ".", "\"c\""}},
      {"'open", {"'open"}},
      {"a\0b c"s, {"a\0b"s, "c"}},  // a NUL neither starts nor ends a word
      {"{x}\x80\xff$_", {"{x}\x80\xff$_"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.text), c.words) << c.text;
}

TEST_F(Splitter, KindsAndOffsets) {
  TokenList list;
  // The number takes seven bytes from offset 1, so x starts its own word at 8 with no blank
  // between them. The unclosed literal at 26 is a plain word, not a quoted one.
  Words(" 12.5e+3x 1.5 'q' \"d\" `b` 'open", &list);
  struct Expect { int32_t offset; TokenKind kind; };
  const Expect expected[] = {
      {1, TokenKind::kNumberEnded}, {8, TokenKind::kWord},   {10, TokenKind::kNumberEnded},  {14, TokenKind::kQuoted},
      {18, TokenKind::kQuoted},     {22, TokenKind::kQuoted}, {26, TokenKind::kWord},
  };
  ASSERT_EQ(list.count, static_cast<int32_t>(std::size(expected)));
  for (int32_t i = 0; i < list.count; ++i) {
    EXPECT_EQ(list.offsets[i], expected[i].offset) << i;
    EXPECT_EQ(list.kinds[i], expected[i].kind) << i;
  }
  // The same list is filled again from index 0, so entry 1 is now the plus sign.
  Words("a+", &list);
  EXPECT_EQ(list.kinds[1], TokenKind::kOperator);
  EXPECT_EQ(list.end, 2);
}

TEST_F(Splitter, NoBackslashEscapesMode) {
  session_.sql_mode = sql_mode::kNoBackslashEscapes;
  // The backslash is an ordinary character: the literal ends at the second quote.
  EXPECT_EQ(Words("'it\\'s'"), (WordList{"'it\\'", "s", "'"}));
  // Were the backslash an escape, the second quote would not close the literal and OR would stay
  // inside it. Here the literal ends, and the last quote disappears with the comment that "-- "
  // opens.
  EXPECT_EQ(Words("'a\\' OR 1=1 -- '"), (WordList{"'a\\'", "OR", "1", "=", "1"}));
  EXPECT_EQ(Words("'it''s'"), (WordList{"'it's'"}));
}

TEST_F(Splitter, DoubleByteTrailBytesEscapeNothing) {
  // 0xD5 0x5C is one gbk character; its trail byte is no backslash.
  const std::string text = "'\xd5\x5c' OR 1=1";
  session_.collation = 28;  // gbk_chinese_ci
  EXPECT_EQ(Words(text), (WordList{"'\xd5\x5c'", "OR", "1", "=", "1"}));
  for (uint8_t collation : {24, 86, 87, 248, 249}) {
    session_.collation = collation;
    EXPECT_EQ(Words(text).size(), 5u) << int{collation};
  }
  session_.collation = 33;  // utf8 has no such characters: the backslash escapes
  // The backslash takes the second quote into the literal, which then never closes, so the whole
  // text is one word and the backslash itself is dropped.
  EXPECT_EQ(Words(text), (WordList{"'\xd5' OR 1=1"}));
}

TEST_F(Splitter, ExecutableCommentReadsItsContentFromAPrivateCopy) {
  std::string text = "/*!40101 SET x=1 */";
  char* p = text.data();
  int32_t shared = 1;
  TokenList list;
  // The marks and the version are blanked in the copy rather than removed. It stays 19 bytes long,
  // nine blanks before SET and three after the 1, so offsets count the same in both texts. The
  // flag falls from 1 to 0 once the pointer leads to the copy.
  ASSERT_EQ(parser_.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list), 0);
  ASSERT_EQ(list.count, 4);
  EXPECT_STREQ(list.words[0], "SET");
  EXPECT_STREQ(list.words[3], "1");
  EXPECT_NE(p, text.data());
  EXPECT_EQ(shared, 0);
  EXPECT_EQ(text, "/*!40101 SET x=1 */");  // the caller's text is untouched
  EXPECT_EQ(std::string(p, text.size()), "         SET x=1   ");
  // Cut again from the copy: the same words, and no second copy.
  char* again = p;
  ASSERT_EQ(parser_.SplitWords(&again, static_cast<int32_t>(text.size()), &shared, 0, list), 0);
  EXPECT_EQ(list.count, 4);
  EXPECT_EQ(again, p);
}

TEST_F(Splitter, RangesAndBadArguments) {
  std::string text = "a b c";
  char* p = text.data();
  int32_t shared = 1;
  TokenList list;
  // The second argument is where the scan ends and the fourth where it starts: from 2 to 5 leaves
  // b and c. A start beyond the end gives no words and no error, but a negative start or a null
  // text is refused.
  ASSERT_EQ(parser_.SplitWords(&p, 5, &shared, 2, list), 0);
  EXPECT_EQ(list.count, 2);
  ASSERT_EQ(parser_.SplitWords(&p, 3, &shared, 0, list), 0);
  EXPECT_EQ(list.count, 2);  // "a", "b": the end bounds the scan
  ASSERT_EQ(parser_.SplitWords(&p, 2, &shared, 4, list), 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_NE(parser_.SplitWords(&p, 5, &shared, -1, list), 0);
  char* none = nullptr;
  EXPECT_NE(parser_.SplitWords(&none, 5, &shared, 0, list), 0);
}

TEST_F(Splitter, TokenArraysGrowThroughTheirSteps) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "w" + std::to_string(i) + " ";
  char* p = text.data();
  int32_t shared = 1;
  TokenList list;
  ASSERT_EQ(parser_.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list), 0);
  ASSERT_EQ(list.count, 5000);
  // Room for 4072 words is too little for 5000, so the arrays take one more step, to 16360, which
  // is the growth base 16384 less 24.
  EXPECT_EQ(list.capacity, 16360);
  EXPECT_EQ(list.growth_base, 16384);
  EXPECT_STREQ(list.words[4999], "w4999");
  EXPECT_EQ(list.offsets[4999], static_cast<int32_t>(text.rfind("w4999")));

  // Adding one word at a time shows every step of the growth.
  std::vector<int32_t> capacities;
  TokenList grown;
  for (int32_t n = 0; n < 5000; ++n) {
    const int32_t before = grown.capacity;
    // The word's number is passed as its offset, so the last slot can be checked after the final
    // growth.
    ASSERT_EQ(parser_.AddToken("x", n, 1, false, TokenKind::kWord, grown), 0);
    if (grown.capacity != before) capacities.push_back(grown.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{64, 232, 1000, 4072, 16360}));
  EXPECT_EQ(grown.offsets[4999], 4999);
}

TEST_F(Splitter, FullStatementBufferGivesOutOfMemory) {
  std::vector<uint8_t> small(CServiceBson::kAttachReserve);
  CServiceBson arena;
  ASSERT_EQ(arena.AttachWorkBuffer(1, small.data(), static_cast<uint32_t>(small.size()), 0), 0);
  ServerSqlParser parser;
  parser.arena = &arena;
  std::string text(3000000, 'x');
  // Blanking every second byte leaves 1.5 million words of one letter, far more than this small
  // buffer can hold tokens for.
  for (size_t i = 1; i < text.size(); i += 2) text[i] = ' ';
  char* p = text.data();
  int32_t shared = 1;
  TokenList list;
  EXPECT_EQ(parser.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list), 3);
  EXPECT_GT(list.count, 0);  // the words added before stay
}

}  // namespace
}  // namespace trelun
