// SQL PREPARE / EXECUTE ... USING / DEALLOCATE PREPARE through the text
// protocol, as scripts send them: every execution answers what the same
// statement with the values written in as literals answers (NULLs, texts
// with quotes and backslashes, numbers written as texts, values whose type
// changes between executions), a value never becomes text of the
// statement, a schema change between executions is seen, and misuse is
// refused with MySQL's numbers.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A value for a user variable: SQL literal text, as SET writes it.
struct Value {
  std::string literal;
};

// The literal of a text holding exactly these bytes.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += "''";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out + "'";
}

class SqlPreparedStatements : public ClientStatements {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientStatements::SetUp());
    for (const std::string& statement :
         {std::string("CREATE TABLE T (ID INT PRIMARY KEY, V VARCHAR(40), N INT)"),
          "INSERT INTO T VALUES (1, 'a', 10), (2, " + Quoted("it's") + ", 20), (3, " + Quoted("a\\b") +
              ", NULL), (4, NULL, 40), (5, '', 5), (6, " + Quoted("x' OR '1'='1") + ", 60), (7, '5', 70), (8, 'ab', -8)",
          std::string("CREATE INDEX V_1 ON T(V)")}) {
      Exec(statement);
    }
  }

  // The rows of a statement, or its MySQL error number in `error`.
  Rows Query(const std::string& text, unsigned* error) {
    ClientReply reply = ClientStatements::Run(text);
    *error = reply.error;
    return std::move(reply.rows);
  }
  void Exec(const std::string& text) {
    unsigned error = 0;
    (void)Query(text, &error);
    ASSERT_EQ(error, 0u) << text.substr(0, 100) << ": " << mysql_error(client_);
  }
  unsigned ErrorOf(const std::string& text) {
    unsigned error = 0;
    (void)Query(text, &error);
    return error;
  }

  // `text` with each "?" replaced by the literal of its value.
  static std::string Literally(const std::string& text, const std::vector<Value>& values) {
    std::string out;
    size_t next = 0;
    for (const char c : text) {
      if (c == '?' && next < values.size()) out += values[next++].literal;
      else out += c;
    }
    return out;
  }

  // Sets @p0, @p1 ... to the values (an empty literal leaves the variable
  // unset: a name never set), runs EXECUTE s USING them and gives its rows;
  // the same statement with the values as literals must give the same rows.
  Rows Agree(const std::string& text, const std::vector<Value>& values, int round) {
    std::string using_list;
    for (size_t k = 0; k < values.size(); ++k) {
      const std::string name = "@r" + std::to_string(round) + "_" + std::to_string(k);
      if (!values[k].literal.empty() && values[k].literal != "UNSET") Exec("SET " + name + " = " + values[k].literal);
      using_list += (k == 0 ? " USING " : ", ") + name;
    }
    unsigned error = 0;
    const Rows executed = Query("EXECUTE s" + using_list, &error);
    std::vector<Value> literals = values;
    for (Value& v : literals) {
      if (v.literal == "UNSET") v.literal = "NULL";
    }
    const std::string literal = Literally(text, literals);
    unsigned literal_error = 0;
    const Rows direct = Query(literal, &literal_error);
    EXPECT_EQ(error, 0u) << mysql_error(client_);
    EXPECT_EQ(literal_error, 0u) << literal;
    EXPECT_EQ(executed, direct) << literal;
    return executed;
  }
};

