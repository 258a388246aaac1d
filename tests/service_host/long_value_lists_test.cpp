// Statements that name thousands of values, as programs that build their
// SQL write them (`WHERE id IN (…ids of a page…)`): IN lists of any length,
// of values and of row constructors, over keys and plain columns, in
// SELECT, UPDATE and DELETE, through a stock client library against both
// services of a new instance.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 3000;

// `count` members, each made by `member`, joined by `separator`.
template <typename Member>
std::string ListOf(int count, Member member, const std::string& separator = ",") {
  std::string list;
  for (int k = 0; k < count; ++k) list += (k == 0 ? "" : separator) + member(k);
  return list;
}

class LongValueLists : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {
             "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
             "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
             "CREATE DATABASE q",
             "USE q",
             "CREATE TABLE t (id INT PRIMARY KEY, v INT, w VARCHAR(12), KEY (v))",
         }) {
      if (AddedBefore(statement)) continue;
      ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
    }
    // Row i holds v = i % 1000 and w = 'w<i>'.
    const std::string rows =
        ListOf(kRows, [](int i) { return "(" + std::to_string(i) + "," + std::to_string(i % 1000) + ",'w" + std::to_string(i) + "')"; });
    ASSERT_EQ(RunStatement(client_, "INSERT INTO t VALUES " + rows), 0u) << mysql_error(client_);
  }

  std::string Answer(const std::string& statement) {
    unsigned error = 0;
    std::string rows = AnswerText(client_, statement, error);
    EXPECT_EQ(error, 0u) << statement.substr(0, 120) << ": " << mysql_error(client_);
    return rows;
  }
};

// Every even number below 2 × kRows: half of them name a row.
std::string Evens(int count) {
  return ListOf(count, [](int k) { return std::to_string(2 * k); });
}

TEST_F(LongValueLists, InListsOfManyThousandsOfValuesAnswerWhole) {
  const std::string evens = Evens(kRows);  // kRows / 2 of them are ids
  struct {
    std::string statement;
    const char* rows;
  } cases[] = {
      {"SELECT COUNT(*) FROM t WHERE id IN (" + evens + ")", "1500"},
      {"SELECT COUNT(*), SUM(id) FROM t IGNORE INDEX (PRIMARY) WHERE id IN (" + evens + ")", "1500|2248500"},
      {"SELECT COUNT(*) FROM t WHERE id NOT IN (" + evens + ")", "1500"},
      {"SELECT COUNT(*) FROM t WHERE v IN (" + Evens(20000) + ")", "1500"},
      {"SELECT COUNT(*) FROM t WHERE w IN (" + ListOf(10000, [](int k) { return "'w" + std::to_string(3 * k) + "'"; }) + ")",
       "1000"},
      {"SELECT COUNT(*) FROM t WHERE id IN (" + evens + ", NULL)", "1500"},
      {"SELECT COUNT(*) FROM t WHERE id NOT IN (" + evens + ", NULL)", "0"},
      // Rows of (id, v): only the first 1000 ids have v = id.
      {"SELECT COUNT(*) FROM t WHERE (id, v) IN (" +
           ListOf(kRows, [](int k) { return "(" + std::to_string(k) + "," + std::to_string(k) + ")"; }) + ")",
       "1000"},
      {"SELECT COUNT(*) FROM t WHERE (id, v) NOT IN (" +
           ListOf(kRows, [](int k) { return "(" + std::to_string(k) + "," + std::to_string(k) + ")"; }) + ", (NULL, 7))",
       "1998"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.statement.substr(0, 80));
    EXPECT_EQ(Answer(one.statement), one.rows);
  }
  // Up to a thousand values (or ORed equalities) on a key are read through
  // it; longer lists are read by a scan.
  const auto access = [this](const std::string& where) {
    unsigned error = 0;
    const std::string rows = AnswerText(client_, "EXPLAIN SELECT * FROM t WHERE " + where, error);
    EXPECT_EQ(error, 0u) << mysql_error(client_);
    const auto cells = [&rows] {
      std::vector<std::string> out;
      for (size_t at = 0, next = 0; next != std::string::npos; at = next + 1) {
        next = rows.find('|', at);
        out.push_back(rows.substr(at, next == std::string::npos ? std::string::npos : next - at));
      }
      return out;
    }();
    return cells.size() > 5 ? cells[4] + "|" + cells[5] : rows;  // type and possible keys
  };
  EXPECT_EQ(access("id IN (" + Evens(500) + ")"), "range|PRIMARY");
  EXPECT_EQ(access(ListOf(500, [](int k) { return "id = " + std::to_string(3 * k); }, " OR ")), "range|PRIMARY");
  EXPECT_EQ(access("id IN (" + Evens(5000) + ")"), "ALL|NULL");
}

