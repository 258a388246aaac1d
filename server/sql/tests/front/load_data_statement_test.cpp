// LOAD DATA statements read into their record: MySQL's defaults, every
// clause, both LINES sub-clauses, the column list with user variables, the
// SET assignments' texts, and the places of syntax errors.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/front/load_data_statement.h"

namespace trelun {
namespace {

// Feeds whole statements to ParseLoadDataText and checks either the record it fills or the offset
// it reports. Texts that must parse go through Parsed(), which expects kOk and returns the record
// by value. A function with a result cannot use ASSERT, so after a failed parse the caller's
// checks still run, on whatever the record holds. The test of syntax errors calls the parser
// directly, since it needs the code and the offset.
LoadDataStatement Parsed(const std::string& text) {
  LoadDataStatement statement;
  int32_t offset = -1;
  EXPECT_EQ(ParseLoadDataText(text, &statement, &offset), kOk) << text << " at " << offset;
  return statement;
}

TEST(LoadDataStatement, ShortestFormTakesMySqlDefaults) {
  const LoadDataStatement s = Parsed("LOAD DATA INFILE 'a.txt' INTO TABLE t");
  EXPECT_FALSE(s.local);
  EXPECT_EQ(s.duplicates, LoadDuplicates::kError);
  EXPECT_EQ(s.file_name, "a.txt");
  EXPECT_EQ(s.database, "");
  EXPECT_EQ(s.table, "t");
  EXPECT_EQ(s.format.field_terminator, "\t");
  // With no enclosure in force, the enclosure character has no meaning and is not checked.
  EXPECT_FALSE(s.format.enclosed);
  EXPECT_TRUE(s.format.escaped);
  EXPECT_EQ(s.format.escape, '\\');
  EXPECT_EQ(s.format.line_starter, "");
  EXPECT_EQ(s.format.line_terminator, "\n");
  EXPECT_EQ(s.skip_lines, 0u);
  EXPECT_TRUE(s.targets.empty());
  EXPECT_TRUE(s.assignments.empty());
}

TEST(LoadDataStatement, EveryClause) {
  // The keywords are in lower case and a ";" closes the text, so both are covered along with the
  // clauses.
  const LoadDataStatement s = Parsed(
      "load data low_priority local infile '/tmp/f.csv' replace into table `db`.t1 character set utf8mb4 "
      "fields terminated by ',' optionally enclosed by '\"' escaped by '' "
      "lines starting by 'x:' terminated by '\\r\\n' ignore 2 lines (a, @b, `c d`, @`e`) "
      "set d = @b * 2, f = concat(a, ',', @b), g = DEFAULT;");
  EXPECT_TRUE(s.local);
  EXPECT_EQ(s.duplicates, LoadDuplicates::kReplace);
  EXPECT_EQ(s.file_name, "/tmp/f.csv");
  EXPECT_EQ(s.database, "db");
  EXPECT_EQ(s.table, "t1");
  EXPECT_EQ(s.format.field_terminator, ",");
  EXPECT_TRUE(s.format.enclosed);
  EXPECT_TRUE(s.format.optionally_enclosed);
  EXPECT_EQ(s.format.enclosure, '"');
  // ESCAPED BY '' turns escaping off; it does not set an escape character.
  EXPECT_FALSE(s.format.escaped);
  EXPECT_EQ(s.format.line_starter, "x:");
  // The C++ literal doubles its backslashes, so the statement holds the four characters \r\n, and
  // the reader must turn them into two bytes.
  EXPECT_EQ(s.format.line_terminator, "\r\n");
  EXPECT_EQ(s.skip_lines, 2u);
  ASSERT_EQ(s.targets.size(), 4u);
  EXPECT_FALSE(s.targets[0].variable);
  EXPECT_EQ(s.targets[0].name, "a");
  EXPECT_TRUE(s.targets[1].variable);
  // The "@" becomes the variable flag and is not kept in the name; backquotes are dropped as well.
  EXPECT_EQ(s.targets[1].name, "b");
  EXPECT_EQ(s.targets[2].name, "c d");
  EXPECT_TRUE(s.targets[3].variable);
  EXPECT_EQ(s.targets[3].name, "e");
  ASSERT_EQ(s.assignments.size(), 3u);
  EXPECT_EQ(s.assignments[0].column, "d");
  EXPECT_EQ(s.assignments[0].expression, "@b * 2");
  // Commas inside parentheses or quotes do not end an assignment. The text is kept as written, and
  // the last one stops before the closing ";".
  EXPECT_EQ(s.assignments[1].expression, "concat(a, ',', @b)");
  EXPECT_EQ(s.assignments[2].expression, "DEFAULT");
}

TEST(LoadDataStatement, DuplicateWordsAndRows) {
  // IGNORE has two meanings by place: before INTO it chooses what happens to duplicates, after the
  // table it gives the number of lines to skip.
  EXPECT_EQ(Parsed("LOAD DATA INFILE 'f' IGNORE INTO TABLE t IGNORE 1 ROWS").duplicates, LoadDuplicates::kIgnore);
  EXPECT_EQ(Parsed("LOAD DATA INFILE 'f' IGNORE INTO TABLE t IGNORE 1 ROWS").skip_lines, 1u);
  // Both sub-clauses of LINES count, in either order.
  const LoadDataStatement s = Parsed("LOAD DATA INFILE 'f' INTO TABLE t LINES TERMINATED BY ';' STARTING BY '>'");
  EXPECT_EQ(s.format.line_terminator, ";");
  EXPECT_EQ(s.format.line_starter, ">");
}

TEST(LoadDataStatement, SyntaxErrorsNameTheirPlace) {
  struct Case {
    std::string text;
    std::string near;
  };
  // The second text is the rest of the statement from the reported offset. In (a b) the error lies
  // at b, where a comma or a parenthesis had to stand.
  const Case cases[] = {
      {"LOAD DATA INFILE 'f' INTO TABLE", ""},
      {"LOAD DATA INFILE f INTO TABLE t", "f INTO TABLE t"},
      {"LOAD DATA INFILE 'f' INTO t", "t"},
      {"LOAD DATA INFILE 'f' INTO TABLE t (a b)", "b)"},
      {"LOAD DATA INFILE 'f' INTO TABLE t FIELDS", ""},
      {"LOAD DATA INFILE 'f' INTO TABLE t FIELDS ENCLOSED BY 'ab'", "'ab'"},
      {"LOAD DATA INFILE 'f' INTO TABLE t IGNORE x LINES", "x LINES"},
      {"LOAD DATA INFILE 'f' INTO TABLE t SET a = (1", ""},
      {"LOAD DATA INFILE 'f' INTO TABLE t SET a =", ""},
      {"LOAD DATA INFILE 'f' INTO TABLE t extra", "extra"},
      {"LOAD DATA INFILE 'f", ""},
  };
  for (const Case& c : cases) {
    LoadDataStatement statement;
    int32_t offset = -1;
    EXPECT_EQ(ParseLoadDataText(c.text, &statement, &offset), kLoadFileStatementSyntaxError) << c.text;
    ASSERT_GE(offset, 0) << c.text;
    // The offset may equal the size, for an error at the very end of the text.
    ASSERT_LE(static_cast<size_t>(offset), c.text.size()) << c.text;
    // An empty expectation checks the range of the offset but not its exact place.
    if (!c.near.empty()) {
      EXPECT_EQ(c.text.substr(static_cast<size_t>(offset)), c.near) << c.text;
    }
  }
}

}  // namespace
}  // namespace trelun
