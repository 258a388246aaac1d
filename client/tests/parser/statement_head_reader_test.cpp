/*
 * Checks how ReadStatementHead finds the first word of a statement and narrows the text around it.
 * The call moves the caller's text pointer and length to the trimmed range, and fills a
 * StatementHead whose pointers point into that same buffer. The buffer must therefore stay alive
 * and unmoved while the head is read.
 */
#include "client/parser/statement_head_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"

namespace trelun::client {
namespace {

// One input with its expected results. Rows with a failing code leave the other columns empty,
// because the loop stops at the code for them.
struct HeadCase {
  const char* text;
  int32_t rc;
  const char* word;
  const char* rest;      // the text from where the statement's words begin
  const char* trimmed;   // the text after trimming
  // Counts the opening parentheses before the first word that trimming left in place. "((select
  // 1));" gives 0, as both pairs enclose the whole statement and are removed; "(select 1) union
  // (select 2)" gives 1, as its first pair closes early.
  int parentheses;
};

TEST(ClientStatementHead, ReadsTheFirstWordInTheClientsDialect) {
  const HeadCase cases[] = {
      {"select 1;", kOk, "select", "1", "select 1", 0},
      {"select 1;;", kOk, "select", "1", "select 1", 0},
      {"((select 1));", kOk, "select", "1", "select 1", 0},
      {"( )", kOk, "", "", "", 0},
      {"(select 1) union (select 2)", kOk, "select", "1) union (select 2)", "(select 1) union (select 2)", 1},
      {"-- note\nupdate t set a=1", kOk, "update", "t set a=1", "-- note\nupdate t set a=1", 0},
      {"/* c */ delete from t", kOk, "delete", "from t", "/* c */ delete from t", 0},
      {"sel-ect 1", kOk, "select", "1", "sel-ect 1", 0},
      {"sel/ect 1", kOk, "select", "1", "sel/ect 1", 0},
      {"select*from t", kOk, "select", "*from t", "select*from t", 0},
      {"label: begin", kOk, "label", " begin", "label: begin", 0},
      {"# comment\nselect 1", kBadStatementStart, "", "", "", 0},
      {"select-- c\n1", kBadStatementStart, "", "", "", 0},
      {"select1 from t", kBadStatementCharacter, "", "", "", 0},
      {"select(1)", kBadStatementCharacter, "", "", "", 0},
      {"abcdefghijklm", kBadStatementWord, "", "", "", 0},
      {"abcdefghijkl", kOk, "abcdefghijkl", "", "abcdefghijkl", 0},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string buffer = c.text;
    char* text = buffer.data();
    size_t length = buffer.size();
    StatementHead head{};
    ASSERT_EQ(ReadStatementHead(text, length, head), c.rc);
    if (c.rc != kOk) continue;
    EXPECT_STREQ(head.word, c.word);
    EXPECT_EQ(std::string(text, length), c.trimmed);
    // The rest runs from after_word to the end of the trimmed text. One blank after "select" is
    // passed over, but after "label:" only the colon is, so the rest there is " begin".
    EXPECT_EQ(std::string(head.after_word, static_cast<size_t>(text + length - head.after_word)), c.rest);
    EXPECT_EQ(head.parentheses, c.parentheses);
  }
}

TEST(ClientStatementHead, AnExecutableCommentGivesTheFirstWord) {
  for (const char* source : {"/*!40101 set names utf8 */", "/*!set x=1*/"}) {
    SCOPED_TRACE(source);
    std::string buffer = source;
    char* text = buffer.data();
    size_t length = buffer.size();
    StatementHead head{};
    ASSERT_EQ(ReadStatementHead(text, length, head), kOk);
    EXPECT_STREQ(head.word, "set");
    ASSERT_NE(head.comment_start, nullptr);
    // The hint is the whole text here, so its end and the end of the text are the same place.
    EXPECT_EQ(head.comment_end, text + length) << "just after the */";
  }
  std::string buffer = "/*!40101 set names utf8 */";
  char* text = buffer.data();
  size_t length = buffer.size();
  StatementHead head{};
  ASSERT_EQ(ReadStatementHead(text, length, head), kOk);
  // Three characters for the opening mark and five for the version digits put the blank at offset
  // 8.
  EXPECT_EQ(head.comment_start, text + 8) << "at the blank after the version";
}

TEST(ClientStatementHead, NothingIsReadPastTheLength) {
  // The word ends at the length although the buffer goes on.
  std::string buffer = "begin work";
  char* text = buffer.data();
  size_t length = 5;
  StatementHead head{};
  ASSERT_EQ(ReadStatementHead(text, length, head), kOk);
  EXPECT_STREQ(head.word, "begin");
  // after_word stays at the end of the range; the blank that follows in the buffer lies outside
  // the length and is not passed over.
  EXPECT_EQ(head.after_word, text + 5);
  // An unclosed comment runs to the end, never past it.
  buffer = "/* open";
  // Assigning to the string may move its storage, so the pointer and the length are taken again.
  text = buffer.data();
  length = buffer.size();
  ASSERT_EQ(ReadStatementHead(text, length, head), kOk);
  // A text with no word is no error at this level: the code is kOk and the word is empty.
  EXPECT_STREQ(head.word, "");
}

}  // namespace
}  // namespace trelun::client
