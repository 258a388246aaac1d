// Expressions as a MySQL client sees them through libmariadb: text read as a
// number in arithmetic, function words used as column names, hexadecimal
// and bit literals stored into number and text columns, the DO statement,
// and local time following the host's zone at each instant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

using Reply = ClientReply;

// One statement: the cells of its rows ("|" between cells, ";" between
// rows, or "error N"), and the SHOW WARNINGS lines that follow it.
struct Case {
  const char* statement;
  const char* answer;
  std::vector<std::string> warnings;
};

class ClientExpressions : public ClientStatements {
 protected:
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.statement);
      const Reply reply = Run(c.statement);
      EXPECT_EQ(Answer(reply), c.answer) << reply.message;
      if (reply.error == 0) {
        EXPECT_EQ(WarningLines(), c.warnings);
      }
    }
  }
};

std::string Truncated(const char* text) {
  return std::string("Warning 1292 Truncated incorrect DOUBLE value: '") + text + "'";
}

TEST_F(ClientExpressions, TextInArithmeticIsItsLeadingNumber) {
  Check({
      {"SELECT '3x' + 1", "4", {Truncated("3x")}},
      {"SELECT 'abc' + 1", "1", {Truncated("abc")}},
      {"SELECT '0x10' + 0", "0", {Truncated("0x10")}},
      {"SELECT ' 12 ' + 0, '1e3' + 0, '.5' + 0, '-7' - 1", "12|1000|0.5|-8", {}},
      {"SELECT '-' + 0", "0", {Truncated("-")}},
      {"SELECT 2 * '1.5kg', 10 - 'x'", "3|10", {Truncated("1.5kg"), Truncated("x")}},
  });
}

