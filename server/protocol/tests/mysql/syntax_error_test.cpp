// Where a syntax error is quoted: the statement from the word the parser
// could not take, blanks at its end left out, at most 80 characters (never
// a character cut), and the line that word is on.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/long_identifier.h"
#include "server/protocol/mysql/syntax_error.h"

namespace trelun::mysql {
namespace {

TEST(SyntaxErrorPlace, QuotesTheStatementFromTheFaultAndCountsItsLine) {
  struct Case {
    std::string statement;
    int32_t offset;
    std::string near;
    uint32_t line;
  };
  const std::string digits(100, '7');
  std::string wide;
  for (int i = 0; i < 90; ++i) wide += "\xE4\xB8\xAD";
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = = 1", 26, "= 1", 1},
      {"SELECT * FROM t WHERE", 21, "", 1},
      {"SELECT * FROM t WHERE   ", 21, "", 1},
      {"SELECT a\nFROM t\nWHERE a = = 1", 26, "= 1", 3},
      {"SELECT a\r\nFROM t x y", 19, "y", 2},
      // The parser named no word: the whole statement.
      {"LOCK TABLES t1", -1, "LOCK TABLES t1", 1},
      // An offset past the text is its end.
      {"SELECT", 99, "", 1},
      {"SELECT " + digits, 7, digits.substr(0, 80), 1},
      {"SELECT '" + wide + "'", 8, wide.substr(0, 80 * 3), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const SyntaxErrorPlace place = SyntaxErrorPlaceOf(c.statement, c.offset);
    EXPECT_EQ(std::string(place.near), c.near);
    EXPECT_EQ(place.line, c.line);
  }
  EXPECT_EQ(SyntaxErrorSuffix(12), " at line 12");
}

TEST(SyntaxErrorPlace, OnlyUnreadSyntaxIsASyntaxError) {
  EXPECT_TRUE(IsSyntaxErrorCode(kSelectSyntaxError));
  EXPECT_TRUE(IsSyntaxErrorCode(kSqlSyntaxError));
  EXPECT_TRUE(IsSyntaxErrorCode(kGrantStatementSyntaxError));
  // What the parser read and refuses keeps its own number.
  EXPECT_FALSE(IsSyntaxErrorCode(kDuplicateTableAlias));
  EXPECT_FALSE(IsSyntaxErrorCode(kTableNotFound));
  EXPECT_FALSE(IsSyntaxErrorCode(kUnderDevelopment));
  EXPECT_FALSE(IsSyntaxErrorCode(kOutOfMemory));
}

// The parser stopped at a name past 64 bytes: the name, read as MySQL
// reads names, when it is one; any other text is no long name.
TEST(SyntaxErrorPlace, ANameLongerThanSixtyFourBytesIsFound) {
  const std::string n64 = std::string(63, 'n') + "4";
  const std::string n65 = n64 + "5";
  const std::string digits(70, '7');
  std::string wide;
  for (int i = 0; i < 22; ++i) wide += "\xE4\xB8\xAD";  // 66 bytes: the bound is in bytes
  struct Case {
    std::string text;
    std::string name;  // empty: none
  };
  const Case cases[] = {
      {n65 + " (a INT)", n65},
      {n65 + ".x", n65},
      {n65, n65},
      {"`" + n65 + "` (a INT)", n65},
      {"`" + n64 + "``` x", n64 + "`"},
      {"$" + n64 + "#", "$" + n64},
      {wide, wide},
      {n64 + " (a INT)", ""},
      {"`" + n64 + "`", ""},
      {"`" + n65, ""},  // never closed
      {digits, ""},     // a number
      {"'" + n65 + "'", ""},
      {"\"" + n65 + "\"", ""},
      {"", ""},
      {"(", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::string> name = LongIdentifierAt(c.text);
    EXPECT_EQ(name.value_or(""), c.name);
  }
}

}  // namespace
}  // namespace trelun::mysql
