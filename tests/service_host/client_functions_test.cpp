// Expressions and functions a stock MySQL client sends, through libmariadb
// against the running services: INTERVAL arithmetic in WHERE, row
// constructors, REGEXP, the variance aggregates and the bit aggregates,
// digests, Base64, and the small functions drivers and tools call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

// One statement: the cells of its rows ("|" between cells, ";" between
// rows), or "error N" with the client's error number.
struct Case {
  const char* statement;
  const char* answer;
};

class ClientFunctions : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    // Stamps relative to now, so that the INTERVAL conditions have rows on
    // both sides whatever the day.
    for (const char* statement :
         {"CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(10), b INT, c DATETIME)",
          "INSERT INTO t VALUES (1, 'xx', 2, NOW()), (2, 'yy', 3, NOW() - INTERVAL 3 DAY), "
          "(3, 'Zz', NULL, NULL), (4, 'xy', 3, NOW() - INTERVAL 30 DAY)"}) {
      const ClientReply reply = Run(statement);
      ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    }
  }

  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.statement);
      const ClientReply reply = Run(c.statement);
      EXPECT_EQ(Answer(reply), c.answer) << reply.message;
    }
  }
};

TEST_F(ClientFunctions, IntervalArithmeticStandsInConditions) {
  Check({
      {"SELECT id FROM t WHERE c > NOW() - INTERVAL 1 DAY", "1"},
      {"SELECT id FROM t WHERE c >= DATE_SUB(NOW(), INTERVAL 7 DAY) ORDER BY id", "1;2"},
      {"SELECT id FROM t WHERE c BETWEEN NOW() - INTERVAL 7 DAY AND NOW() - INTERVAL 1 DAY", "2"},
      {"SELECT id FROM t WHERE c + INTERVAL 10 DAY < NOW() ORDER BY id", "4"},
      {"SELECT id FROM t WHERE b = 2 OR c < NOW() - INTERVAL 7 DAY ORDER BY id", "1;4"},
      {"SELECT id FROM t WHERE c > NOW() - INTERVAL 7 DAY AND b = 3", "2"},
      {"SELECT id FROM t WHERE NOT (c > NOW() - INTERVAL 1 DAY) ORDER BY id", "2;4"},
      {"SELECT id FROM t WHERE c <= CURRENT_TIMESTAMP AND c > CURRENT_DATE - INTERVAL 5 DAY ORDER BY id", "1;2"},
      {"SELECT id FROM t WHERE CASE WHEN b > 2 THEN 1 ELSE 0 END = 1 ORDER BY id", "2;4"},
      {"SELECT COUNT(*) FROM t WHERE c > DATE '2000-01-01'", "3"},
  });
  // A word MySQL calls only with "(" names the column in a condition.
  ASSERT_EQ(Run("CREATE TABLE w (id INT PRIMARY KEY, user VARCHAR(10), status INT)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO w VALUES (1, 'a', 5), (2, 'b', 6)").error, 0u);
  Check({
      {"SELECT id FROM w WHERE user = 'b'", "2"},
      {"SELECT id FROM w WHERE status = 5 OR user = 'b' ORDER BY id", "1;2"},
  });
}

