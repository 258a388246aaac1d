// The first word of a statement, identifiers and string literals, and the
// readers' bounds on random text.
#include "core/parse/statement_head.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/bad_input.h"

namespace trelun {
namespace {

using testing::ExactCopy;
using testing::RandomText;

struct Head {
  int32_t code;
  std::string word;
  std::string rest;  // text from the statement start after stripping
  StatementHead head;
};

Head ReadHead(const char* statement) {
  static char buffer[256];
  std::strncpy(buffer, statement, sizeof buffer - 1);
  char* text = buffer;
  size_t length = std::strlen(buffer);
  Head h{};
  h.code = ParseStatementHead(text, length, h.head);
  h.word = h.head.word;
  h.rest = std::string(text, length);
  return h;
}

TEST(StatementHead, FirstWordBehindParenthesesAndComments) {
  Head h = ReadHead("((select 1));");
  EXPECT_EQ(h.code, kOk);
  EXPECT_EQ(h.word, "select");
  EXPECT_EQ(h.rest, "select 1");

  h = ReadHead("/* c */ SELECT 1");
  EXPECT_EQ(h.word, "SELECT");
  h = ReadHead("-- note\nupdate t set a=1");
  EXPECT_EQ(h.word, "update");
  h = ReadHead("# note\r\nDELETE FROM t");
  EXPECT_EQ(h.word, "DELETE");
  h = ReadHead("( (select 1) union (select 2) )");
  EXPECT_EQ(h.word, "select");
  EXPECT_EQ(h.head.parentheses, 1);

  h = ReadHead("/*!40101 SET NAMES utf8 */");
  EXPECT_EQ(h.code, kOk);
  EXPECT_EQ(h.word, "SET");
  ASSERT_NE(h.head.comment_start, nullptr);
  EXPECT_EQ(std::string(h.head.comment_start, 10), " SET NAMES");
  EXPECT_EQ(*(h.head.comment_end - 1), '/');

  h = ReadHead("show:tables");
  EXPECT_EQ(h.word, "show");
  EXPECT_EQ(*h.head.after_word, 't');
}

// Enclosing parentheses come off in one pass over the text, however many:
// a statement of 200 000 of them is read at once, not in quadratic time.
TEST(StatementHead, EnclosingParenthesesComeOffLayerByLayer) {
  const struct {
    const char* text;
    const char* rest;
  } cases[] = {
      {"((select 1))", "select 1"},
      {"((select 1) union (select 2))", "(select 1) union (select 2)"},
      {"(select 1) union (select 2)", "(select 1) union (select 2)"},
      {"( ( select 1 ) ) ;", "( ( select 1 ) ) "},  // a blank before the ";" stays
      {"((select 1);)", "select 1"},
      {"((select (1))", "select (1"},
      {"(select 1)) x (", "(select 1)) x ("},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadHead(c.text).rest, c.rest) << c.text;
  }
  std::string deep(100000, '(');
  deep += "select 1";
  deep += std::string(100000, ')');
  std::vector<char> buffer(deep.begin(), deep.end());
  buffer.push_back('\0');
  char* text = buffer.data();
  size_t length = deep.size();
  StatementHead head{};
  ASSERT_EQ(ParseStatementHead(text, length, head), kOk);
  EXPECT_EQ(std::string(head.word, head.word_length), "select");
  EXPECT_EQ(length, deep.size() - 2 * 1024);  // the layers beyond the bound stay
}

TEST(StatementHead, CommentsReadAsMySqlReadsThem) {
  struct Case { const char* text; int32_t code; const char* word; bool executable; };
  const Case cases[] = {
      {"/*!50730 SET x=1 */", kOk, "SET", true},
      {"/*!80016 DROP t */ SELECT 1", kOk, "SELECT", false},  // a newer version: a plain comment
      {"/*!999999999999 DROP */ SELECT 1", kOk, "SELECT", false},
      {"--\tnote\nSELECT 1", kOk, "SELECT", false},
      {"--", kOk, "", false},
      {"--x\nSELECT 1", kBadStatementStart, "", false},  // no blank after the dashes: no comment
  };
  for (const Case& c : cases) {
    Head h = ReadHead(c.text);
    EXPECT_EQ(h.code, c.code) << c.text;
    if (c.code != kOk) continue;
    EXPECT_EQ(h.word, c.word) << c.text;
    EXPECT_EQ(h.head.comment_start != nullptr, c.executable) << c.text;
  }
}

TEST(StatementHead, Errors) {
  EXPECT_EQ(ReadHead("SELECT_1").code, kBadStatementCharacter);
  EXPECT_EQ(ReadHead("1").code, kBadStatementStart);
  EXPECT_EQ(ReadHead("abcdefghijklm x").code, kBadStatementWord);
  EXPECT_EQ(ReadHead("abcdefghijkl x").code, kOk);
  EXPECT_EQ(ReadHead("/* never closed").code, kOk);
  EXPECT_EQ(ReadHead("").word, "");
}

TEST(Identifiers, Normalize) {
  struct Case { const char* name; int result; const char* out; };
  const Case cases[] = {
      {"my_tab1", kNamePlain, "MY_TAB1"}, {"\"My Tab\"", kNameQuoted, "My Tab"}, {"`my tab`", kNameQuoted, "MY TAB"},
      {"a-b", kNameInvalid, ""},          {"#t$1", kNamePlain, "#T$1"},           {"1abc", kNameInvalid, ""},
      {"\"\"", kNameInvalid, ""},         {"\"open", kNameInvalid, ""},
  };
  for (const Case& c : cases) {
    char out[kNameBufferSize] = {};
    EXPECT_EQ(NormalizeIdentifier(c.name, std::strlen(c.name), out), c.result) << c.name;
    if (c.result != kNameInvalid) {
      EXPECT_STREQ(out, c.out) << c.name;
    }
  }
  std::string longest(64, 'a');
  char out[kNameBufferSize];
  EXPECT_EQ(NormalizeIdentifier(longest.c_str(), longest.size(), out), kNamePlain);
  longest += 'a';
  EXPECT_EQ(NormalizeIdentifier(longest.c_str(), longest.size(), out), kNameInvalid);
  std::string quoted = "\"" + std::string(64, 'q') + "\"";
  EXPECT_EQ(NormalizeIdentifier(quoted.c_str(), quoted.size(), out), kNameInvalid);
}

TEST(Identifiers, QuotedNames) {
  struct Case { const char* name; bool short_mode; int result; const char* out; };
  const Case cases[] = {
      {"SELECT", false, kNamePlain, "SELECT"}, {"my_col", false, kNamePlain, "my_col"},
      {"'a b'", false, kNameQuoted, "a b"},    {"`ab`", true, kNameQuoted, "AB"},
      {"`ab`", false, kNameQuoted, "ab"},      {"\"open", false, kNameInvalid, ""},
      {"''", false, kNameInvalid, ""},         {"+", false, kNameInvalid, ""},
      {"(", false, kNameInvalid, ""},          {"", false, kNameInvalid, ""},
      // Operators of two and three characters are no names either.
      {"&&", false, kNameInvalid, ""},         {"<<", false, kNameInvalid, ""},
      {"<=>", false, kNameInvalid, ""},        {"->>", false, kNameInvalid, ""},
      {"@x", false, kNamePlain, "@x"},         {"9lives", false, kNamePlain, "9lives"},
  };
  for (const Case& c : cases) {
    char out[kNameBufferSize] = {};
    EXPECT_EQ(ParseQuotedName(c.name, std::strlen(c.name), out, c.short_mode), c.result) << c.name;
    if (c.result != kNameInvalid) {
      EXPECT_STREQ(out, c.out) << c.name;
    }
  }
  std::string long_name(100, 'n');
  char out[kNameBufferSize];
  ASSERT_EQ(ParseQuotedName(long_name.c_str(), long_name.size(), out, true), kNamePlain);
  EXPECT_EQ(std::strlen(out), 31u);
  std::string quoted = "`" + long_name + "`";
  ASSERT_EQ(ParseQuotedName(quoted.c_str(), quoted.size(), out, false), kNameQuoted);
  EXPECT_EQ(std::strlen(out), 63u);
}

TEST(Literals, StringLiteralBecomesOwnedText) {
  ValueCell cell{};
  ASSERT_EQ(ParseStringLiteral("'abc'", 5, cell), 1);
  EXPECT_TRUE(cell.OwnsBuffer());
  EXPECT_EQ(cell.length, 4u);
  EXPECT_STREQ(cell.Text(), "abc");
  EXPECT_EQ(ParseStringLiteral("abc'", 4, cell), 0);
  EXPECT_STREQ(cell.Text(), "abc");
  EXPECT_EQ(ParseStringLiteral("'", 1, cell), 0);
  cell.Clear();
}

TEST(BadInput, StatementHeadStaysInsideTheText) {
  std::mt19937 random(13);
  for (int i = 0; i < 3000; ++i) {
    std::string text = RandomText(random, "ab(); -#/*!\n1:x", 40);
    auto copy = ExactCopy(text);
    char* start = copy.get();
    size_t length = text.size();
    StatementHead head{};
    int32_t code = ParseStatementHead(start, length, head);
    EXPECT_TRUE(code == kOk || code == kBadStatementStart || code == kBadStatementCharacter ||
                code == kBadStatementWord);
    EXPECT_LE(start + length, copy.get() + text.size());
    char name[kNameBufferSize];
    NormalizeIdentifier(copy.get(), text.size(), name);
    ParseQuotedName(copy.get(), text.size(), name, i % 2 == 0);
  }
}

}  // namespace
}  // namespace trelun