// One statement prepared once and executed for every value set of its
// table, against its literal form each time.
TEST_F(SqlPreparedStatements, EveryExecutionAnswersAsTheLiteralStatement) {
  struct Case {
    const char* statement;
    std::vector<std::vector<Value>> value_sets;
  };
  const Value kNull{"NULL"};
  const Value kUnset{"UNSET"};
  const std::vector<Case> cases = {
      {"SELECT ID FROM T WHERE V = ? ORDER BY ID",
       {{{"'a'"}}, {{"'A'"}}, {{Quoted("it's")}}, {{Quoted("a\\b")}}, {{Quoted("x' OR '1'='1")}}, {kNull}, {kUnset}, {{"''"}},
        {{"5"}}, {{"'5'"}}, {{"'a'"}}}},
      {"SELECT ID, V, N FROM T WHERE ID = ?",
       {{{"5"}}, {{"'5'"}}, {{"' 5'"}}, {{"'5abc'"}}, {{"5.0"}}, {{"4.5e0"}}, {kNull}, {{"-1"}},
        {{"9223372036854775807"}}, {{"'1 OR 1=1'"}}, {{"2"}}}},
      {"SELECT ID FROM T WHERE N BETWEEN ? AND ? ORDER BY ID",
       {{{"10"}, {"40"}}, {{"'10'"}, {"'40'"}}, {{"5.5"}, {"'60'"}}, {{"40"}, {"10"}}, {kNull, {"40"}},
        {{"-100"}, {"100"}}, {{"10"}, {"40"}}}},
      {"SELECT ID FROM T WHERE V LIKE ? ORDER BY ID",
       {{{"'a%'"}}, {{"'AB%'"}}, {{"'%'"}}, {{Quoted("a\\\\b")}}, {{"'_'"}}, {kNull}, {{"'%''%'"}}, {{"'a%'"}}}},
      {"SELECT ?, ? + 1, CONCAT(?, '|'), ? IS NULL",
       {{{"1"}, {"41"}, {"'x'"}, kNull}, {{"'1'"}, {"'41'"}, {Quoted("q'\\")}, {"0"}},
        {{"2.5"}, {"-1"}, {"''"}, kUnset}, {kNull, kNull, kNull, {"''"}}}},
      {"SELECT COUNT(*) FROM T WHERE ID IN (?, ?, ?) OR V = ?",
       {{{"1"}, {"2"}, {"3"}, {"'ab'"}}, {{"1"}, {"1"}, kNull, kNull}, {{"'7'"}, {"8"}, {"9"}, {Quoted("a\\b")}}}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Exec(std::string("PREPARE s FROM ") + Quoted(c.statement));
    for (const std::vector<Value>& values : c.value_sets) (void)Agree(c.statement, values, round++);
  }
}

// Values reach INSERT, UPDATE and DELETE as values: quotes, backslashes and
// statement-like texts are stored as they are and the table stays.
TEST_F(SqlPreparedStatements, ChangesStoreTheirValuesAsTheyAre) {
  Exec("PREPARE ins FROM 'INSERT INTO T VALUES (?, ?, ?)'");
  Exec("PREPARE upd FROM 'UPDATE T SET V = ?, N = N + ? WHERE ID = ?'");
  Exec("PREPARE del FROM 'DELETE FROM T WHERE ID = ? OR V = ?'");
  const std::string hostile = "'); DROP TABLE T; -- \\' \" ?";
  Exec("SET @id = 20, @v = " + Quoted(hostile) + ", @n = NULL");
  Exec("EXECUTE ins USING @id, @v, @n");
  Exec("SET @id = '21', @v = 'plain', @n = '7'");
  Exec("EXECUTE ins USING @id, @v, @n");
  unsigned error = 0;
  EXPECT_EQ(Query("SELECT ID, V, N FROM T WHERE ID >= 20 ORDER BY ID", &error),
            (Rows{{"20", hostile, "NULL"}, {"21", "plain", "7"}}));
  Exec("SET @v = 'a\\\\b''', @step = 5, @id = 21");
  Exec("EXECUTE upd USING @v, @step, @id");
  EXPECT_EQ(Query("SELECT V, N FROM T WHERE ID = 21", &error), (Rows{{"a\\b'", "12"}}));
  EXPECT_EQ(mysql_affected_rows(client_), 1u);
  Exec("SET @id = 20, @v = " + Quoted("it's"));
  Exec("EXECUTE del USING @id, @v");
  EXPECT_EQ(mysql_affected_rows(client_), 2u);
  EXPECT_EQ(Query("SELECT ID FROM T WHERE ID IN (2, 20, 21) ORDER BY ID", &error), (Rows{{"21"}}));
  // A duplicate key is refused as the literal INSERT is.
  Exec("SET @id = 21");
  EXPECT_EQ(ErrorOf("EXECUTE ins USING @id, @v, @n"), 1062u);
}

// A statement reads its table as it is at each execution: columns added,
// moved or dropped, an index gone, the table dropped and made again.
TEST_F(SqlPreparedStatements, SchemaChangesBetweenExecutionsAreSeen) {
  const std::string text = "SELECT * FROM T WHERE ID = ?";
  Exec("PREPARE s FROM " + Quoted(text));
  Exec("PREPARE byv FROM 'SELECT ID FROM T WHERE V = ?'");
  Exec("SET @id = 2, @v = 'ab'");
  unsigned error = 0;
  EXPECT_EQ(Query("EXECUTE s USING @id", &error), (Rows{{"2", "it's", "20"}}));
  EXPECT_EQ(Query("EXECUTE byv USING @v", &error), (Rows{{"8"}}));
  Exec("ALTER TABLE T ADD COLUMN X INT FIRST");
  EXPECT_EQ(Query("EXECUTE s USING @id", &error), (Rows{{"NULL", "2", "it's", "20"}}));
  Exec("DROP INDEX V_1 ON T");
  EXPECT_EQ(Query("EXECUTE byv USING @v", &error), (Rows{{"8"}}));
  Exec("ALTER TABLE T DROP COLUMN N");
  EXPECT_EQ(Query("EXECUTE s USING @id", &error), (Rows{{"NULL", "2", "it's"}}));
  Exec("DROP TABLE T");
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(ErrorOf("EXECUTE s USING @id"), 1146u);
  Exec("CREATE TABLE T (V VARCHAR(10), ID INT PRIMARY KEY)");
  Exec("INSERT INTO T VALUES ('new', 2), ('ab', 3)");
  EXPECT_EQ(Query("EXECUTE s USING @id", &error), (Rows{{"new", "2"}}));
  EXPECT_EQ(Query("EXECUTE byv USING @v", &error), (Rows{{"3"}}));
}

// The name's life: PREPARE from a literal or a variable, a new PREPARE of
// the name replaces it, a PREPARE that fails leaves no statement of the
// name, DEALLOCATE and DROP PREPARE free it; errors as MySQL's.
TEST_F(SqlPreparedStatements, NamesArePreparedReplacedAndFreedAsMySqlDoes) {
  unsigned error = 0;
  Exec("SET @q = 'SELECT V FROM T WHERE ID = ?', @one = 1, @two = 2");
  Exec("PREPARE s FROM @q");
  EXPECT_EQ(Query("EXECUTE s USING @one", &error), (Rows{{"a"}}));
  Exec("PREPARE s FROM 'SELECT N FROM T WHERE ID = ? OR ID = ? ORDER BY ID'");
  EXPECT_EQ(Query("EXECUTE s USING @one, @two", &error), (Rows{{"10"}, {"20"}}));
  EXPECT_EQ(ErrorOf("EXECUTE s USING @one"), 1210u);
  EXPECT_EQ(ErrorOf("EXECUTE s"), 1210u);
  EXPECT_EQ(ErrorOf("EXECUTE s USING @one, @two, @one"), 1210u);
  EXPECT_EQ(ErrorOf("EXECUTE S USING @one, @two"), 1243u);  // names are case-sensitive
  // Errors of the text come at PREPARE (those of the text sent alone), and
  // the old statement is gone.
  const unsigned syntax = ErrorOf("SELEC 1");
  EXPECT_NE(syntax, 0u);
  EXPECT_EQ(ErrorOf("PREPARE s FROM 'SELEC 1'"), syntax);
  EXPECT_EQ(ErrorOf("EXECUTE s USING @one, @two"), 1243u);
  EXPECT_EQ(ErrorOf("PREPARE s FROM 'SELECT * FROM NOSUCH WHERE ID = ?'"), 1146u);
  EXPECT_EQ(ErrorOf("EXECUTE s USING @one"), 1243u);
  EXPECT_EQ(ErrorOf("PREPARE s FROM 'EXECUTE t'"), 1295u);
  Exec("PREPARE s FROM 'SELECT ?'");
  // A statement that would free a statement as it runs is not prepared.
  EXPECT_EQ(ErrorOf("PREPARE x FROM 'DROP PREPARE s'"), 1295u);
  EXPECT_EQ(ErrorOf("PREPARE x FROM 'DEALLOCATE PREPARE s'"), 1295u);
  // Also when it names the statement PREPARE replaces, or none (MySQL
  // answers 1295 before looking the name up; it was 1243).
  EXPECT_EQ(ErrorOf("PREPARE x FROM 'DROP PREPARE x'"), 1295u);
  EXPECT_EQ(ErrorOf("PREPARE x FROM 'DROP PREPARE nosuch'"), 1295u);
  EXPECT_EQ(ErrorOf("PREPARE x FROM 'DEALLOCATE PREPARE x'"), 1295u);
  EXPECT_EQ(Query("EXECUTE s USING @two", &error), (Rows{{"2"}}));
  Exec("PREPARE t FROM 'SELECT ? + ?'");
  EXPECT_EQ(Query("EXECUTE t USING @one, @two", &error), (Rows{{"3"}}));
  Exec("DEALLOCATE PREPARE s");
  EXPECT_EQ(ErrorOf("EXECUTE s USING @one"), 1243u);
  EXPECT_EQ(ErrorOf("DEALLOCATE PREPARE s"), 1243u);
  Exec("DROP PREPARE t");
  EXPECT_EQ(ErrorOf("EXECUTE t USING @one, @two"), 1243u);
  // A statement without markers runs without USING.
  Exec("PREPARE c FROM 'SELECT COUNT(*) FROM T'");
  EXPECT_EQ(Query("EXECUTE c", &error), (Rows{{"8"}}));
}

// EXECUTE among other statements of one text: each result goes out in
// order, each saying whether another follows.
TEST_F(SqlPreparedStatements, ExecutionsInOneTextGiveTheirResultsInOrder) {
  ASSERT_EQ(mysql_set_server_option(client_, MYSQL_OPTION_MULTI_STATEMENTS_ON), 0) << mysql_error(client_);
  Exec("PREPARE s FROM 'SELECT V FROM T WHERE ID = ?'");
  ASSERT_EQ(mysql_query(client_, "SET @a = 1; EXECUTE s USING @a; SET @a = 8; EXECUTE s USING @a; SELECT 'end'"), 0)
      << mysql_error(client_);
  std::vector<Rows> results;
  do {
    MYSQL_RES* result = mysql_store_result(client_);
    if (result == nullptr) continue;
    Rows rows;
    while (MYSQL_ROW row = mysql_fetch_row(result)) rows.push_back({row[0] != nullptr ? row[0] : "NULL"});
    results.push_back(rows);
    mysql_free_result(result);
  } while (mysql_next_result(client_) == 0);
  EXPECT_EQ(mysql_errno(client_), 0u) << mysql_error(client_);
  EXPECT_EQ(results, (std::vector<Rows>{{{"a"}}, {{"ab"}}, {{"end"}}}));
}

}  // namespace
}  // namespace trelun::e2e
