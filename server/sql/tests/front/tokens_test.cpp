// Keyword ids of words in context, and the readers that turn one word into
// a name, an account, a literal, a password or an upper-case name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/parse/keyword_ids.h"
#include "core/text/sql_mode.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/front/parse_fixture.h"

namespace trelun {
namespace {

class Tokens : public testing::ParseFixture {
 protected:
  // The id of word `index` of `text`.
  KeywordID IdOf(const std::string& text, int32_t index) {
    TokenList list;
    Words(text, &list);
    return parser_.GetTokenID(list, index);
  }
};

class ColumnsNamed final : public TableColumnLookup {
 public:
  bool HasColumn(const char* upper_name) const override { return std::strcmp(upper_name, "COMMENT") == 0; }
};

TEST_F(Tokens, KeywordsBecomeNamesInContext) {
  struct Case { const char* text; int32_t index; KeywordID id; };
  const Case cases[] = {
      {"select a from t", 0, keyword::kSelect},
      {"select.t", 0, token::kName},      // a table called select
      {"t.select", 2, token::kName},
      {"a->select", 2, token::kName},
      {"select->'$.a'", 0, token::kName},
      {"select<-x", 0, token::kName},
      {"x<-select", 2, token::kName},
      {"new.a", 0, token::kName},         // outside a trigger NEW is a qualifier
      {"a b", 5, 0},                       // past the end
      {"a b", -1, 0},
      {"''", 0, token::kEmpty},
  };
  for (const Case& c : cases) EXPECT_EQ(IdOf(c.text, c.index), c.id) << c.text << " @" << c.index;
}

TEST_F(Tokens, TriggerRowAliasesKeepTheirKeywords) {
  parser_.definitionKeyword = keyword::kTrigger;
  EXPECT_EQ(IdOf("new.a", 0), keyword::kNew);
  EXPECT_EQ(IdOf("old.a", 0), keyword::kOld);
  EXPECT_EQ(IdOf("select.a", 0), token::kName);
}

TEST_F(Tokens, KeywordThatIsAColumnIsANameUnlessACallIsNear) {
  ColumnsNamed columns;
  parser_.tableColumns = &columns;
  EXPECT_EQ(IdOf("select comment from t", 1), token::kName);
  EXPECT_EQ(IdOf("comment(x)", 0), 247);  // COMMENT
  EXPECT_EQ(IdOf("(comment", 1), 247);
  parser_.tableColumns = nullptr;
  EXPECT_EQ(IdOf("select comment from t", 1), 247);
  ASSERT_EQ(parser_.columnNames.Insert("FROM", 1), 0);  // the parser's own map counts too
  EXPECT_EQ(IdOf("select a from t", 2), token::kName);
}

TEST_F(Tokens, IdsAreCachedPerToken) {
  TokenList list;
  Words("select x", &list);
  EXPECT_EQ(parser_.GetTokenID(list, 0), keyword::kSelect);
  list.ids[0] = 777;
  EXPECT_EQ(parser_.GetTokenID(list, 0), 777);
  EXPECT_EQ(parser_.GetWordID("", 0), token::kEmpty);
  session_.sql_mode = sql_mode::kAnsiQuotes;
  EXPECT_EQ(parser_.GetWordID("\"x\"", 3), token::kName);
}

TEST_F(Tokens, NameToken) {
  // A name takes 64 bytes, as MySQL's do.
  const std::string name64(64, 'n');
  struct Case { std::string word; bool ansi; int32_t result; std::string out; };
  const Case cases[] = {
      {"`" + name64 + "`", false, 1, name64},
      {"`" + name64 + "n`", false, 0, ""},
      {"`ab", false, 0, ""},
      {"``", false, 0, ""},
      {std::string("`\0\0`", 4), false, 0, ""},  // no name holds a NUL
      {std::string("`a\0b`", 5), false, 0, ""},
      {"\"ab\"", true, 1, "ab"},
      {"\"ab\"", false, 2, "\"ab\""},
      {"my_table", false, 2, "my_table"},
      {"select", false, 2, "select"},
      {name64, false, 2, name64},
      {std::string("a\0b", 3), false, 0, "a"},  // nor does a bare word's
      {std::string("ab\0", 3), false, 0, "ab"},
      {name64 + "n", false, 0, name64},
      {std::string(70, 'w'), false, 0, std::string(64, 'w')},
      {"(", false, 0, "("},
      {"&&", false, 0, "&&"},  // operators are no names
      {"<=>", false, 0, "<=>"},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    session_.sql_mode = c.ansi ? sql_mode::kAnsiQuotes : 0;
    char out[ServerSqlParser::kNameBufferSize];
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(parser_.GetNameToken(c.word.data(), static_cast<int32_t>(c.word.size()), out), c.result) << c.word;
    EXPECT_EQ(std::string(out), c.out) << c.word;
  }
}

TEST_F(Tokens, AccountName) {
  struct Case { std::string word; int32_t result; std::string out; };
  const Case cases[] = {
      {"'root'", 1, "root"}, {"`u`", 1, "u"}, {"\"u\"", 1, "u"}, {"'open", 0, ""},
      {"app_user#1$", 2, "app_user#1$"}, {std::string(70, 'a'), 2, std::string(63, 'a')},
      {"a-b", 0, ""}, {"", 0, ""},
  };
  for (const Case& c : cases) {
    char out[ServerSqlParser::kNameBufferSize];
    EXPECT_EQ(parser_.GetAccountName(c.word.data(), static_cast<int32_t>(c.word.size()), out), c.result) << c.word;
    EXPECT_EQ(std::string(out), c.out) << c.word;
  }
}

TEST_F(Tokens, StringLiteralCopiesAndCuts) {
  struct Case { std::string word; uint8_t collation; bool ansi; int32_t room; int32_t result; std::string out; };
  const Case cases[] = {
      {"'abc'", 33, false, 10, 1, "abc"},
      {"\"abc\"", 33, false, 10, 1, "abc"},
      {"\"abc\"", 33, true, 10, 0, ""},
      {"'abc", 33, false, 10, 0, ""},
      {"x", 33, false, 10, 0, ""},
      {"\"abcdef\"", 33, false, 4, 2, ""},         // too long: nothing copied
      {"'abcdef'", 33, false, 4, 1, "abc"},
      {"'ab\xe4\xb8\xad'", 33, false, 4, 1, "ab"},   // utf8: the cut character is dropped whole
      {"'ab\xe4\xb8\xad'", 45, false, 6, 1, "ab\xe4\xb8\xad"},
      {"'a\xe4\xb8\xadz'", 224, false, 5, 1, "a\xe4\xb8\xad"},
      {"'a\xd5\x5c\xd5\x5c'", 28, false, 5, 1, "a\xd5\x5c"},  // gbk: lead and trail bytes stay together
      {"'\xd5\x5c\xd5\x5cz'", 28, false, 5, 1, "\xd5\x5c\xd5\x5c"},
      {"'ab\xe9\xe9z'", 8, false, 5, 1, "ab"},     // other sets: a run of high bytes goes by pairs
  };
  for (const Case& c : cases) {
    session_.collation = c.collation;
    session_.sql_mode = c.ansi ? sql_mode::kAnsiQuotes : 0;
    std::string out(static_cast<size_t>(c.room), '\x55');
    const int32_t result =
        parser_.CopyStringLiteral(c.word.data(), static_cast<int32_t>(c.word.size()), out.data(), c.room);
    EXPECT_EQ(result, c.result) << c.word;
    if (result == 1) {
      EXPECT_EQ(std::string(out.c_str()), c.out) << c.word;
    }
  }
}

TEST_F(Tokens, StringValueReferencesACopy) {
  ValueCell cell{};
  EXPECT_EQ(parser_.GetStringValue("'hello'", 7, cell), 1);
  EXPECT_EQ(cell.length, 6u);
  EXPECT_STREQ(cell.Text(), "hello");
  EXPECT_EQ(parser_.GetStringValue("'hello", 6, cell), 0);
  EXPECT_EQ(parser_.GetStringValue("`x`", 3, cell), 0);
}

TEST_F(Tokens, PasswordText) {
  struct Case { std::string word; int32_t room; int32_t result; std::string out; };
  const Case cases[] = {
      {"'s3cret'", 32, 1, "s3cret"}, {"''", 32, 1, ""}, {"\"pw\"", 32, 1, "pw"}, {"\"\"", 32, 0, ""},
      {"Secret_1#", 32, 1, "Secret_1#"}, {"1secret", 32, 0, ""}, {"a-b", 32, 0, ""},
      {"'toolong'", 7, 0, ""},  // does not fit: refused, never cut
      {"'fits'", 5, 1, "fits"},
  };
  for (const Case& c : cases) {
    std::string out(static_cast<size_t>(c.room), '\x55');
    EXPECT_EQ(parser_.GetPasswordText(c.word.data(), static_cast<int32_t>(c.word.size()), out.data(), c.room),
              c.result)
        << c.word;
    if (c.result == 1) {
      EXPECT_EQ(std::string(out.c_str()), c.out) << c.word;
    }
  }
}

TEST_F(Tokens, UpperName) {
  struct Case { std::string word; int32_t result; std::string out; };
  const Case cases[] = {
      {"my_Table", 0, "MY_TABLE"}, {"`Ab`", 0, "AB"}, {"'ab", 0, "A"}, {"\"", 25, ""},
      {std::string(511, 'a'), 0, std::string(511, 'A')}, {std::string(512, 'a'), 25, ""},
      {"`" + std::string(511, 'b') + "`", 0, std::string(511, 'B')}, {"`" + std::string(512, 'b') + "`", 25, ""},
  };
  for (const Case& c : cases) {
    char out[ServerSqlParser::kUpperNameBufferSize];
    int32_t length = 0;
    EXPECT_EQ(parser_.GetUpperName(c.word.data(), static_cast<int32_t>(c.word.size()), out, length), c.result)
        << c.word.substr(0, 10);
    if (c.result == 0) {
      EXPECT_EQ(std::string(out), c.out);
      EXPECT_EQ(length, static_cast<int32_t>(c.out.size()) + 1);
    }
  }
}

TEST_F(Tokens, QueryBlockAndTableLimits) {
  uint8_t number = 0;
  for (int depth = 1; depth <= ServerSqlParser::kMaxQueryDepth; ++depth) {
    ASSERT_EQ(parser_.EnterQueryBlock(number), 0);
    EXPECT_EQ(number, depth);
    EXPECT_EQ(parser_.queryBlockAtDepth[depth], depth);
  }
  EXPECT_EQ(parser_.EnterQueryBlock(number), 505);  // a 36th level
  for (int depth = 0; depth < ServerSqlParser::kMaxQueryDepth; ++depth) parser_.LeaveQueryBlock();
  EXPECT_EQ(parser_.queryDepth, 0);
  // Blocks side by side: the 256th has no number.
  for (int block = 36; block <= 255; ++block) {
    ASSERT_EQ(parser_.EnterQueryBlock(number), 0);
    parser_.LeaveQueryBlock();
  }
  EXPECT_EQ(number, 255);
  EXPECT_EQ(parser_.EnterQueryBlock(number), 505);
  parser_.tableCount = 254;
  EXPECT_EQ(parser_.CheckTableSlotRoom(), 0);
  parser_.tableCount = 255;
  EXPECT_EQ(parser_.CheckTableSlotRoom(), 505);
}

}  // namespace
}  // namespace trelun
