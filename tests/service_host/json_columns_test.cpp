// JSON column values through a stock client library against both services
// of a new instance: a JSON text is stored in its normal form and read back
// as MySQL 5.7 shows it, with the JSON column type in the result's
// metadata; a text that is not JSON is refused with MySQL's 3140; the
// values come back through prepared statements and after a restart.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class JsonColumns : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    const ClientReply created = Run("CREATE TABLE j (id INT PRIMARY KEY, d JSON)");
    ASSERT_EQ(created.error, 0u) << created.message;
  }

  // The rows of `id|d` in id order.
  std::vector<std::string> Rows() {
    const ClientReply reply = Run("SELECT id, d FROM j ORDER BY id");
    EXPECT_EQ(reply.error, 0u) << reply.message;
    std::vector<std::string> rows;
    for (const auto& row : reply.rows) rows.push_back(row[0] + "|" + row[1]);
    return rows;
  }

  void InsertTheRows() {
    for (const char* statement : {
             R"(INSERT INTO j VALUES (1, '{"b":1,"a":[2,3]}'))",
             R"(INSERT INTO j VALUES (2, '{"bb":1,"a":2,"ab":3}'), (3, '{"a":1,"a":2}'))",
             R"(INSERT INTO j VALUES (4, ' [1,{"b":[]}] '), (5, '-1'), (6, '"x"'), (7, 'null'), (8, '1e5'))",
             "INSERT INTO j VALUES (9, NULL)",
         }) {
      const ClientReply reply = Run(statement);
      EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    }
  }
};

const std::vector<std::string> kStoredRows = {
    R"(1|{"a": [2, 3], "b": 1})", R"(2|{"a": 2, "ab": 3, "bb": 1})", R"(3|{"a": 1})", R"(4|[1, {"b": []}])",
    "5|-1", R"(6|"x")", "7|null", "8|1e5", "9|NULL",
};

TEST_F(JsonColumns, ValuesReadBackInNormalFormAcrossARestart) {
  InsertTheRows();
  EXPECT_EQ(Rows(), kStoredRows);

  // The column's type in the result metadata is MySQL's JSON.
  ASSERT_EQ(mysql_query(client_, "SELECT d FROM j WHERE id = 1"), 0) << mysql_error(client_);
  MYSQL_RES* result = mysql_store_result(client_);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(mysql_fetch_field_direct(result, 0)->type, MYSQL_TYPE_JSON);
  mysql_free_result(result);

  const ClientReply updated = Run(R"(UPDATE j SET d = '{"z":0, "y":[true]}' WHERE id = 9)");
  ASSERT_EQ(updated.error, 0u) << updated.message;
  std::vector<std::string> expected = kStoredRows;
  expected.back() = R"(9|{"y": [true], "z": 0})";
  EXPECT_EQ(Rows(), expected);

  Restart();
  ASSERT_EQ(Run("USE shop").error, 0u);
  EXPECT_EQ(Rows(), expected);
}

TEST_F(JsonColumns, TextThatIsNoJsonIsRefusedAsMysqlRefusesIt) {
  ASSERT_EQ(Run(R"(INSERT INTO j VALUES (1, '[1]'))").error, 0u);
  for (const char* value : {"'+1'", "'01'", "'.5'", "'1.'", "'[1 2]'", "'[1,]'", R"('{"a":1,}')", R"('{"a"::1}')",
                            "'{a:1}'", "'[tru]'", "''", "5"}) {
    for (const std::string& statement : {std::string("INSERT INTO j VALUES (2, ") + value + ")",
                                         std::string("UPDATE j SET d = ") + value + " WHERE id = 1"}) {
      const ClientReply reply = Run(statement);
      EXPECT_EQ(reply.error, 3140u) << statement << ": " << reply.message;
      EXPECT_NE(reply.message.find("Invalid JSON text: "), std::string::npos) << reply.message;
      EXPECT_NE(reply.message.find("for column 'd'"), std::string::npos) << reply.message;
    }
  }
  EXPECT_EQ(std::string(mysql_sqlstate(client_)), "22032");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|[1]"}));
}

