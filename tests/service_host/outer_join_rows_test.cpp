// Joins whose answer depends on which rows of a table are read at all: an
// outer join's ON term over its preserved table, a WHERE term that NULL
// rows satisfy, and an integer key looked up by the text of an outer row,
// which MySQL compares as numbers; outer joins of joined tables. Each answer is MariaDB's for the same
// rows; the tables are large enough for the planner to read through their
// keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class OuterJoinRows : public ClientStatements {};

// p (id, a, c, e): a and c indexed, some NULL; q (id, s, b): s holds
// digits ('4', '04'), 'x' (the number 0) and '8.5' (no integer).
std::string RowsOfP() {
  std::string rows;
  for (int i = 1; i <= 240; ++i) {
    const std::string a = i % 13 == 0 ? "NULL" : std::to_string(i % 30);
    const std::string c = i % 11 == 0 ? "NULL" : std::to_string(i % 7);
    rows += (i > 1 ? "," : "") + ("(" + std::to_string(i) + "," + a + "," + c + "," + std::to_string(i % 5) + ")");
  }
  return rows;
}

std::string RowsOfQ() {
  const char* forms[] = {"'0%d'", "'%d'", "'x'", "'8.5'"};
  std::string rows;
  for (int i = 1; i <= 240; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, forms[i % 4], i % 30);
    rows += (i > 1 ? "," : "") + ("(" + std::to_string(i) + "," + text + "," + std::to_string(i % 3) + ")");
  }
  return rows;
}

TEST_F(OuterJoinRows, EveryRowTheJoinOwesIsRead) {
  for (const std::string& statement :
       {std::string("CREATE TABLE p (id INT PRIMARY KEY, a INT, c INT, e INT, KEY p_a (a), KEY p_c (c))"),
        std::string("CREATE TABLE q (id INT PRIMARY KEY, s VARCHAR(10), b INT)"), "INSERT INTO p VALUES " + RowsOfP(),
        "INSERT INTO q VALUES " + RowsOfQ(), std::string("ANALYZE TABLE p, q")}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  struct Case {
    const char* query;
    const char* answer;
  };
  const Case cases[] = {
      // The ON term over p decides matches only: every row of p stays.
      {"SELECT COUNT(*), COUNT(q.id) FROM p LEFT JOIN q ON q.id = p.a AND p.c < 2", "240|57"},
      // p.a IS NULL holds for NULL rows too: p's rows are all read.
      {"SELECT COUNT(*), COUNT(p.id), SUM(p.id) FROM q LEFT JOIN p ON p.e = q.b WHERE p.a IS NULL", "800|800|98800"},
      // Keys looked up by text: '04' is 4, 'x' is 0, '8.5' equals no key.
      {"SELECT COUNT(*), SUM(p.id) FROM q JOIN p ON p.id = q.s", "116|1740"},
      {"SELECT COUNT(*), SUM(p.id) FROM q JOIN p ON p.a = q.s", "1368|171588"},
      {"SELECT q.id, q.s, p.id FROM q LEFT JOIN p ON p.id = q.s WHERE q.id <= 8 ORDER BY q.id",
       "1|1|1;2|x|NULL;3|8.5|NULL;4|04|4;5|5|5;6|x|NULL;7|8.5|NULL;8|08|8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ClientReply reply = Run(c.query);
    EXPECT_EQ(Answer(reply), c.answer) << reply.message;
  }
}

// An outer join whose NULL-supplying side is itself a join, written in
// parentheses or as a RIGHT JOIN after it: the inner join's ON belongs to
// the nest (an outer row none of its combinations matches gets NULLs in
// both tables), and a WHERE over the nest is checked on the joined rows.
TEST_F(OuterJoinRows, ANestedJoinOnTheNullSideIsMatchedOrNullAsAWhole) {
  std::string r_rows;
  for (int i = 1; i <= 20; ++i) {
    r_rows += (i > 1 ? "," : "") + ("(" + std::to_string(i) + "," + (i % 4 != 0 ? std::to_string(i % 3) : "NULL") + ")");
  }
  for (const std::string& statement :
       {std::string("CREATE TABLE p (id INT PRIMARY KEY, a INT, c INT, e INT, KEY p_a (a), KEY p_c (c))"),
        std::string("CREATE TABLE q (id INT PRIMARY KEY, s VARCHAR(10), b INT)"),
        std::string("CREATE TABLE r (id INT PRIMARY KEY, b INT, KEY r_b (b))"), "INSERT INTO p VALUES " + RowsOfP(),
        "INSERT INTO q VALUES " + RowsOfQ(), "INSERT INTO r VALUES " + r_rows}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  struct Case {
    const char* query;
    const char* answer;  // as MariaDB 10.11 answers it for these rows
  };
  const Case cases[] = {
      {"SELECT COUNT(*), COUNT(q.id), COUNT(r.id), SUM(r.id) FROM p LEFT JOIN (q JOIN r ON r.b = q.b) ON q.id = p.a",
       "1096|1070|1070|10692"},
      {"SELECT COUNT(*), COUNT(q.id), COUNT(r.id), SUM(r.id) FROM q JOIN r ON r.b = q.b RIGHT JOIN p ON q.id = p.a",
       "1096|1070|1070|10692"},
      {"SELECT COUNT(*), COUNT(q.id), SUM(p.id) FROM p LEFT JOIN (q JOIN r ON r.b = q.b) ON q.id = p.a "
       "WHERE q.id IS NULL OR r.id > 15",
       "240|214|28920"},
      {"SELECT COUNT(*), COUNT(q.id), COUNT(r.id), SUM(r.id) FROM p LEFT JOIN (q LEFT JOIN r ON r.id = q.b * 7) "
       "ON q.id = p.a AND p.c < 3",
       "240|85|60|630"},
      {"SELECT COUNT(*), SUM(r.id) FROM p JOIN (q JOIN r ON r.b = q.b) ON q.id = p.a", "1070|10692"},
      {"SELECT p.id, q.id, r.id FROM p LEFT JOIN (q JOIN r ON r.id = q.b + 5) ON q.id = p.a AND p.e > 1 "
       "WHERE p.id <= 6 ORDER BY p.id",
       "1|NULL|NULL;2|2|7;3|3|5;4|4|6;5|NULL|NULL;6|NULL|NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ClientReply reply = Run(c.query);
    EXPECT_EQ(Answer(reply), c.answer) << reply.message;
  }
}

}  // namespace
}  // namespace trelun::e2e
