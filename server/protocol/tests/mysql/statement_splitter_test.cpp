// How a command text is cut into statements: a table of texts and the
// statements, in order, that the splitter finds in them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/protocol/mysql/statement_parse.h"
#include "server/protocol/mysql/statement_splitter.h"

namespace trelun::mysql {
namespace {

// Owns its text, so a piece stays valid when the copy string is reused for the next statement. The
// default for routine lets the table's rows for plain statements give the text alone.
struct Piece {
  std::string text;
  bool routine = false;
};

// Every statement of `text`, split as COM_QUERY does.
std::vector<Piece> SplitAll(const std::string& text, bool multi_statements = true) {
  std::vector<Piece> pieces;
  // One state serves all the statements of a text, because a DELIMITER line read at one call
  // decides where later calls cut.
  SplitterState state;
  std::string copy;
  ParseRequest request;
  request.text = text;
  request.multi_statements = multi_statements;
  request.splitter = &state;
  for (;;) {
    ParsedStatement statement;
    SplitRequest(request, copy, &statement);
    pieces.push_back({std::string(statement.text), statement.routine});
    // A next of 0 means that no statement follows. The bound on the pieces ends the loop if the
    // offset ever fails to advance, since the EXPECT below records such a failure but does not
    // stop.
    if (statement.next == 0 || pieces.size() > 20) break;
    EXPECT_GT(statement.next, request.offset);
    request.offset = statement.next;
  }
  return pieces;
}

// The expected pieces are in text order and compared byte for byte, blanks included.
struct SplitCase {
  const char* name;
  std::string text;
  std::vector<Piece> expected;
};

// One routine with many semicolons: in nested WHILE and IF blocks, in a quoted string and after
// END IF and END WHILE, none of which may end the statement. It has no delimiter after its last
// END, so each case adds the one it needs.
const std::string kProcedureBody =
    "CREATE PROCEDURE p(IN n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  WHILE i < n DO\n"
    "    IF i = 2 THEN SELECT 'two;'; END IF;\n    SET i = i + 1;\n  END WHILE;\nEND";

// The rows fix these rules. Blanks before a statement are dropped but those before its delimiter
// stay, so "select 1 ;" gives "select 1 ". What is left after skipping blanks and semicolons must
// be at least four bytes long: "do 1" is a statement, "x" is not. An executable comment that makes
// up a whole statement is opened, while one inside a statement is kept as written. A DELIMITER
// line yields no piece of its own. The table is built at the first call, when kProcedureBody
// already has its value.
const std::vector<SplitCase>& Cases() {
  static const std::vector<SplitCase> cases = {
      {"one statement", "select 1 from dual", {{"select 1 from dual"}}},
      {"two statements", "select 1; select 2", {{"select 1"}, {"select 2"}}},
      {"fewer than four bytes after the semicolons are dropped", "SELECT 1;  ;x", {{"SELECT 1"}}},
      {"four bytes after make a statement", "SELECT 1;  ;do 1", {{"SELECT 1"}, {"do 1"}}},
      {"blanks and semicolons between", "select 1 ;\n\t; ;select 22", {{"select 1 "}, {"select 22"}}},
      {"semicolon in single quotes", "select 'a;b' ; select 3", {{"select 'a;b' "}, {"select 3"}}},
      {"semicolon in double quotes", "insert into t values (\"x;y\"); select 3",
       {{"insert into t values (\"x;y\")"}, {"select 3"}}},
      {"semicolon in backquotes", "create table `a;b` (c int); select 3",
       {{"create table `a;b` (c int)"}, {"select 3"}}},
      {"escaped quote before a semicolon", "select 'it\\';s' ; select 44",
       {{"select 'it\\';s' "}, {"select 44"}}},
      {"doubled quote", "select 'it'';s'; select 44", {{"select 'it'';s'"}, {"select 44"}}},
      {"semicolon in comments", "drop table t -- a;b\n; /* c;d */ select 5",
       {{"drop table t -- a;b\n"}, {"/* c;d */ select 5"}}},
      {"hash comment", "delete from t # x;y\n where a = 1; select 6",
       {{"delete from t # x;y\n where a = 1"}, {"select 6"}}},
      {"leading byte-order mark", "\xEF\xBB\xBFselect 1; select 2", {{"select 1"}, {"select 2"}}},
      {"leading blanks", " \r\n\tselect 7 ; ", {{"select 7 "}}},
      {"executable comment alone", "/*!40101 SET x=1 */;", {{"SET x=1 "}}},
      {"executable comment at the end of the text", "/*!40101 SET NAMES utf8 */", {{"SET NAMES utf8 "}}},
      {"executable comment, then statements", "/*!40101 SET x=1 */; select 1234567",
       {{"SET x=1 "}, {"select 1234567"}}},
      {"executable comment inside a statement", "select /*!40001 SQL_NO_CACHE */ a; select 2",
       {{"select /*!40001 SQL_NO_CACHE */ a"}, {"select 2"}}},
      {"semicolon inside an executable comment", "drop /*!40101 x; y */ t; select 2",
       {{"drop /*!40101 x; y */ t"}, {"select 2"}}},
      {"routine with the default delimiter", kProcedureBody + "; select 9",
       {{kProcedureBody, true}, {"select 9"}}},
      {"nested blocks and a labelled end",
       "create procedure q() lbl: begin begin select 1; end; select 2; end lbl; select 9",
       {{"create procedure q() lbl: begin begin select 1; end; select 2; end lbl", true}, {"select 9"}}},
      {"routine without a block", "CREATE FUNCTION f() RETURNS INT RETURN 1; select 9",
       {{"CREATE FUNCTION f() RETURNS INT RETURN 1", true}, {"select 9"}}},
      {"definer before the kind",
       "CREATE DEFINER=`root`@`localhost` TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET @a=1; END; select 9",
       {{"CREATE DEFINER=`root`@`localhost` TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET @a=1; END", true},
        {"select 9"}}},
      {"unquoted definer", "create definer=root@localhost event e on schedule every 1 day do begin delete from t; end; select 9",
       {{"create definer=root@localhost event e on schedule every 1 day do begin delete from t; end", true},
        {"select 9"}}},
      {"alter event", "ALTER EVENT e DO BEGIN SELECT 1; END; select 9",
       {{"ALTER EVENT e DO BEGIN SELECT 1; END", true}, {"select 9"}}},
      {"create table is no routine", "CREATE TABLE procedure_log (a INT); select 9",
       {{"CREATE TABLE procedure_log (a INT)"}, {"select 9"}}},
      {"DELIMITER then a routine", "DELIMITER //\n" + kProcedureBody + "//\nDELIMITER ;\nselect 10;",
       {{kProcedureBody, true}, {"select 10"}}},
      {"two-character delimiter for plain statements", "DELIMITER $$\nselect 1; select 2$$ select 3$$",
       {{"select 1; select 2"}, {"select 3"}}},
      {"comments only", "-- nothing\n/* at all */", {{"-- nothing\n/* at all */"}}},
      {"empty text", "", {{""}}},
  };
  return cases;
}

TEST(StatementSplitterTest, CutsEachTextIntoItsStatements) {
  for (const SplitCase& c : Cases()) {
    const std::vector<Piece> got = SplitAll(c.text);
    // Stops the test on a different count, as the loop below indexes both vectors by the size of
    // one.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.expected[i].text) << c.name << " #" << i;
      EXPECT_EQ(got[i].routine, c.expected[i].routine) << c.name << " #" << i;
    }
  }
}

TEST(StatementSplitterTest, NextStartIsZeroWhenTooLittleFollows) {
  SplitterState state;
  // The first delimiter is at offset 8, which is also the end, so the statement excludes it. The
  // skip over the blanks and the second semicolon reaches offset 12 of 13, and one byte is too few
  // for a statement.
  const std::string text = "SELECT 1;  ;x";
  const StatementSplit split = SplitStatement(text, 0, &state);
  EXPECT_EQ(split.start, 0u);
  EXPECT_EQ(split.end, 8u);
  EXPECT_EQ(split.next, 0u);
}

TEST(StatementSplitterTest, MultiStatementsOffTakesTheWholeText) {
  const std::vector<Piece> got = SplitAll("select 1; select 2; select 3", /*multi_statements=*/false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "select 1; select 2; select 3");
  // The kind is still found.
  const std::vector<Piece> routine = SplitAll(kProcedureBody + "; select 9", false);
  // The text is not cut after the procedure, so the one piece also holds the select, yet it counts
  // as a routine by how it begins.
  ASSERT_EQ(routine.size(), 1u);
  EXPECT_TRUE(routine[0].routine);
}

TEST(StatementSplitterTest, ShortTextsAreSplitAsLongOnesAre) {
  // "do 2" has exactly four bytes, the shortest remainder that still becomes a statement.
  const std::vector<Piece> got = SplitAll("select 1;do 2");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "select 1");
  EXPECT_EQ(got[1].text, "do 2");
  EXPECT_EQ(SplitAll("SELECT 1;  ;x").size(), 1u);
}