TEST_F(JsonColumns, PreparedStatementsStoreAndReadTheNormalForm) {
  MYSQL_STMT* insert = mysql_stmt_init(client_);
  const std::string insert_text = "INSERT INTO j VALUES (?, ?)";
  ASSERT_EQ(mysql_stmt_prepare(insert, insert_text.c_str(), insert_text.size()), 0) << mysql_stmt_error(insert);
  int id = 1;
  std::string json = R"({"b":1,"a":[2,3]})";
  unsigned long json_length = json.size();
  MYSQL_BIND params[2];
  std::memset(params, 0, sizeof params);
  params[0].buffer_type = MYSQL_TYPE_LONG;
  params[0].buffer = &id;
  params[1].buffer_type = MYSQL_TYPE_STRING;
  params[1].buffer = json.data();
  params[1].buffer_length = json_length;
  params[1].length = &json_length;
  ASSERT_EQ(mysql_stmt_bind_param(insert, params), 0);
  ASSERT_EQ(mysql_stmt_execute(insert), 0) << mysql_stmt_error(insert);
  id = 2;
  json = "[1,]";
  json_length = json.size();
  params[1].buffer = json.data();
  ASSERT_EQ(mysql_stmt_bind_param(insert, params), 0);
  EXPECT_NE(mysql_stmt_execute(insert), 0);
  EXPECT_EQ(mysql_stmt_errno(insert), 3140u) << mysql_stmt_error(insert);
  mysql_stmt_close(insert);

  MYSQL_STMT* select = mysql_stmt_init(client_);
  const std::string select_text = "SELECT d FROM j WHERE id = 1";
  ASSERT_EQ(mysql_stmt_prepare(select, select_text.c_str(), select_text.size()), 0) << mysql_stmt_error(select);
  ASSERT_EQ(mysql_stmt_execute(select), 0) << mysql_stmt_error(select);
  MYSQL_RES* metadata = mysql_stmt_result_metadata(select);
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(mysql_fetch_field_direct(metadata, 0)->type, MYSQL_TYPE_JSON);
  mysql_free_result(metadata);
  char buffer[256] = {};
  unsigned long length = 0;
  my_bool is_null = 0;
  MYSQL_BIND result[1];
  std::memset(result, 0, sizeof result);
  result[0].buffer_type = MYSQL_TYPE_STRING;
  result[0].buffer = buffer;
  result[0].buffer_length = sizeof buffer;
  result[0].length = &length;
  result[0].is_null = &is_null;
  ASSERT_EQ(mysql_stmt_bind_result(select, result), 0);
  ASSERT_EQ(mysql_stmt_store_result(select), 0) << mysql_stmt_error(select);
  ASSERT_EQ(mysql_stmt_fetch(select), 0);
  EXPECT_EQ(std::string(buffer, length), R"({"a": [2, 3], "b": 1})");
  mysql_stmt_close(select);
}

// A value computed per row, read from a text column or from another JSON
// column is parsed and stored like a literal.
TEST_F(JsonColumns, ValuesFromColumnsAndExpressionsAreStoredLikeLiterals) {
  for (const char* statement : {"CREATE TABLE src (id INT PRIMARY KEY, t VARCHAR(40))",
                                R"(INSERT INTO src VALUES (1, '{"b":2,"a":1}'), (2, 'no json'))",
                                "INSERT INTO j SELECT id, t FROM src WHERE id = 1",
                                "INSERT INTO j VALUES (2, '[0]')",
                                "UPDATE j SET d = CONCAT('[', id * 10, ', {\"k\":', id, '}]') WHERE id = 2",
                                "CREATE TABLE j2 (id INT PRIMARY KEY, d JSON)", "INSERT INTO j2 SELECT id, d FROM j"}) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  const std::vector<std::string> expected = {R"(1|{"a": 1, "b": 2})", R"(2|[20, {"k": 2}])"};
  EXPECT_EQ(Rows(), expected);
  const ClientReply copied = Run("SELECT id, d FROM j2 ORDER BY id");
  ASSERT_EQ(copied.error, 0u) << copied.message;
  ASSERT_EQ(copied.rows.size(), 2u);
  EXPECT_EQ(copied.rows[1][1], R"([20, {"k": 2}])");
  EXPECT_EQ(Run("INSERT INTO j SELECT id + 10, t FROM src WHERE id = 2").error, 3140u);
  EXPECT_EQ(Run("UPDATE j SET d = CONCAT('[', id) WHERE id = 1").error, 3140u);
  EXPECT_EQ(Rows(), expected);
}