TEST_F(LongValueLists, UpdatesAndDeletesTakeTheirRowsByLongLists) {
  const std::string firsts = ListOf(5000, [](int k) { return std::to_string(k); });  // ids 0 … 4999
  ASSERT_EQ(RunStatement(client_, "UPDATE t SET v = -1 WHERE id IN (" + firsts + ") AND id % 3 = 0"), 0u)
      << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 1000u);
  ASSERT_EQ(RunStatement(client_, "DELETE FROM t WHERE id IN (" + Evens(kRows) + ")"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 1500u);
  EXPECT_EQ(Answer("SELECT COUNT(*), SUM(v = -1) FROM t"), "1500|500");
}

// Runs of thousands of ORs and ANDs, left as deep as they are long by the
// way they are written: a small table, so that each row reads them all.
TEST_F(LongValueLists, ConditionsOfThousandsOfOrsAndAndsAnswerWhole) {
  ASSERT_EQ(RunStatement(client_, "CREATE TABLE s (id INT PRIMARY KEY, v INT)"), 0u) << mysql_error(client_);
  ASSERT_EQ(RunStatement(client_, "INSERT INTO s SELECT id, v FROM t WHERE id < 40"), 0u) << mysql_error(client_);
  const auto run = [](int count, const char* connective, auto member) { return ListOf(count, member, connective); };
  const std::string odd_ids = run(3000, " OR ", [](int k) { return "id = " + std::to_string(2 * k + 1); });
  const std::string not_multiples = run(3000, " AND ", [](int k) { return "v <> " + std::to_string(5 * k); });
  struct {
    std::string statement;
    const char* rows;
  } cases[] = {
      {"SELECT COUNT(*), SUM(id) FROM s WHERE " + odd_ids, "20|400"},
      {"SELECT COUNT(*) FROM s WHERE NOT (" + odd_ids + ")", "20"},
      {"SELECT COUNT(*) FROM s WHERE " + not_multiples, "32"},
      {"SELECT COUNT(*) FROM s WHERE id < 20 AND (" + odd_ids + ")", "10"},
      {"SELECT COUNT(*) FROM s WHERE " + run(3000, " OR ", [](int k) {
         return "(id = " + std::to_string(k) + " AND v = " + std::to_string(k % 7) + ")";
       }),
       "7"},
      {"SELECT COUNT(*) FROM s WHERE id = -1 OR " + odd_ids + " OR v IS NULL", "20"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.statement.substr(0, 80));
    EXPECT_EQ(Answer(one.statement), one.rows);
  }
  ASSERT_EQ(RunStatement(client_, "DELETE FROM s WHERE " + odd_ids), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 20u);
  EXPECT_EQ(Answer("SELECT COUNT(*), SUM(id) FROM s"), "20|380");
}

// CASE of more WHENs than a call holds arguments for, as programs that
// change many rows in one statement write it (SET v = CASE id WHEN … END):
// the pairs are tried in order, the ELSE comes last, and a BINARY among
// late WHEN values makes every comparison binary.
TEST_F(LongValueLists, CaseOfThousandsOfBranchesAnswersAsWritten) {
  const auto branches = [](int count, auto pair) { return ListOf(count, pair, " "); };
  const std::string by_id = branches(1000, [](int k) {
    return "WHEN " + std::to_string(2 * k) + " THEN " + std::to_string(-k);
  });  // even ids below 2000
  ASSERT_EQ(RunStatement(client_, "UPDATE t SET v = CASE id " + by_id + " END WHERE id IN (" + Evens(1000) + ")"), 0u)
      << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 999u);  // id 0 keeps v = 0
  const std::string tens = branches(300, [](int k) { return "WHEN " + std::to_string(k) + " THEN " + std::to_string(10 * k); });
  const std::string late_binary = branches(300, [](int k) { return "WHEN 'q" + std::to_string(k) + "' THEN 5"; });
  struct {
    std::string statement;
    const char* rows;
  } cases[] = {
      {"SELECT COUNT(*), SUM(v) FROM t WHERE id < 2000 AND id % 2 = 0", "1000|-499500"},
      {"SELECT CASE 5 " + tens + " END, CASE 127 " + tens + " END, CASE 299 " + tens + " END", "50|1270|2990"},
      {"SELECT CASE 300 " + tens + " END, CASE 300 " + tens + " ELSE 'none' END", "NULL|none"},
      {"SELECT SUM(CASE " + branches(500, [](int k) { return "WHEN id = " + std::to_string(k) + " THEN 1"; }) +
           " ELSE 0 END) FROM t",
       "500"},
      {"SELECT CASE 'a' WHEN 'A' THEN 1 " + late_binary + " WHEN BINARY 'z' THEN 2 ELSE 3 END, CASE 'a' WHEN 'A' THEN 1 " +
           late_binary + " WHEN 'z' THEN 2 ELSE 3 END",
       "3|1"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.statement.substr(0, 80));
    EXPECT_EQ(Answer(one.statement), one.rows);
  }
}

