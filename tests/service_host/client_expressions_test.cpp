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

TEST_F(ClientExpressions, DoComputesAndAnswersOk) {
  Check({
      {"DO 1", "", {}},
      {"DO 1 + 2, SLEEP(0)", "", {}},
      {"DO 'x' + 1", "", {Truncated("x")}},
      {"DO 1 FROM dual", "error 1149", {}},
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