// MySQL compares JSON values by their JSON types and values: the
// comparison operators, IN lists, ranges, orders, grouping and DISTINCT all
// do so (a text is a JSON string, so it never equals an object; SQL NULL,
// then JSON null, numbers, strings, objects, arrays and booleans order
// upward), and equal values written differently fall together.
TEST_F(JsonColumns, JsonColumnsCompareOrderAndGroupAsJson) {
  InsertTheRows();
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM j WHERE d = '{"a": 1}')")), "");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d = d ORDER BY id")), "1;2;3;4;5;6;7;8");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d < '[' ORDER BY id")), "5;7;8");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d = -1 OR d = 100000 ORDER BY id")), "5;8");

  EXPECT_EQ(Answer(Run("SELECT id FROM j ORDER BY d, id")), "9;7;5;8;6;3;1;2;4");
  EXPECT_EQ(Answer(Run("SELECT id FROM j ORDER BY d DESC, id")), "4;2;1;3;6;8;5;7;9");
  EXPECT_EQ(Answer(Run("SELECT id FROM j ORDER BY d LIMIT 3")), "9;7;5");
  EXPECT_EQ(Answer(Run("SELECT id, d FROM j WHERE id IN (5, 6, 8) ORDER BY 2")), R"(5|-1;8|1e5;6|"x")");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d IN ('x', -1, 100000) ORDER BY id")), "5;6;8");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d IN ('1', '2')")), "");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d NOT IN (-1.0, CAST('null' AS JSON)) ORDER BY id")),
            "1;2;3;4;6;8");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM j WHERE d IN (CAST('{"b":1,"a":[2.0,3]}' AS JSON)))")), "1");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d BETWEEN -1 AND 100000 ORDER BY id")), "5;8");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d BETWEEN 0 AND 'z' ORDER BY id")), "6;8");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d NOT BETWEEN -1 AND 'x' ORDER BY id")), "1;2;3;4;7");

  // Equal documents written differently: one group, one distinct value.
  for (const char* statement : {R"(INSERT INTO j VALUES (10, '{"b": 1, "a": [2.0, 3]}'), (11, '-1.0'))",
                                "INSERT INTO j VALUES (12, '1E5'), (13, NULL)"}) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  EXPECT_EQ(Answer(Run("SELECT MIN(id), COUNT(*) FROM j GROUP BY d ORDER BY 1")),
            "1|2;2|1;3|1;4|1;5|2;6|1;7|1;8|2;9|2");
  EXPECT_EQ(Answer(Run("SELECT COUNT(DISTINCT d) FROM j")), "8");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM (SELECT DISTINCT d FROM j) x")), "9");
  const ClientReply nulls = Run("SELECT id FROM j WHERE d IS NULL ORDER BY id");
  ASSERT_EQ(nulls.error, 0u) << nulls.message;
  EXPECT_EQ(nulls.rows, (std::vector<std::vector<std::string>>{{"9"}, {"13"}}));
}