TEST_F(ClientFunctions, RowConstructorsCompareAsMySqlDoes) {
  Check({
      {"SELECT id, a, b FROM t WHERE (id, a) = (1, 'xx')", "1|xx|2"},
      {"SELECT id FROM t WHERE (id, a) = (1, 'xx')", "1"},
      {"SELECT id FROM t WHERE (a, id) = ('XX', 1)", "1"},
      // (3, NULL) <> (1, 2) is true: 3 <> 1 decides, whatever NULL is.
      {"SELECT id FROM t WHERE (id, b) <> (1, 2) ORDER BY id", "2;3;4"},
      {"SELECT id FROM t WHERE id = 3 AND (id, b) <> (3, 2)", ""},  // (3, NULL) <> (3, 2) is unknown
      {"SELECT id FROM t WHERE (b, id) > (2, 1) ORDER BY id", "2;4"},
      {"SELECT id FROM t WHERE (b, id) >= (3, 4)", "4"},
      {"SELECT id FROM t WHERE (b, id) < (3, 4) ORDER BY id", "1;2"},
      {"SELECT id FROM t WHERE (b, id) <= (3, 2) ORDER BY id", "1;2"},
      {"SELECT id FROM t WHERE (id, b) <=> (3, NULL)", "3"},
      {"SELECT (1, NULL) = (1, 2), (1, NULL) = (2, 2), (1, NULL) < (2, 2), (1, NULL) < (1, 2)", "NULL|0|1|NULL"},
      {"SELECT id FROM t WHERE (id, a) IN ((1, 'xx'), (2, 'yy')) ORDER BY id", "1;2"},
      // ROW(...) is the row in parentheses.
      {"SELECT id FROM t WHERE ROW(id, a) IN (ROW(1, 'xx'), (2, 'yy')) ORDER BY id", "1;2"},
      {"SELECT id FROM t WHERE ROW(b, id) NOT IN ((2, 1), (3, 2)) ORDER BY id", "3;4"},
      {"SELECT ROW(1, 2) = ROW(1, 2), ROW(1, NULL) NOT IN ((2, 2)), ROW(1, NULL) NOT IN ((1, 2))", "1|1|NULL"},
      // A row sub-query: its one row, NULLs without one, 1242 for two.
      {"SELECT id FROM t WHERE (id, a) = (SELECT id, a FROM t WHERE b = 2)", "1"},
      {"SELECT id FROM t WHERE (b, id) IN (SELECT b, id FROM t WHERE b = 3) ORDER BY id", "2;4"},
      {"SELECT (1, 2) = (SELECT 1, 2), (1, 2) = (SELECT 1, 2 FROM t WHERE id = 0), (1, 3) <> (SELECT 1, 2)",
       "1|NULL|1"},
      {"SELECT id FROM t WHERE (b, id) = (SELECT b, id FROM t WHERE b = 3)", "error 1242"},
      // Rows of other widths, and a row where one value belongs.
      {"SELECT id FROM t WHERE (id, a) = (1)", "error 1241"},
      {"SELECT id FROM t WHERE (id, a) IN ((1, 'xx', 2))", "error 1241"},
      {"SELECT id FROM t WHERE (id, a) IN (SELECT id FROM t)", "error 1241"},
      {"SELECT id FROM t WHERE id IN (SELECT id, a FROM t)", "error 1241"},
      {"SELECT (1, 2)", "error 1241"},
      {"SELECT ROW(1)", "error 1064"},
  });
  // The message names the width the left side has.
  EXPECT_NE(Run("SELECT (1, 2, 3) IN ((1, 2))").message.find("Operand should contain 3 column(s)"), std::string::npos);
  EXPECT_NE(Run("SELECT 1 = (1, 2)").message.find("Operand should contain 1 column(s)"), std::string::npos);
}

// Keyset pagination: the next page starts after the last row of the one
// before, by the order's columns.
TEST_F(ClientFunctions, KeysetPagination) {
  std::string after_a = "''";
  std::string after_id = "0";
  std::vector<std::string> pages;
  for (int page = 0; page < 4; ++page) {
    const ClientReply reply =
        Run("SELECT a, id FROM t WHERE (a, id) > (" + after_a + ", " + after_id + ") ORDER BY a, id LIMIT 2");
    ASSERT_EQ(reply.error, 0u) << reply.message;
    if (reply.rows.empty()) break;
    for (const auto& row : reply.rows) pages.push_back(row[0] + "/" + row[1]);
    after_a = "'" + reply.rows.back()[0] + "'";
    after_id = reply.rows.back()[1];
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"xx/1", "xy/4", "yy/2", "Zz/3"}));
}