TEST(StatementSplitterTest, DefinitionsInExecutableCommentsAreCleaned) {
  // How a dump writes a trigger: the kind is visible only once the comments
  // are plain text.
  const std::string text =
      "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`%`*/ /*!50003 TRIGGER t BEFORE INSERT ON x "
      "FOR EACH ROW SET NEW.a = 1 */;; select 1234";
  SplitterState state;
  // Sets by hand the state that a line "DELIMITER ;;" would leave, as this text has no such line.
  // With a single semicolon as the delimiter, the second one would be left over.
  state.delimiter[0] = state.delimiter[1] = ';';
  state.delimiter_length = 2;
  std::string copy;
  ParseRequest request;
  request.text = text;
  request.splitter = &state;
  ParsedStatement statement;
  SplitRequest(request, copy, &statement);
  EXPECT_TRUE(statement.routine);
  // Comment marks are overwritten with blanks, not removed, so the length stays the same. Between
  // CREATE and DEFINER that makes 2 for the closing mark, 1 for the blank, 8 for the opening mark
  // with its number and 1 more blank: 12. The 9 blanks in front come from the first opening mark
  // and its blank.
  const std::string gap(12, ' ');
  EXPECT_EQ(statement.text, std::string(9, ' ') + "CREATE" + gap + "DEFINER=`root`@`%`" + gap +
                                "TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1   ");
  // next counts in the request's own text, which is const and still has its comment marks, so it
  // can be used there directly.
  EXPECT_EQ(text.substr(statement.next), "select 1234");
}