// A sort of many JSON values, in every way the rows reach it: a plain
// ORDER BY over rows in scattered order, DESC, with a small LIMIT (the rows
// wait in a heap), after GROUP BY, by a path into the document, and with
// the JSON value as a second key. Numbers are written in several forms
// (12, 12.0, 1.2e1 are one value), so an order by the written text would
// differ; equal values keep id order through the second key.
TEST_F(JsonColumns, ManyJsonValuesSortByValueWhicheverWayTheRowsArrive) {
  constexpr int kRows = 3000;
  std::vector<std::pair<int, int>> expected;  // (value, id)
  std::string insert;
  for (int id = 1; id <= kRows; ++id) {
    const int value = (id * 7919) % 1000;
    const char* form = id % 3 == 0 ? "%d" : id % 3 == 1 ? "%d.0" : "%de0";
    char number[32];
    std::snprintf(number, sizeof number, form, value);
    insert += std::string(insert.empty() ? "INSERT INTO j VALUES " : ", ") + "(" + std::to_string(id) +
              ", '{\"k\": " + number + ", \"s\": \"v" + std::to_string(value % 10) + "\"}')";
    expected.emplace_back(value, id);
    if (id % 500 == 0) {
      const ClientReply reply = Run(insert);
      ASSERT_EQ(reply.error, 0u) << reply.message;
      insert.clear();
    }
  }
  std::sort(expected.begin(), expected.end());
  std::string ascending;
  for (const auto& [value, id] : expected) ascending += (ascending.empty() ? "" : ";") + std::to_string(id);
  EXPECT_EQ(Answer(Run("SELECT id FROM j ORDER BY JSON_EXTRACT(d, '$.k'), id")), ascending);
  EXPECT_EQ(Answer(Run("SELECT id FROM j ORDER BY d->'$.k', id")), ascending);

  std::string descending;
  std::vector<std::pair<int, int>> down = expected;
  std::stable_sort(down.begin(), down.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < 10; ++i) descending += (descending.empty() ? "" : ";") + std::to_string(down[i].second);
  EXPECT_EQ(Answer(Run("SELECT id FROM j ORDER BY d->'$.k' DESC, id LIMIT 10")), descending);

  // One group per value, whatever its form; the groups sorted by the value.
  std::string groups;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i == 0 || expected[i].first != expected[i - 1].first) {
      groups += (groups.empty() ? "" : ";") + std::to_string(expected[i].second);
    }
  }
  EXPECT_EQ(Answer(Run("SELECT MIN(id) FROM j GROUP BY d->'$.k' ORDER BY d->'$.k'")), groups);
  // DISTINCT keeps one row per value, whatever its form, alone, beside a
  // string member, and sorted afterwards.
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM (SELECT DISTINCT d->'$.k' FROM j) x")), "1000");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM (SELECT DISTINCT d->'$.s', d->'$.k' FROM j) x")), "1000");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM (SELECT DISTINCT d->'$.s' FROM j) x")), "10");
  EXPECT_EQ(Answer(Run("SELECT DISTINCT d->'$.s' FROM j ORDER BY d->'$.s' DESC LIMIT 3")), R"("v9";"v8";"v7")");

  // A UNION's ORDER BY sorts by value too, and the sets of UNION,
  // INTERSECT and EXCEPT tell values apart by value: each value is written
  // in all three forms, one in each third of the ids (id % 3).
  const ClientReply united = Run(
      "SELECT id, JSON_EXTRACT(d, '$.k') k FROM j WHERE id % 2 = 0 UNION ALL "
      "SELECT id, JSON_EXTRACT(d, '$.k') FROM j WHERE id % 2 = 1 ORDER BY k, id");
  ASSERT_EQ(united.error, 0u) << united.message;
  std::string united_ids;
  for (const auto& row : united.rows) united_ids += (united_ids.empty() ? "" : ";") + row[0];
  EXPECT_EQ(united_ids, ascending);
  const struct {
    const char* operation;
    const char* count;
  } sets[] = {{"UNION", "1000"}, {"INTERSECT", "1000"}, {"EXCEPT", "0"}};
  for (const auto& set : sets) {
    EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM (SELECT JSON_EXTRACT(d, '$.k') FROM j WHERE id % 3 = 0 ") +
                  set.operation + " SELECT JSON_EXTRACT(d, '$.k') FROM j WHERE id % 3 = 1) x"),
              set.count)
        << set.operation;
  }
  // WITH ROLLUP groups by value as well: every (string, number) group holds
  // the value's three rows, each string's super-aggregate its 300.
  const ClientReply rolled = Run(
      "SELECT JSON_EXTRACT(d, '$.s'), JSON_EXTRACT(d, '$.k'), COUNT(*) FROM j GROUP BY 1, 2 WITH ROLLUP");
  ASSERT_EQ(rolled.error, 0u) << rolled.message;
  ASSERT_EQ(rolled.rows.size(), 1011u);
  std::map<std::string, int> counts;  // per kind of row: group, string, total
  for (const auto& row : rolled.rows) {
    const std::string kind = row[0] == "NULL" ? "total" : row[1] == "NULL" ? "string" : "group";
    counts[kind + ":" + row[2]] += 1;
  }
  EXPECT_EQ(counts, (std::map<std::string, int>{{"group:3", 1000}, {"string:300", 10}, {"total:3000", 1}}));

  // The string member as the first key: by string, then by number.
  std::vector<std::pair<int, int>> by_string = expected;
  std::stable_sort(by_string.begin(), by_string.end(),
                   [](const auto& a, const auto& b) { return a.first % 10 < b.first % 10; });
  std::string strings;
  for (size_t i = 0; i < 20; ++i) strings += (strings.empty() ? "" : ";") + std::to_string(by_string[i].second);
  EXPECT_EQ(Answer(Run("SELECT id FROM j ORDER BY d->'$.s', d->'$.k', id LIMIT 20")), strings);
}

// MySQL 5.7 sorts objects and arrays with a warning that it does not yet
// support that (1235); the order given is still this server's full one.
// Scalars sort without a warning.
TEST_F(JsonColumns, SortingObjectsOrArraysWarnsOnce) {
  InsertTheRows();
  const ClientReply sorted = Run("SELECT id FROM j ORDER BY d, id");
  ASSERT_EQ(sorted.error, 0u) << sorted.message;
  EXPECT_EQ(Answer(sorted), "9;7;5;8;6;3;1;2;4");
  EXPECT_EQ(sorted.warnings, 1u);
  EXPECT_EQ(WarningLines(), (std::vector<std::string>{
                                "Warning 1235 This version of MySQL doesn't yet support 'sorting of non-scalar JSON "
                                "values'"}));
  const ClientReply scalars = Run("SELECT id FROM j WHERE id BETWEEN 5 AND 9 ORDER BY d DESC");
  ASSERT_EQ(scalars.error, 0u) << scalars.message;
  EXPECT_EQ(Answer(scalars), "6;8;5;7;9");
  EXPECT_EQ(scalars.warnings, 0u);
}

}  // namespace
}  // namespace trelun::e2e