TEST_F(ClientFunctions, RegexpMatchesBytesIgnoringCaseUnlessBinary) {
  Check({
      {"SELECT id FROM t WHERE a REGEXP '^x' ORDER BY id", "1;4"},
      {"SELECT id FROM t WHERE a RLIKE 'Z' ORDER BY id", "3"},
      {"SELECT id FROM t WHERE a NOT REGEXP '^[xy]' ORDER BY id", "3"},
      {"SELECT id FROM t WHERE BINARY a REGEXP 'z' ORDER BY id", "3"},
      {"SELECT id FROM t WHERE a REGEXP BINARY 'Z' ORDER BY id", "3"},
      {"SELECT id FROM t WHERE b = 2 OR a REGEXP 'y$' ORDER BY id", "1;2;4"},
      {"SELECT a REGEXP CONCAT('^', LEFT(a, 1)) FROM t ORDER BY id", "1;1;1;1"},
      {"SELECT 'abc' REGEXP 'B', 'abc' REGEXP BINARY 'B', NULL REGEXP 'a', 'a' NOT REGEXP NULL", "1|0|NULL|NULL"},
      {"SELECT 'a' REGEXP '('", "error 1139"},
      {"SELECT id FROM t WHERE a REGEXP 'x{256}'", "error 1139"},
  });
}

// The variances fold the values in one at a time (2, 3, 3 in key order),
// as MySQL 5.7 does; a DOUBLE shows as the shortest text that reads back.
TEST_F(ClientFunctions, VarianceAndBitAggregates) {
  Check({
      {"SELECT STD(b), STDDEV(b), STDDEV_POP(b), VARIANCE(b), VAR_POP(b) FROM t",
       "0.4714045207910317|0.4714045207910317|0.4714045207910317|0.22222222222222224|0.22222222222222224"},
      {"SELECT VAR_SAMP(b), STDDEV_SAMP(b) FROM t", "0.33333333333333337|0.5773502691896258"},
      {"SELECT VAR_SAMP(b), STDDEV_SAMP(b), STD(b) FROM t WHERE id = 1", "NULL|NULL|0"},
      {"SELECT STD(b), VAR_SAMP(b) FROM t WHERE id > 10", "NULL|NULL"},
      {"SELECT b, VAR_POP(id) FROM t GROUP BY b ORDER BY b", "NULL|0;2|0;3|1"},
      {"SELECT STD(DISTINCT b) FROM t", "error 1064"},
      {"SELECT BIT_AND(b), BIT_OR(b), BIT_XOR(b) FROM t", "2|3|2"},
      {"SELECT BIT_AND(b), BIT_OR(b), BIT_XOR(b) FROM t WHERE id > 10", "18446744073709551615|0|0"},
      {"SELECT id, BIT_AND(b), BIT_OR(b) FROM t WHERE id = 3 GROUP BY id", "3|18446744073709551615|0"},
      // Over no rows the one row keeps its constants; a column is NULL.
      {"SELECT 125000, COUNT(*), 'x', 1 + 2, b FROM t WHERE id > 10", "125000|0|x|3|NULL"},
  });
}

TEST_F(ClientFunctions, DigestsBase64AndTheSmallFunctions) {
  Check({
      {"SELECT SHA1('abc'), SHA('')",
       "a9993e364706816aba3e25717850c26c9cd0d89d|da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SELECT SHA2('abc', 256), SHA2('abc', 0) = SHA2('abc', 256), SHA2('abc', 7), SHA2(NULL, 256)",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad|1|NULL|NULL"},
      {"SELECT LENGTH(SHA2(a, 224)), LENGTH(SHA2(a, 384)), LENGTH(SHA2(a, 512)) FROM t WHERE id = 1", "56|96|128"},
      {"SELECT TO_BASE64('abc'), FROM_BASE64('YWJj'), FROM_BASE64('YWI='), FROM_BASE64('!!!!')", "YWJj|abc|ab|NULL"},
      {"SELECT FROM_BASE64(TO_BASE64(a)) = a FROM t ORDER BY id", "1;1;1;1"},
      {"SELECT CHARSET(a), COLLATION(a), COLLATION(1) FROM t WHERE id = 1", "utf8|utf8_general_ci|binary"},
      {"SELECT a, ANY_VALUE(id) FROM t WHERE id < 3 GROUP BY a ORDER BY a", "xx|1;yy|2"},
      {"SELECT BENCHMARK(100, MD5('x')), BENCHMARK(-1, 1)", "0|NULL"},
      // What the statement before left: one row sent; a result set, which
      // changes no rows.
      {"SELECT FOUND_ROWS()", "1"},
      {"SELECT ROW_COUNT()", "-1"},
  });
}

}  // namespace
}  // namespace trelun::e2e