TEST(StatementSplitterTest, CleanerLeavesQuotesAndPlainComments) {
  // Only the third mark is live. The first is inside quotes, the second inside a plain comment
  // that ends at the first closing mark, and the last follows a line comment. The live one turns
  // into blanks in place, number included, which puts 10 blanks between a and b.
  std::string text = "select '/*!1 x */' /* /*!2 */ a /*!40101 b */ -- /*!3 c\n";
  CleanExecutableComments(text.data(), text.size());
  EXPECT_EQ(text, "select '/*!1 x */' /* /*!2 */ a          b    -- /*!3 c\n");
}

TEST(StatementSplitterTest, BlankStatements) {
  for (const char* blank : {"", "  \n", "-- x", "# y\n /* z */ ;"}) {
    // The function judges a statement without its delimiter, so the text is cut at the first
    // semicolon. Where there is none, find returns npos and substr takes the whole text.
    EXPECT_TRUE(OnlyBlanksAndComments(std::string_view(blank).substr(0, std::string_view(blank).find(';'))))
        << blank;
  }
  // An executable comment counts as content because its text is run, and a line comment hides
  // nothing beyond its own line.
  for (const char* text : {"x", "/*!40101 SET x=1 */", "-- a\nselect 1"}) {
    EXPECT_FALSE(OnlyBlanksAndComments(text)) << text;
  }
}

}  // namespace
}  // namespace trelun::mysql
