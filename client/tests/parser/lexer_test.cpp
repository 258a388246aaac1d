/*
 * Runs words through the client's lexer helpers and checks the returned code together with the
 * text copied out. Keyword lookup is tested first, on single words and on words within a token
 * list, where the neighbours decide the result. The remaining tests feed tables of words to the
 * name and literal readers, mostly at their length limits and with different quotes. Code 0 means
 * refusal for the database, account and object names, and their tests then leave the output buffer
 * unchecked.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/parse/keyword_ids.h"
#include "client/parser/name_tokens.h"
#include "client/parser/parse_sql.h"
#include "core/common/result_codes.h"

namespace trelun::client {
namespace {

TEST(ClientLexer, ClassifiesWordsAndTokens) {
  ClientSqlParser parser;
  EXPECT_EQ(parser.GetWordID("auto", 4), token::kName) << "shares AUTOCOMMIT's bucket";
  EXPECT_EQ(parser.GetWordID("select", 6), keyword::kSelect);
  EXPECT_EQ(parser.GetWordID("", 0), token::kEmpty);
  EXPECT_EQ(parser.GetWordID("\"a\"", 3), token::kName) << "double quotes delimit names";
  EXPECT_EQ(parser.GetWordID("'a'", 3), token::kString);

  struct Case {
    const char* text;
    int32_t index;
    KeywordID id;
  };
  const Case cases[] = {
      {"user.name", 0, token::kName},
      {"user . name", 0, token::kName},
      {"user->'$.a'", 0, token::kName},
      {"user<-x", 0, token::kName},
      {"user .5", 0, keyword::kUser},  // ".5" is a number, not a dot
      {"count(x)", 0, 0},           // COUNT before '(' keeps its keyword id (0: ask the table)
      {"x user", 1, keyword::kUser},
      {"drop table", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TokenList list;
    ASSERT_EQ(parser.SplitWords(c.text, std::string(c.text).size(), 0, list), kOk);
    const KeywordID id = parser.GetTokenID(list, c.index);
    // An id of 0 in the table has two readings. Inside the list it asks for whatever keyword id
    // GetWordID gives for the word alone; past the end, as index 2 of "drop table", it means
    // exactly 0.
    const KeywordID expected = c.id != 0 || c.index < list.count ? c.id : 0;
    if (c.id == 0 && c.index < list.count) {
      EXPECT_TRUE(IsKeyword(id));
      EXPECT_EQ(id, parser.GetWordID(list.words[c.index], list.lengths[c.index]));
    } else {
      EXPECT_EQ(id, expected);
    }
    // Asking twice must not change the answer, although the first call may store it in the list.
    EXPECT_EQ(parser.GetTokenID(list, c.index), id) << "cached";
  }
}

TEST(ClientLexer, DatabaseNames) {
  struct Case {
    const char* word;
    int rc;
    const char* name;
  };
  // The limit counts the name without its quotes: 64 bytes pass bare or in backquotes, though the
  // quoted word is 66 bytes long, and 65 fail both ways.
  const std::string long64(64, 'a');
  const std::string long65(65, 'a');
  const std::string quoted64 = "`" + long64 + "`";
  const std::string quoted65 = "`" + long65 + "`";
  const Case cases[] = {
      {"#tmp", 2, "#tmp"}, {"_x$1", 2, "_x$1"}, {"Sales", 2, "Sales"}, {"`Sales`", 2, "Sales"},
      {"\"a b\"", 2, "a b"}, {"'q'", 2, "q"},   {"a-b", 0, ""},        {"1ab", 0, ""},
      {"$x", 0, ""},       {"``", 0, ""},     {"`a", 0, ""},         {long64.c_str(), 2, long64.c_str()},
      {long65.c_str(), 0, ""}, {quoted64.c_str(), 2, long64.c_str()}, {quoted65.c_str(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    char out[kNameRoom] = {};
    // Quoted and bare names both return 2 here, unlike the account and object readers below, which
    // return 1 for a quoted name.
    ASSERT_EQ(GetDatabaseName(c.word, std::string(c.word).size(), out), c.rc);
    if (c.rc != 0) {
      EXPECT_STREQ(out, c.name);
    }
  }
}

TEST(ClientLexer, AccountAndObjectNames) {
  struct Case {
    const char* word;
    int account;
    int object;
    const char* name;
  };
  const std::string long70(70, 'u');
  // The last bytes differ, so a name of 65 bytes cut to 64 would show up as long64.
  const std::string long64 = std::string(63, 'o') + "4";
  const std::string long65 = long64 + "5";
  const std::string quoted64 = "`" + long64 + "`";
  const std::string quoted65 = "`" + long65 + "`";
  const Case cases[] = {
      {"_x", 0, 2, "_x"},
      {"`my user`", 1, 1, "my user"},
      {"'my user'", 1, 0, "my user"},
      {"\"Mixed\"", 1, 1, "Mixed"},
      {"Bob$1", 2, 2, "Bob$1"},
      {"a.b", 0, 0, ""},
      {"%", 0, 0, ""},
      {long70.c_str(), 0, 0, ""},  // longer than the field: refused, never cut
      // An object's name takes 64 bytes, as MySQL's names do; an account's 63.
      {long64.c_str(), 0, 2, long64.c_str()},
      {quoted64.c_str(), 0, 1, long64.c_str()},
      {long65.c_str(), 0, 0, ""},
      {quoted65.c_str(), 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const size_t n = std::string(c.word).size();
    // Separate buffers, because the readers disagree on some words: single quotes suit an account
    // but not an object, and "_x" the reverse.
    char account[kNameRoom] = {};
    char object[kNameRoom] = {};
    EXPECT_EQ(GetAccountName(c.word, n, account), c.account);
    EXPECT_EQ(ReadObjectName(c.word, n, object), c.object);
    if (c.account != 0) {
      EXPECT_STREQ(account, c.name);
    }
    if (c.object != 0) {
      EXPECT_STREQ(object, c.name);
    }
  }
}

TEST(ClientLexer, LiteralsAndShortNames) {
  char out[64] = {};
  EXPECT_EQ(CopyStringLiteral("'abc'", 5, out, 64), 1);
  EXPECT_STREQ(out, "abc");
  // A doubled quote inside the literal is copied as two characters, not folded into one.
  EXPECT_EQ(CopyStringLiteral("'it''s'", 7, out, 64), 1);
  EXPECT_STREQ(out, "it''s");
  // Code 2 reports too little room. Three characters and a terminator would fill 4 bytes, yet a
  // room of 4 is already refused.
  EXPECT_EQ(CopyStringLiteral("'abc'", 5, out, 4), 2);
  EXPECT_EQ(CopyStringLiteral("'abc", 4, out, 64), 0);
  EXPECT_EQ(CopyStringLiteral("abc", 3, out, 64), 0);

  struct Case {
    const char* word;
    int rc;
    const char* name;
  };
  // A long short name is cut, not refused: 40 characters give the first 31 and still code 2.
  const std::string long40(40, 'x');
  const std::string first31(31, 'x');
  const Case cases[] = {
      {"`utf8_bin`", 1, "UTF8_BIN"},
      {"\"utf8_bin\"", 1, "utf8_bin"},
      {"utf8_bin", 2, "utf8_bin"},
      {"'", 0, ""},
      {",", 0, ","},
      {"<=", 0, "<="},
      {long40.c_str(), 2, first31.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Left unset on purpose of the check: CopyShortName must terminate the buffer even when it
    // returns 0, as for a lone quote.
    char name[kShortNameRoom];
    EXPECT_EQ(CopyShortName(c.word, std::string(c.word).size(), name), c.rc);
    EXPECT_STREQ(name, c.name);
  }
}

}  // namespace
}  // namespace trelun::client