// A date or time in arithmetic, aggregates and comparisons with numbers is
// the number it spells (DATETIME + 0 is 20241231235959), never a count of
// days; only an interval moves a date.
TEST_F(ClientExpressions, DatesAndTimesAreTheNumbersTheySpell) {
  for (const char* statement : {"CREATE TABLE dt (d DATE, t DATETIME, f DATETIME(2), m TIME)",
                                "INSERT INTO dt VALUES ('2020-01-01', '2020-01-01 10:00:00', '2020-01-01 10:00:00.25',"
                                " '10:00:00'), ('2020-01-03', '2020-01-02 00:00:01', NULL, '00:00:05')"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  Check({
      {"SELECT CAST('2024-12-31 23:59:59' AS DATETIME) + 0, CAST('2024-12-31' AS DATE) + 0, CAST('23:59:59' AS TIME) + 0",
       "20241231235959|20241231|235959", {}},
      {"SELECT CAST('2024-12-31 23:59:59.5' AS DATETIME(1)) + 0, CAST('2024-12-31 23:59:59' AS DATETIME) - 1",
       "20241231235959.5|20241231235958", {}},
      {"SELECT CAST('2024-12-31' AS DATE) * 2, CAST('2024-12-31' AS DATE) / 2, CAST('2024-12-31' AS DATE) DIV 2,"
       " CAST('2024-12-31' AS DATE) % 7, -CAST('2024-12-31' AS DATE), CAST('2024-12-31 10:00:00' AS DATETIME) | 0",
       "40482462|10120615.5000|10120615|3|-20241231|20241231100000", {}},
      {"SELECT d + 0, t + 0, f + 0, m + 0 FROM dt ORDER BY d LIMIT 1", "20200101|20200101100000|20200101100000.25|100000", {}},
      {"SELECT SUM(d), AVG(d), SUM(t), SUM(m), AVG(m), BIT_OR(d) FROM dt",
       "40400204|20200102.0000|40400203100001|100005|50002.5000|20200103", {}},
      {"SELECT COUNT(*) FROM dt WHERE d = 20200101 OR t > 20200102000000", "2", {}},
      {"SELECT CAST('2024-12-31' AS DATE) = 20241231, CAST('10:00:00' AS TIME) = 100000, NOW() + 0 > 20200101000000",
       "1|1|1", {}},
      {"SELECT CAST('2024-12-31' AS DATE) + INTERVAL 1 DAY", "2025-01-01", {}},
      // Numeric functions read them so too.
      {"SELECT ABS(d), FLOOR(d), POW(d, 1), BIT_COUNT(d), LEFT('abc', CAST('00:00:02' AS TIME)) FROM dt ORDER BY d LIMIT 1",
       "20200101|20200101|20200101|12|ab", {}},
      {"SELECT SQRT(CAST('00:01:00' AS TIME)), DATEDIFF(DATE '2020-03-01', DATE '2020-02-01')", "10|29", {}},
      {"SELECT '2020-01-02' + 1", "2021", {Truncated("2020-01-02")}},
  });
}

// ROUND and TRUNCATE read a date or time as the number it spells, as
// MySQL 5.7 does (never a date rounded to its day); a text unit still
// rounds a date.
TEST_F(ClientExpressions, RoundAndTruncateReadDatesAsNumbers) {
  ASSERT_EQ(Run("CREATE TABLE rd (d DATE, t DATETIME, f DATETIME(2), m TIME)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO rd VALUES ('2024-07-15', '2024-07-15 10:20:30', '2024-07-15 10:20:30.56', '10:20:30')")
                .error,
            0u);
  Check({
      {"SELECT ROUND(d), ROUND(t), ROUND(m), TRUNCATE(d, 0) FROM rd", "20240715|20240715102030|102030|20240715", {}},
      {"SELECT ROUND(d, -2), TRUNCATE(m, -2), ROUND(f), ROUND(f, 1), TRUNCATE(f, 1) FROM rd",
       "20240700|102000|20240715102031|20240715102030.6|20240715102030.5", {}},
      {"SELECT ROUND(DATE '2024-07-15'), ROUND(TIMESTAMP '2024-07-15 10:20:30'), ROUND('2024-07-15')",
       "20240715|20240715102030|2024", {Truncated("2024-07-15")}},
  });
}

// A CASE inside a CASE ends in END END: the last END closes the outer
// CASE, it is no alias.
TEST_F(ClientExpressions, NestedCaseNeedsNoParentheses) {
  Check({
      {"SELECT CASE WHEN 1 THEN CASE WHEN 0 THEN 1 ELSE 2 END ELSE 3 END", "2", {}},
      {"SELECT CASE WHEN CASE WHEN 1 THEN 1 END THEN 5 END, CASE 1 WHEN CASE 2 WHEN 2 THEN 1 END THEN 6 END", "5|6", {}},
      {"SELECT CASE WHEN 0 THEN 2 ELSE CASE WHEN 1 THEN CASE 1 WHEN 1 THEN 3 END END END", "3", {}},
      {"SELECT CASE WHEN 1 THEN 4 END END", "4", {}},
      // A parenthesised operand before NOT BETWEEN.
      {"SELECT (1) NOT BETWEEN 0 AND 2, (1 + 1) NOT BETWEEN 3 AND 4", "0|1", {}},
  });
}

// A text read as a number warns in a SELECT, but in strict mode an UPDATE
// or DELETE fails on it with 1292 and changes nothing, as MySQL 5.7 has it;
// outside strict mode they warn and go on.
TEST_F(ClientExpressions, StrictChangesFailOnATextReadAsANumber) {
  for (const char* statement : {"CREATE TABLE p (id INT PRIMARY KEY, b VARCHAR(10), n INT)",
                                "INSERT INTO p VALUES (1, 'green', 1), (2, '5', 2), (3, '9', 3)"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  const std::string refusal = "Truncated incorrect DOUBLE value: 'green'";
  struct Refused {
    const char* statement;
  };
  for (const Refused& c : {Refused{"UPDATE p SET n = n + 10 WHERE b < 7"}, Refused{"DELETE FROM p WHERE b < 7"},
                           Refused{"UPDATE p SET n = b + 1"}, Refused{"DELETE FROM p WHERE id = 1 AND b = 0"},
                           Refused{"INSERT INTO p SELECT id + 10, b, n FROM p WHERE b < 7"}}) {
    SCOPED_TRACE(c.statement);
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, 1292u);
    EXPECT_NE(reply.message.find(refusal), std::string::npos) << reply.message;
    EXPECT_EQ(Answer(Run("SELECT id, n FROM p ORDER BY id")), "1|1;2|2;3|3");
  }
  // Rows whose texts are numbers change as usual.
  EXPECT_EQ(Run("UPDATE p SET n = n + 10 WHERE id > 1 AND b < 7").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT id, n FROM p ORDER BY id")), "1|1;2|12;3|3");
  Check({{"SELECT id FROM p WHERE b < 7 ORDER BY id", "1;2", {Truncated("green")}}});
  // IGNORE makes it a warning again.
  Check({{"INSERT IGNORE INTO p SELECT id + 10, b, n FROM p WHERE b < 7", "", {Truncated("green")}}});
  EXPECT_EQ(Answer(Run("SELECT id FROM p WHERE id > 10 ORDER BY id")), "11;12");
  ASSERT_EQ(Run("DELETE FROM p WHERE id > 10").error, 0u);
  ASSERT_EQ(Run("SET sql_mode = ''").error, 0u);
  Check({{"DELETE FROM p WHERE b < 7", "", {Truncated("green")}}});
  EXPECT_EQ(Answer(Run("SELECT id FROM p ORDER BY id")), "3");
}

TEST_F(ClientExpressions, FunctionWordsAreColumnNamesUnlessCalled) {
  ASSERT_EQ(Run("CREATE TABLE words (id INT PRIMARY KEY, day INT, month INT, year INT, hour INT, week INT, "
                "status INT, level INT)")
                .error,
            0u);
  ASSERT_EQ(Run("INSERT INTO words VALUES (1, 15, 6, 2024, 9, 24, 2, 3)").error, 0u);
  Check({
      {"SELECT day, month, year, hour, week, status, level FROM words", "15|6|2024|9|24|2|3", {}},
      {"SELECT day + 1, DAY('2024-03-05') FROM words WHERE month = 6 AND year > 2000", "16|5", {}},
      {"SELECT w.day FROM words w ORDER BY day", "15", {}},
  });
}

// A call of a name that is no built-in function is a call of a stored
// function, and none of that name exists: 1305 naming it in its database,
// wherever the call stands (a condition as much as a select list), and the
// statement changes nothing.
TEST_F(ClientExpressions, CallsOfUnknownFunctionsNameTheFunctionThatDoesNotExist) {
  ASSERT_EQ(Run("CREATE TABLE calls (a INT, b INT)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO calls VALUES (1, 10), (2, 20)").error, 0u);
  for (const char* statement : {
           "SELECT no_such_function(1)",
           "SELECT 1 + shop.no_such_function(2)",
           "SELECT a FROM calls WHERE no_such_function(a) = 1",
           "SELECT a FROM calls WHERE a = 1 AND no_such_function(a)",
           "SELECT a FROM calls WHERE shop.no_such_function(a) > 0",
           "SELECT a FROM calls WHERE a IN (SELECT no_such_function(b) FROM calls)",
           "SELECT a FROM calls GROUP BY a HAVING no_such_function(a) > 0",
           "SELECT a FROM calls ORDER BY no_such_function(a)",
           "SELECT a FROM calls GROUP BY no_such_function(a)",
           "SELECT x.a FROM calls x JOIN calls y ON no_such_function(x.a) = y.a",
           "SELECT x.a FROM calls x LEFT JOIN calls y ON x.a = y.a AND no_such_function(y.b)",
           "UPDATE calls SET b = no_such_function(b)",
           "UPDATE calls SET b = 0 WHERE no_such_function(a) = 1",
           "DELETE FROM calls WHERE no_such_function(a) = 1",
           "INSERT INTO calls VALUES (no_such_function(3), 30)",
           "INSERT INTO calls SELECT a, b FROM calls WHERE no_such_function(a)",
       }) {
    SCOPED_TRACE(statement);
    const Reply reply = Run(statement);
    EXPECT_EQ(reply.error, 1305u) << reply.message;
    EXPECT_NE(reply.message.find("FUNCTION shop.no_such_function does not exist"), std::string::npos) << reply.message;
  }
  Check({
      {"SELECT a, b FROM calls ORDER BY a", "1|10;2|20", {}},
      // Words before "(" that are no calls stay what they are.
      {"SELECT a FROM calls WHERE a IN (1) AND EXISTS (SELECT 1) AND NOT (a = 2) AND (a, b) = (1, 10)", "1", {}},
      {"SELECT a FROM calls WHERE a = ANY (SELECT 1) OR a = SOME (SELECT 2) ORDER BY a", "1;2", {}},
  });
}

TEST_F(ClientExpressions, HexadecimalAndBitLiteralsAreNumbersInNumberColumns) {
  ASSERT_EQ(Run("CREATE TABLE literal (id INT PRIMARY KEY, n INT, b BIGINT, d DOUBLE, t VARCHAR(8))").error, 0u);
  Check({
      {"INSERT INTO literal VALUES (1, X'41', X'41', X'41', X'41')", "", {}},
      {"INSERT INTO literal VALUES (2, 0x41, 0x41, 0x41, 0x41)", "", {}},
      {"INSERT INTO literal VALUES (3, b'101', b'101', b'101', 'x')", "", {}},
      {"SELECT n, b, d, t FROM literal ORDER BY id", "65|65|65|A;65|65|65|A;5|5|5|x", {}},
      {"SELECT X'41' + 0, 0x41 + 0, b'101' + 0, CONCAT(X'41', 0x42)", "65|65|5|AB", {}},
  });
}

TEST_F(ClientExpressions, IntegerOverflowIsMySqlsOutOfRangeError) {
  Check({
      {"SELECT CAST(9223372036854775807 AS SIGNED) + 1", "error 1690", {}},
      {"SELECT CAST(-9223372036854775807 AS SIGNED) - 2", "error 1690", {}},
      {"SELECT CAST(4294967296 AS SIGNED) * CAST(4294967296 AS SIGNED)", "error 1690", {}},
  });
}

// CASE, IF, IFNULL and COALESCE run only the branch they take: an error or
// a sub-query of a branch passed over never happens (in the select list, in
// WHERE, under an aggregate, over columns), while the result's type still
// comes from every branch (2.55 makes each row a DECIMAL of two digits).
TEST_F(ClientExpressions, ChoicesRunOnlyTheBranchTheyTake) {
  ASSERT_EQ(Run("CREATE TABLE many (a INT)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO many VALUES (1), (2)").error, 0u);
  Check({
      {"SELECT CASE WHEN 1 THEN 1 ELSE POW(10, 1000) END, IF(1, 2, POW(10, 1000)), IFNULL(3, POW(10, 1000)),"
       " COALESCE(4, POW(10, 1000))", "1|2|3|4", {}},
      {"SELECT COALESCE(1, (SELECT a FROM many)), CASE WHEN 1 THEN 2 ELSE (SELECT a FROM many) END", "1|2", {}},
      {"SELECT COALESCE(NULL, (SELECT a FROM many))", "error 1242", {}},
      {"SELECT IF(0, 1, POW(10, 1000))", "error 1690", {}},
      {"SELECT a, CASE WHEN a > 0 THEN 1 ELSE POW(10, 1000) END, CASE WHEN a > 0 THEN 1 ELSE a * 2.55 END"
       " FROM many ORDER BY a", "1|1|1.00;2|1|1.00", {}},
      {"SELECT SUM(CASE a WHEN 1 THEN 10 WHEN 2 THEN 20 ELSE POW(10, 1000) END) FROM many", "30", {}},
      {"SELECT COUNT(*) FROM many WHERE IF(a > 0, 1, POW(10, 1000))", "2", {}},
      {"SELECT CASE WHEN 1 THEN 1 ELSE 2.5 END, COALESCE(NULL, 2, 3.5)", "1.0|2.0", {}},
      {"SELECT IF(1, 'x', 1 / 0), CASE WHEN 0 THEN 1 / 0 ELSE 'y' END", "x|y", {}},
  });
}

// An integer literal is BIGINT up to 2^63 - 1 and BIGINT UNSIGNED up to
// 2^64 - 1, as MySQL types it; only a longer one is a DECIMAL. So its
// arithmetic is integer arithmetic (out of range is 1690) and it compares
// exactly with BIGINT UNSIGNED columns.
TEST_F(ClientExpressions, IntegersUpTo2To64AreBigints) {
  ASSERT_EQ(Run("CREATE TABLE big (x BIGINT UNSIGNED)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO big VALUES (18446744073709551615), (9223372036854775808), (5)").error, 0u);
  Check({
      {"SELECT 18446744073709551615 + 0, 18446744073709551615 - 1, 18446744073709551615 DIV 2,"
       " 18446744073709551615 * 1.0", "18446744073709551615|18446744073709551614|9223372036854775807|"
       "18446744073709551615.0", {}},
      {"SELECT 18446744073709551615 + 1", "error 1690", {}},
      {"SELECT 9223372036854775807 + 1", "error 1690", {}},
      {"SELECT 1 - 18446744073709551615", "error 1690", {}},
      {"SELECT CAST(5 AS UNSIGNED) - 6", "error 1690", {}},
      {"SELECT -18446744073709551615, -9223372036854775808, -9223372036854775809, -0x01",
       "-18446744073709551615|-9223372036854775808|-9223372036854775809|-1", {}},
      {"SELECT ABS(18446744073709551615), 18446744073709551615 = -1, 18446744073709551615 > 1e19,"
       " 18446744073709551616 + 0", "18446744073709551615|0|1|18446744073709551616", {}},
      {"SELECT x FROM big WHERE x = 18446744073709551615", "18446744073709551615", {}},
      {"SELECT x FROM big WHERE x > 9223372036854775807 ORDER BY x", "9223372036854775808;18446744073709551615", {}},
      {"SELECT x FROM big WHERE x IN (18446744073709551615, 5) ORDER BY x", "5;18446744073709551615", {}},
      {"SELECT ABS(-2147483648), MOD(-7, 2)", "2147483648|-1", {}},
  });
  // CREATE TABLE ... AS SELECT makes BIGINT UNSIGNED columns of them, which
  // keep the values (a signed column held -1).
  ASSERT_EQ(Run("CREATE TABLE made AS SELECT 18446744073709551615 a, 18446744073709551615 - 1 b, 9223372036854775807 c")
                .error,
            0u);
  Check({{"SELECT a, b, c FROM made", "18446744073709551615|18446744073709551614|9223372036854775807", {}}});
  const std::string shown = Answer(Run("SHOW CREATE TABLE made"));
  EXPECT_NE(shown.find("`a` bigint(20) unsigned"), std::string::npos) << shown;
  EXPECT_NE(shown.find("`b` bigint(20) unsigned"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("`c` bigint(20) unsigned"), std::string::npos) << shown;
}

// UPDATE IGNORE and DELETE IGNORE in strict mode: the errors of the row
// changes become warnings, as MySQL 5.7 has them. A row whose new key
// another row holds is left as it was (the rows change in order, so
// id = id + 1 over 1, 2, 3 moves only the last), a value that does not fit
// is clipped or cut, NULL into NOT NULL is the type's default, and a text
// read as a number in WHERE only warns.
TEST_F(ClientExpressions, UpdateAndDeleteIgnoreTurnRowErrorsIntoWarnings) {
  for (const char* statement : {"SET sql_mode = 'STRICT_ALL_TABLES'",
                                "CREATE TABLE ui (id INT PRIMARY KEY, v TINYINT NOT NULL, s VARCHAR(3), u INT,"
                                " UNIQUE KEY uu (u))",
                                "INSERT INTO ui VALUES (1, 1, 'a', 10), (2, 2, 'b', 20), (3, 3, 'c', 30)"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  EXPECT_EQ(Run("UPDATE ui SET v = 1000 WHERE id = 3").error, 1264u);
  EXPECT_EQ(Run("UPDATE ui SET id = 2 WHERE id = 1").error, 1062u);
  const std::string duplicate = "Warning 1062 Duplicate entry ";
  Check({
      {"UPDATE IGNORE ui SET id = 2 WHERE id = 1", "", {duplicate + "'2' for key 'PRIMARY'"}},
      {"UPDATE IGNORE ui SET v = 1000 WHERE id = 3", "", {"Warning 1264 Out of range value for column 'v' at row 1"}},
      {"UPDATE IGNORE ui SET s = 'abcdef' WHERE id = 2", "", {"Warning 1265 Data truncated for column 's' at row 1"}},
      {"UPDATE IGNORE ui SET v = NULL WHERE id = 1", "", {"Warning 1048 Column 'v' cannot be null"}},
      {"SELECT id, v, s, LENGTH(s), s = 'abc' FROM ui ORDER BY id", "1|0|a|1|0;2|2|abc|3|1;3|127|c|1|0", {}},
      {"UPDATE IGNORE ui SET id = id + 1", "", {duplicate + "'2' for key 'PRIMARY'", duplicate + "'3' for key 'PRIMARY'"}},
      {"SELECT id FROM ui ORDER BY id", "1;2;4", {}},
      {"UPDATE IGNORE ui SET u = 20", "", {duplicate + "'20' for key 'uu'", duplicate + "'20' for key 'uu'"}},
      {"SELECT id, u FROM ui ORDER BY id", "1|10;2|20;4|30", {}},
      {"DELETE IGNORE FROM ui WHERE s < 7", "", {Truncated("a"), Truncated("abc"), Truncated("c")}},
      {"SELECT COUNT(*) FROM ui", "0", {}},
  });
}

// Found by comparing random expressions with the reference: an interval
// of NULL ending a select item was read as the item's alias; HEX of a
// DOUBLE or DECIMAL beyond 64 bits sets every bit; a bit operator reads a
// DOUBLE beyond BIGINT as BIGINT's end; ROUND read a number text as a date
// unit; GREATEST of a number and a date gave the date's day count.
TEST_F(ClientExpressions, FoundByRandomExpressions) {
  Check({
      {"SELECT DATE '2024-02-29' - INTERVAL NULL QUARTER, TIMESTAMP '2020-03-01 10:00:00' + INTERVAL NULL HOUR",
       "NULL|NULL", {}},
      {"SELECT DATE '2024-02-29' + INTERVAL NULL DAY AS n", "NULL", {}},
      {"SELECT HEX(-1.8446744073709552e19), HEX(1e30), HEX(1e19), HEX(12345678901234567890123.5), HEX(-2.5)",
       "FFFFFFFFFFFFFFFF|FFFFFFFFFFFFFFFF|8AC7230489E80000|FFFFFFFFFFFFFFFF|FFFFFFFFFFFFFFFD", {}},
      {"SELECT 9223372036854775807 & 1.7e21, 2.5e0 & 7", "9223372036854775807|3", {}},
      // ROUND's places given as a number text are places, not a date unit.
      {"SELECT IF(ROUND('12', ' 7 '), 'abc', CAST('12:00:01' AS TIME)), ROUND('12.345', '2')", "abc|12.34", {}},
      // GREATEST and LEAST of numbers and a date compare the number it
      // spells (never a count of days).
      {"SELECT GREATEST(-1, CAST('2024-02-29' AS DATE)), LEAST(99999999, DATE '2024-02-29')", "20240229|20240229", {}},
  });
}

// More found by the random comparison, each as MySQL 5.7 answers it.
TEST_F(ClientExpressions, BetweenNestsToTheRightAndComparesAsOneType) {
  Check({
      // The upper bound is a predicate: 0 BETWEEN 0 AND (3 BETWEEN 4 AND 5).
      {"SELECT 0 BETWEEN 0 AND 3 BETWEEN 4 AND 5, 0 BETWEEN 0 AND 3 NOT BETWEEN 4 AND 5", "1|1", {}},
      {"SELECT 2 BETWEEN 1 AND 3 LIKE '1', 1 BETWEEN (0 BETWEEN 0 AND 1) AND 2", "0|1", {}},
      {"SELECT 1 FROM DUAL WHERE 0 BETWEEN 0 AND 3 BETWEEN 4 AND 5", "1", {}},
      {"SELECT 1 BETWEEN 2 AND 3 = 0, 1 BETWEEN 2 AND 3 IS NULL", "1|0", {}},
      // The lower bound ends at its AND.
      {"SELECT 1 BETWEEN 0 = 1 AND 3", "error 1064", {}},
      {"SELECT (1 BETWEEN 2)", "error 1064", {}},
      // Text beside a number: all three compare as numbers.
      {"SELECT 'b' BETWEEN 'a' AND 'c', '3' BETWEEN 2 AND '10'", "1|1", {}},
      {"SELECT 'Zz' BETWEEN ' 7 ' AND 1", "0", {Truncated("Zz")}},
      // Text that is no date is the zero date beside a date.
      {"SELECT 'abc' < DATE '2020-01-01', 'abc' = DATE '2020-01-01', '' < TIMESTAMP '2021-06-15 12:30:00'", "1|0|1",
       {}},
  });
}

TEST_F(ClientExpressions, ChoicesFieldBitsAndReplaceAsMysql) {
  Check({
      // A BIGINT UNSIGNED chosen into a text result keeps its digits.
      {"SELECT IF(1, 18446744073709551615, 'a'), CASE WHEN 0 THEN 'x' ELSE 18446744073709551615 END",
       "18446744073709551615|18446744073709551615", {}},
      {"SELECT COALESCE(NULL, 18446744073709551615, 'a')", "18446744073709551615", {}},
      // FIELD compares as numbers once one argument is a number.
      {"SELECT FIELD(' a ', 1, 'abc'), FIELD('b', 'a', 'b'), FIELD(NULL, 1, NULL)", "2|2|0",
       {Truncated(" a "), Truncated("abc")}},
      // The bit operators read text as the integer it begins with,
      // saturating beyond 64 bits.
      {"SELECT '99999999999999999999' | 0, '-9223372036854775809' | 0, ~'99999999999999999999'",
       "18446744073709551615|9223372036854775808|0", {}},
      {"SELECT '1e30' | 0", "1", {"Warning 1292 Truncated incorrect INTEGER value: '1e30'"}},
      // An empty search text leaves the text, whatever the replacement.
      {"SELECT REPLACE('x,y,z', '', NULL), REPLACE('abc', 'b', NULL)", "x,y,z|NULL", {}},
      // 0 is the zero date; a DECIMAL rounded to zero is +0 as a DOUBLE.
      {"SELECT CAST(0 AS DATE), CAST(1 = 2 AS DATE), CAST(1 AS DATE)", "0000-00-00|0000-00-00|NULL", {}},
      {"SELECT POW(CAST(-0.0015 AS DECIMAL(5,0)), 1), ROUND(-0.4) * 1e0", "0|0", {}},
      // Texts beside a date compare and show as dates.
      {"SELECT LEAST('abc', DATE '2020-01-31'), LEAST('2019-1-1', DATE '2020-01-31'), "
       "GREATEST('2021-3-4', DATE '2020-01-31'), LEAST('2019-1-1', TIMESTAMP '2020-01-31 10:00:00')",
       "0000-00-00|2019-01-01|2021-03-04|2019-01-01 00:00:00", {}},
  });
}

// A grouped item's choice runs only the branch it takes once the group is
// complete: a sub-query of two rows in a branch passed over never runs,
// while aggregates in every branch still count each row.
TEST_F(ClientExpressions, ChoicesInGroupedItemsRunOnlyTheBranchTheyTake) {
  for (const char* statement : {"CREATE TABLE g (a INT, b INT)", "INSERT INTO g VALUES (1, 1), (2, 1), (3, 2)"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  Check({
      {"SELECT b, CASE WHEN 1 THEN COUNT(*) ELSE (SELECT a FROM g) END FROM g GROUP BY b ORDER BY b", "1|2;2|1", {}},
      {"SELECT b, IF(1, SUM(a), (SELECT a FROM g)), COALESCE(MAX(a), (SELECT a FROM g)) FROM g GROUP BY b ORDER BY b",
       "1|3|2;2|3|3", {}},
      {"SELECT b, IF(b = 2, (SELECT MAX(a) FROM g), COUNT(*)), "
       "CASE b WHEN 1 THEN 'one' ELSE (SELECT COUNT(*) FROM g g2 WHERE g2.b = g.b) END FROM g GROUP BY b ORDER BY b",
       "1|2|one;2|3|1", {}},
      {"SELECT b, CASE WHEN COUNT(*) > 1 THEN SUM(a) ELSE (SELECT 7) END, (SELECT 5) + COUNT(*) FROM g GROUP BY b "
       "ORDER BY b",
       "1|3|7;2|7|6", {}},
      {"SELECT COUNT(*), IF(COUNT(*) > 5, (SELECT a FROM g), 'few') FROM g", "3|few", {}},
      // A sub-query the item does come to still answers 1242 for two rows.
      {"SELECT b, IF(COUNT(*) > 1, (SELECT a FROM g), 0) FROM g GROUP BY b", "error 1242", {}},
  });
}

// Arithmetic on an UNSIGNED column is unsigned, as in MySQL: going below 0
// is out of range (1690), never a negative number, whatever the column's
// width and value.
TEST_F(ClientExpressions, UnsignedColumnsComputeUnsigned) {
  for (const char* statement : {"CREATE TABLE u (id INT PRIMARY KEY, a BIGINT UNSIGNED, b INT UNSIGNED, c TINYINT UNSIGNED)",
                                "INSERT INTO u VALUES (1, 0, 0, 0), (2, 5, 7, 200)"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  Check({
      {"SELECT a - 1 FROM u WHERE id = 1", "error 1690", {}},
      {"SELECT b - 1 FROM u WHERE id = 1", "error 1690", {}},
      {"SELECT c - 1 FROM u WHERE id = 1", "error 1690", {}},
      {"SELECT b - 10 FROM u WHERE id = 2", "error 1690", {}},
      {"SELECT a - b FROM u WHERE id = 2", "error 1690", {}},
      {"SELECT a + 1, b - 7, c * 2, -b, b - 3, a / 2, CAST(b AS SIGNED) - 10 FROM u WHERE id = 2",
       "6|0|400|-7|4|2.5000|-3", {}},
      {"SELECT b, b = 7, b < -1, b | 1, SUM(b) FROM u WHERE id = 2", "7|1|0|7|7", {}},
  });
  ASSERT_EQ(Run("UPDATE u SET c = c - 1 WHERE c > 0").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT id, c FROM u ORDER BY id")), "1|0;2|199");
  EXPECT_EQ(Run("UPDATE u SET b = b - 1").error, 1690u);
  EXPECT_EQ(Answer(Run("SELECT id, b FROM u ORDER BY id")), "1|0;2|7");
}

// Division by zero is NULL with warning 1365; a changing statement in
// strict mode with ERROR_FOR_DIVISION_BY_ZERO fails with 1365 and writes
// nothing, IGNORE makes it a warning again, and a DELETE's condition warns.
TEST_F(ClientExpressions, DivisionByZeroFailsStrictWritesUnderItsMode) {
  const std::vector<std::string> warning = {"Warning 1365 Division by 0"};
  Check({{"SELECT 5 DIV 0", "NULL", warning}, {"SELECT 5 MOD 0", "NULL", warning}, {"SELECT 5.0 / 0", "NULL", warning}});
  for (const char* statement : {"CREATE TABLE dz (id INT PRIMARY KEY, a INT)", "INSERT INTO dz VALUES (1, 4)",
                                "SET sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO'"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  for (const char* statement : {"INSERT INTO dz VALUES (2, 1 / 0)", "UPDATE dz SET a = a DIV 0",
                                "INSERT INTO dz SELECT id + 1, a MOD 0 FROM dz", "REPLACE INTO dz VALUES (1, 7 DIV 0)"}) {
    SCOPED_TRACE(statement);
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 1365u) << reply.message;
    EXPECT_EQ(Answer(Run("SELECT id, a FROM dz ORDER BY id")), "1|4");
  }
  Check({{"SELECT a / 0 FROM dz", "NULL", warning}, {"DELETE FROM dz WHERE a DIV 0 IS NOT NULL", "", warning}});
  // The statements that only warn; a constant division may warn twice (as
  // it is folded and as the row is made), so only the kind is checked.
  const auto onlyWarns = [&](const char* statement) {
    SCOPED_TRACE(statement);
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << reply.message;
    const std::vector<std::string> lines = WarningLines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line, warning[0]);
  };
  onlyWarns("INSERT IGNORE INTO dz VALUES (2, 1 / 0)");
  onlyWarns("UPDATE IGNORE dz SET a = a / 0 WHERE id = 1");
  EXPECT_EQ(Answer(Run("SELECT id, a FROM dz ORDER BY id")), "1|NULL;2|NULL");
  // Strict alone, or the mode alone, only warns.
  ASSERT_EQ(Run("SET sql_mode = 'STRICT_ALL_TABLES'").error, 0u);
  onlyWarns("INSERT INTO dz VALUES (3, 1 / 0)");
  ASSERT_EQ(Run("SET sql_mode = 'ERROR_FOR_DIVISION_BY_ZERO'").error, 0u);
  onlyWarns("INSERT INTO dz VALUES (4, 1 / 0)");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM dz WHERE a IS NULL")), "4");
}

TEST_F(ClientExpressions, DoComputesAndAnswersOk) {
  Check({
      {"DO 1", "", {}},
      {"DO 1 + 2, SLEEP(0)", "", {}},
      {"DO 'x' + 1", "", {Truncated("x")}},
      {"DO 1 FROM dual", "error 1064", {}},
  });
}

// NOW and its synonyms give the statement's start instant however long the
// statement runs; SYSDATE reads the clock, which the sleeps between its
// calls move on by at least their length.
TEST_F(ClientExpressions, NowIsTheStatementsInstantAndSysdateTheClocks) {
  ASSERT_EQ(Run("CREATE TABLE instants (id INT PRIMARY KEY)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO instants VALUES (1), (2), (3)").error, 0u);
  Check({
      {"SELECT a = b, a = c, a = d, TIMESTAMPDIFF(MICROSECOND, e, f) >= 1100000 FROM "
       "(SELECT NOW(6) a, SLEEP(1.1) s1, CURRENT_TIMESTAMP(6) b, LOCALTIME(6) c, UTC_TIMESTAMP(6) + INTERVAL "
       "TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW()) SECOND d, SYSDATE(6) e, SLEEP(1.1) s2, SYSDATE(6) f) x",
       "1|1|1|1", {}},
      {"SELECT COUNT(DISTINCT n), COUNT(DISTINCT s), COUNT(DISTINCT d), COUNT(DISTINCT t) FROM "
       "(SELECT id, SLEEP(0.2) z, NOW(6) n, SYSDATE(6) s, CURDATE() d, CURTIME() t FROM instants) x",
       "1|3|1|1", {}},
      {"SELECT LENGTH(NOW(3)), LENGTH(NOW()), LENGTH(UTC_TIMESTAMP(6))", "23|19|26", {}},
  });
}

// A DATETIME(3) column moved by a function or the INTERVAL operator shows
// its three digits, or six when the move leaves a finer fraction.
TEST_F(ClientExpressions, MovedDatetimeColumnsShowTheirDigits) {
  ASSERT_EQ(Run("CREATE TABLE stamps (id INT PRIMARY KEY, dt DATETIME(3))").error, 0u);
  ASSERT_EQ(Run("INSERT INTO stamps VALUES (1, '2024-01-15 10:30:00.125'), (2, '2021-01-01 00:00:00')").error, 0u);
  Check({
      {"SELECT dt + INTERVAL 1 DAY, dt - INTERVAL 1 SECOND FROM stamps ORDER BY id",
       "2024-01-16 10:30:00.125|2024-01-15 10:29:59.125;2021-01-02 00:00:00.000|2020-12-31 23:59:59.000", {}},
      {"SELECT DATE_ADD(dt, INTERVAL 3 DAY), ADDTIME(dt, '01:00:00'), CONVERT_TZ(dt, '+00:00', '+05:30') "
       "FROM stamps WHERE id = 1",
       "2024-01-18 10:30:00.125|2024-01-15 11:30:00.125|2024-01-15 16:00:00.125", {}},
      {"SELECT dt + INTERVAL 1 MICROSECOND, DATE_ADD(dt, INTERVAL '0.5' SECOND) FROM stamps WHERE id = 2",
       "2021-01-01 00:00:00.000001|2021-01-01 00:00:00.500000", {}},
      {"SELECT DATE_ADD(dt, INTERVAL 1.5 SECOND), dt + INTERVAL 1.25 SECOND FROM stamps WHERE id = 2",
       "2021-01-01 00:00:01.500|2021-01-01 00:00:01.250", {}},
  });
}

// Local time follows the host's zone at every instant: the services run
// under the zone the test process gives them.
class ClientLocalTime : public ClientExpressions {
 protected:
  // Each test starts the services in a time zone of its own.
  bool SharesInstance() const override { return false; }
  void StartIn(const char* zone) {
    ASSERT_EQ(setenv("TZ", zone, 1), 0);
    tzset();
    ClientExpressions::SetUp();
  }
  void SetUp() override {}
  void TearDown() override {
    ClientExpressions::TearDown();
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(ClientLocalTime, DaylightSavingChangeInBerlin) {
  StartIn("Europe/Berlin");
  if (HasFatalFailure()) return;
  // 2024-03-31 01:00 UTC: clocks move from 02:00 to 03:00 local.
  Check({
      {"SELECT FROM_UNIXTIME(1711846799), FROM_UNIXTIME(1711846800)", "2024-03-31 01:59:59|2024-03-31 03:00:00", {}},
      {"SELECT UNIX_TIMESTAMP('2024-03-31 01:59:59'), UNIX_TIMESTAMP('2024-03-31 03:00:00')",
       "1711846799|1711846800", {}},
      {"SELECT FROM_UNIXTIME(1719792000), UNIX_TIMESTAMP('2024-07-01 02:00:00')", "2024-07-01 02:00:00|1719792000", {}},
      {"SELECT CONVERT_TZ('2024-07-01 12:00:00', 'SYSTEM', '+00:00'), "
       "CONVERT_TZ('2024-01-01 12:00:00', '+00:00', 'SYSTEM')",
       "2024-07-01 10:00:00|2024-01-01 13:00:00", {}},
      {"SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW()) IN (3600, 7200)", "1", {}},
  });
}

TEST_F(ClientLocalTime, HalfHourZoneInKolkata) {
  StartIn("Asia/Kolkata");
  if (HasFatalFailure()) return;
  Check({
      {"SELECT FROM_UNIXTIME(0), UNIX_TIMESTAMP('1970-01-01 05:30:00')", "1970-01-01 05:30:00|0", {}},
      {"SELECT CONVERT_TZ('2024-01-01 00:00:00', 'SYSTEM', '+00:00')", "2023-12-31 18:30:00", {}},
      {"SELECT TIMESTAMPDIFF(MINUTE, UTC_TIMESTAMP(), NOW())", "330", {}},
  });
}

}  // namespace
}  // namespace trelun::e2e