// Set operations of hundreds of operands, as report builders write them
// (SELECT 1, 'a' UNION ALL SELECT 2, 'b' …): at the top, as a derived
// table, in IN and EXISTS, beside operands that read a table, with ORDER BY
// and LIMIT over the whole. The answers are MariaDB 10.11's.
TEST_F(LongValueLists, UnionsOfHundredsOfOperandsAnswerWhole) {
  const auto operands = [](int count, auto operand, const char* op = " UNION ALL ") { return ListOf(count, operand, op); };
  const auto number = [](const char* form) {
    return [form](int k) {
      std::string text = form;
      for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#')) text.replace(at, 1, std::to_string(k));
      return text;
    };
  };
  const std::string top = operands(250, number("SELECT #"));
  struct {
    std::string statement;
    std::string rows;
  } cases[] = {
      {top, ListOf(250, [](int k) { return std::to_string(k); })},
      {"SELECT COUNT(*), SUM(x) FROM (" + operands(254, number("SELECT # AS x")) + ") d", "254|32131"},
      {"SELECT COUNT(*), SUM(x) FROM (" + operands(200, number("SELECT # % 7 AS x"), " UNION ") + ") d", "7|21"},
      {"SELECT COUNT(*) FROM t WHERE id IN (" + operands(150, number("SELECT 2 * #")) + ")", "150"},
      {"SELECT COUNT(*) FROM t WHERE id < 100 AND EXISTS (SELECT 1 FROM DUAL WHERE t.id > 90 UNION ALL " +
           operands(80, number("SELECT # FROM DUAL WHERE t.id = #")) + ")",
       "89"},
      {"SELECT SUM(x) FROM (" + operands(60, [](int k) { return "SELECT v AS x FROM t WHERE id = " + std::to_string(k % 5 + 1); }) +
           " UNION ALL " + operands(100, number("SELECT #")) + ") d",
       "5130"},
      {operands(150, number("SELECT # AS x, 'r#' AS y")) + " ORDER BY x DESC LIMIT 2", "149|r149,148|r148"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.statement.substr(0, 80));
    EXPECT_EQ(Answer(one.statement), one.rows);
  }
}

// Calls of variadic functions up to the 255 arguments a call's record
// counts answer whole; a longer list is refused as a parameter count of
// that function (1582, naming it), never as a syntax error, and the
// session goes on.
TEST_F(LongValueLists, CallsOfUpTo255ArgumentsAnswerAndLongerOnesAreRefusedByName) {
  const auto digits = [](int count) { return ListOf(count, [](int k) { return std::to_string(k % 10); }); };
  const auto nulls = [](int count) { return ListOf(count, [](int) { return std::string("NULL"); }); };
  const auto numbers = [](int count) { return ListOf(count, [](int k) { return std::to_string(k); }); };
  struct {
    std::string statement;
    const char* rows;
  } answered[] = {
      {"SELECT LENGTH(CONCAT(" + digits(255) + ")), RIGHT(CONCAT(" + digits(255) + "), 3)", "255|234"},
      {"SELECT COALESCE(" + nulls(254) + ", 7), COALESCE(" + nulls(255) + ")", "7|NULL"},
      {"SELECT GREATEST(" + numbers(255) + "), LEAST(" + numbers(255) + ")", "254|0"},
      {"SELECT ELT(254, " + numbers(254) + "), ELT(255, " + numbers(254) + ")", "253|NULL"},
      {"SELECT FIELD(253, " + numbers(254) + "), FIELD(999, " + numbers(254) + ")", "254|0"},
      {"SELECT LENGTH(CONCAT_WS('-', " + digits(254) + "))", "507"},
  };
  for (const auto& one : answered) {
    SCOPED_TRACE(one.statement.substr(0, 60));
    EXPECT_EQ(Answer(one.statement), one.rows);
  }
  const std::string refused[] = {
      "CONCAT(" + digits(256) + ")",        "CONCAT(" + digits(300) + ")",     "COALESCE(" + nulls(300) + ")",
      "GREATEST(" + numbers(300) + ")",     "ELT(3, " + numbers(299) + ")",     "FIELD(3, " + numbers(299) + ")",
      "CONCAT_WS(',', " + digits(300) + ")", "JSON_ARRAY(" + digits(256) + ")",
  };
  for (const std::string& call : refused) {
    const std::string name = call.substr(0, call.find('('));
    SCOPED_TRACE(name);
    unsigned error = 0;
    AnswerText(client_, "SELECT " + call, error);
    EXPECT_EQ(error, 1582u) << mysql_error(client_);
    EXPECT_NE(std::string(mysql_error(client_)).find("native function '" + name + "'"), std::string::npos)
        << mysql_error(client_);
    EXPECT_EQ(Answer("SELECT 1"), "1");
  }
}

}  // namespace
}  // namespace trelun::e2e
