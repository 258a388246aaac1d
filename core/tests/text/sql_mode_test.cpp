#include "core/text/sql_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace trelun {
namespace {

TEST(ParseSqlMode, MapsWordsAndCombinationsToBits) {
  struct Case {
    std::string text;
    uint32_t bits;
  } cases[] = {
      {kDefaultSqlModeText, 0x6082},
      {"traditional", 0x6893},
      {"ANSI|IGNORE_SPACE", 0x60048},
      {"ansi_quotes ,  pipes_as_concat", 0x20008},
      {"DB2", 0x20048},
      {"mssql", 0x20048},
      {"Oracle", 0x200C8},
      {"REAL_AS_FLOAT,ONLY_FULL_GROUP_BY,PAD_CHAR_TO_FULL_LENGTH", 0x58000},
      {"STRICT_TRANS_TABLES,ALLOW_INVALID_DATES,ERROR_FOR_DIVISION_BY_ZERO,HIGH_NOT_PRECEDENCE", 0x35},
      {"NO_AUTO_VALUE_ON_ZERO NO_BACKSLASH_ESCAPES NO_DIR_IN_CREATE NO_ENGINE_SUBSTITUTION", 0xF00},
      {"NO_UNSIGNED_SUBSTRACTION", 0x1000},
      {"NO_UNSIGNED_SUBTRACTION", 0},  // only the historical spelling is known
      {"", 0},
      {"nonsense,,words", 0},
      {"12,_x,STRICT_ALL_TABLES", 0x2},  // a word starts at its first letter
      {"STRICT_ALL_TABLESX", 0},
      {"ANSI_QUOTES;NO_ZERO_DATE", 0},  // ';' is no separator: one unknown word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseSqlMode(c.text), c.bits) << c.text;
  }
}

TEST(SqlMode, SetTakesOnlyKnownWordsBetweenCommas) {
  struct Case {
    const char* text;
    bool known;
    uint32_t bits;
  };
  const Case cases[] = {
      {"", true, 0},
      {" , ", true, 0},
      {"traditional", true, 0x6893},
      {"ansi_quotes ,  pipes_as_concat", true, 0x20008},
      {"NO_ZERO_DATE,,NO_ZERO_IN_DATE", true, 0x6000},
      {"NO_SUCH_MODE", false, 0},
      {"ANSI_QUOTES NO_ZERO_DATE", false, 0},  // a blank separates no words here
      {"ANSI|IGNORE_SPACE", false, 0},
      {"STRICT_ALL_TABLES,x", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t bits = 0;
    EXPECT_EQ(ParseSqlModeStrict(c.text, bits), c.known) << c.text;
    if (c.known) {
      EXPECT_EQ(bits, c.bits) << c.text;
    }
  }
}

}  // namespace
}  // namespace trelun
