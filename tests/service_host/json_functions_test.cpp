// The JSON functions and operators on a JSON column, through a stock client
// library: what a MySQL 5.7 client sends (->, ->>, JSON_EXTRACT in the
// select list and in WHERE, JSON_SET in an UPDATE, comparisons with numbers
// and texts, CAST to JSON) answers with MySQL's rows, column types and
// error numbers.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>
#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class JsonFunctionsOnColumns : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {
             "CREATE TABLE j (id INT PRIMARY KEY, d JSON)",
             R"(INSERT INTO j VALUES (1, '{"name":"pear","b":[1,2],"n":1}'))",
             R"(INSERT INTO j VALUES (2, '{"name":"fig","b":{"c":"x\\"y"},"n":2.0}'))",
             R"(INSERT INTO j VALUES (3, '{"name":"plum","n":"1"}'), (4, '[1,2,3]'), (5, NULL))",
         }) {
      const ClientReply reply = Run(statement);
      ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    }
  }
};

TEST_F(JsonFunctionsOnColumns, PathsReadTheStoredDocuments) {
  EXPECT_EQ(Answer(Run("SELECT id, JSON_EXTRACT(d, '$.b'), d->'$.name', d->>'$.name' FROM j ORDER BY id")),
            R"(1|[1, 2]|"pear"|pear;2|{"c": "x\"y"}|"fig"|fig;3|NULL|"plum"|plum;4|NULL|NULL|NULL;5|NULL|NULL|NULL)");
  EXPECT_EQ(Answer(Run("SELECT d->>'$.b.c', JSON_LENGTH(d), JSON_TYPE(d->'$.n'), JSON_KEYS(d) FROM j WHERE id = 2")),
            R"(x"y|3|DOUBLE|["b", "n", "name"])");
  EXPECT_EQ(Answer(Run("SELECT JSON_EXTRACT(d, '$[1]', '$[2]'), d->'$[*]' FROM j WHERE id = 4")), "[2, 3]|[1, 2, 3]");

  // The column type a client sees: JSON for documents, text for ->>.
  ASSERT_EQ(mysql_query(client_, "SELECT d->'$.b', d->>'$.name' FROM j WHERE id = 1"), 0)
      << mysql_error(client_);
  MYSQL_RES* result = mysql_store_result(client_);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(mysql_fetch_field_direct(result, 0)->type, MYSQL_TYPE_JSON);
  EXPECT_NE(mysql_fetch_field_direct(result, 1)->type, MYSQL_TYPE_JSON);
  mysql_free_result(result);
}

// An integer above BIGINT stays a whole number up to 2^64 - 1, as MySQL 5.7
// keeps it (an unsigned integer); beyond that it is a DOUBLE (its text as
// written, as every scalar of a column). Comparisons and the extra JSON
// column's paths read it alike.
TEST_F(JsonFunctionsOnColumns, IntegersAboveBigintStayWholeUpToTwoToThe64) {
  Ok(R"(INSERT INTO j VALUES (6, '{"u":18446744073709551615,"h":9223372036854775808,"o":18446744073709551616}'))");
  EXPECT_EQ(Answer(Run("SELECT d->'$.u', d->'$.h', d->'$.o', JSON_TYPE(d->'$.u'), JSON_TYPE(d->'$.o') "
                       "FROM j WHERE id = 6")),
            "18446744073709551615|9223372036854775808|18446744073709551616|UNSIGNED INTEGER|DOUBLE");
  const struct {
    const char* condition;
    const char* rows;
  } cases[] = {
      {"d->'$.u' = 18446744073709551615", "6"},
      {"d->'$.u' = 18446744073709551614", ""},
      {"d->'$.h' = 9223372036854775808", "6"},
      {"d->'$.h' > 9223372036854775807", "6"},
      {"d->'$.u' > d->'$.h'", "6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Answer(Run(std::string("SELECT id FROM j WHERE ") + c.condition)), c.rows) << c.condition;
  }
  Ok("CREATE TABLE e (id INT PRIMARY KEY)");
  Ok(R"(INSERT INTO e (id, $JSON) VALUES (1, '{"u":18446744073709551615,"o":18446744073709551616}'))");
  EXPECT_EQ(Answer(Run(R"(SELECT $."u", $."o" FROM e)")), "18446744073709551615|1.8446744073709552e19");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM e WHERE $."u" = 18446744073709551615)")), "1");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM e WHERE $."u" = 18446744073709551614)")), "");
}

// A function that gives a document is described as MySQL describes a JSON
// value: type JSON, binary character set, BLOB and BINARY flags; its
// counts and texts keep their own types. Prepared statements describe their
// columns alike.
TEST_F(JsonFunctionsOnColumns, DocumentResultsAreDescribedAsJson) {
  const char* query =
      "SELECT JSON_EXTRACT(d, '$.b'), JSON_ARRAY(id), JSON_OBJECT('k', id), JSON_SET(d, '$.z', 1), "
      "CAST(id AS JSON), JSON_EXTRACT(d, '$.none'), JSON_LENGTH(d), JSON_TYPE(d), JSON_UNQUOTE(d->'$.name') "
      "FROM j WHERE id = 1";
  constexpr unsigned documents = 6;
  auto check = [&](MYSQL_RES* metadata, const char* how) {
    ASSERT_NE(metadata, nullptr) << how;
    ASSERT_EQ(mysql_num_fields(metadata), documents + 3) << how;
    for (unsigned i = 0; i < documents; ++i) {
      const MYSQL_FIELD* field = mysql_fetch_field_direct(metadata, i);
      EXPECT_EQ(field->type, MYSQL_TYPE_JSON) << how << " column " << i;
      EXPECT_EQ(field->charsetnr, 63u) << how << " column " << i;
      EXPECT_EQ(field->flags & (BLOB_FLAG | BINARY_FLAG), unsigned{BLOB_FLAG | BINARY_FLAG}) << how << " column " << i;
      EXPECT_EQ(field->flags & NOT_NULL_FLAG, 0u) << how << " column " << i;
    }
    EXPECT_EQ(mysql_fetch_field_direct(metadata, documents)->type, MYSQL_TYPE_LONG) << how;
    EXPECT_NE(mysql_fetch_field_direct(metadata, documents + 1)->type, MYSQL_TYPE_JSON) << how;
    EXPECT_NE(mysql_fetch_field_direct(metadata, documents + 2)->type, MYSQL_TYPE_JSON) << how;
  };
  ASSERT_EQ(mysql_query(client_, query), 0) << mysql_error(client_);
  MYSQL_RES* result = mysql_store_result(client_);
  check(result, "text protocol");
  if (result != nullptr) {
    MYSQL_ROW row = mysql_fetch_row(result);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row[0], "[1, 2]");
    EXPECT_STREQ(row[2], R"({"k": 1})");
    EXPECT_EQ(row[5], nullptr);
    mysql_free_result(result);
  }

  MYSQL_STMT* statement = mysql_stmt_init(client_);
  ASSERT_EQ(mysql_stmt_prepare(statement, query, std::strlen(query)), 0) << mysql_stmt_error(statement);
  MYSQL_RES* described = mysql_stmt_result_metadata(statement);
  check(described, "prepared, before execution");
  if (described != nullptr) mysql_free_result(described);
  ASSERT_EQ(mysql_stmt_execute(statement), 0) << mysql_stmt_error(statement);
  ASSERT_EQ(mysql_stmt_store_result(statement), 0) << mysql_stmt_error(statement);
  char text[documents + 3][64] = {};
  unsigned long length[documents + 3] = {};
  my_bool is_null[documents + 3] = {};
  MYSQL_BIND bind[documents + 3];
  std::memset(bind, 0, sizeof bind);
  for (unsigned i = 0; i < documents + 3; ++i) {
    bind[i].buffer_type = MYSQL_TYPE_STRING;
    bind[i].buffer = text[i];
    bind[i].buffer_length = sizeof text[i];
    bind[i].length = &length[i];
    bind[i].is_null = &is_null[i];
  }
  ASSERT_EQ(mysql_stmt_bind_result(statement, bind), 0) << mysql_stmt_error(statement);
  ASSERT_EQ(mysql_stmt_fetch(statement), 0) << mysql_stmt_error(statement);
  EXPECT_EQ(std::string(text[0], length[0]), "[1, 2]");
  EXPECT_EQ(std::string(text[4], length[4]), "1");
  EXPECT_TRUE(is_null[5]);
  mysql_stmt_close(statement);
}

// JSON compares as JSON: a number with a number (1 = 1.0), a text with a
// JSON string, never with the number a string spells.
TEST_F(JsonFunctionsOnColumns, ConditionsCompareAsJson) {
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d->'$.n' = 1 ORDER BY id")), "1");
  // A JSON string orders after every number.
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d->'$.n' > 1 ORDER BY id")), "2;3");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d->'$.n' = '1' ORDER BY id")), "3");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d->'$.name' = 'fig'")), "2");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE d->>'$.name' LIKE 'p%' ORDER BY id")), "1;3");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE JSON_CONTAINS(d, '2', '$.b') ORDER BY id")), "1");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM j WHERE d = CAST('[1, 2, 3]' AS JSON))")), "4");
  // $[0] of a value that is no array is the value itself.
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE JSON_CONTAINS_PATH(d, 'one', '$.b', '$[0]') ORDER BY id")),
            "1;2;3;4");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE JSON_CONTAINS_PATH(d, 'all', '$.b', '$.n') ORDER BY id")), "1;2");
}

TEST_F(JsonFunctionsOnColumns, UpdatesChangeDocumentsAtPaths) {
  ASSERT_EQ(Run(R"(UPDATE j SET d = JSON_SET(d, '$.n', 10, '$.a', JSON_ARRAY('x', 1)) WHERE id = 1)").error, 0u);
  ASSERT_EQ(Run("UPDATE j SET d = JSON_REMOVE(d, '$.b') WHERE id = 2").error, 0u);
  ASSERT_EQ(Run("UPDATE j SET d = JSON_ARRAY_APPEND(d, '$', 4) WHERE id = 4").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT id, d FROM j WHERE id IN (1, 2, 4) ORDER BY id")),
            R"(1|{"a": ["x", 1], "b": [1, 2], "n": 10, "name": "pear"};2|{"n": 2.0, "name": "fig"};4|[1, 2, 3, 4])");
  // The changed document is stored as any JSON value: paths read it.
  EXPECT_EQ(Answer(Run("SELECT d->>'$.a[0]' FROM j WHERE id = 1")), "x");
}

// JSON_SEARCH answers paths as JSON, JSON_MERGE_PATCH patches stored
// documents, JSON_STORAGE_SIZE counts what the column stores.
TEST_F(JsonFunctionsOnColumns, SearchPatchAndStorageSize) {
  EXPECT_EQ(Answer(Run("SELECT id, JSON_SEARCH(d, 'all', 'p%') FROM j ORDER BY id")),
            R"(1|"$.name";2|NULL;3|"$.name";4|NULL;5|NULL)");
  EXPECT_EQ(Answer(Run(R"(SELECT JSON_SEARCH(d, 'one', 'x"y', NULL, '$.b') FROM j WHERE id = 2)")), R"("$.b.c")");
  EXPECT_EQ(Answer(Run("SELECT id FROM j WHERE JSON_SEARCH(d, 'one', '_ig') IS NOT NULL")), "2");
  EXPECT_EQ(Answer(Run("SELECT d->>'$.name' FROM j WHERE JSON_SEARCH(d, 'one', 'plum') = '$.name'")), "plum");
  ASSERT_EQ(mysql_query(client_, "SELECT JSON_SEARCH(d, 'all', '%') FROM j WHERE id = 1"), 0) << mysql_error(client_);
  MYSQL_RES* result = mysql_store_result(client_);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(mysql_fetch_field_direct(result, 0)->type, MYSQL_TYPE_JSON);
  MYSQL_ROW row = mysql_fetch_row(result);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], R"("$.name")");
  mysql_free_result(result);

  ASSERT_EQ(Run(R"(UPDATE j SET d = JSON_MERGE_PATCH(d, '{"b": null, "n": {"m": 1}, "z": [1]}') WHERE id = 1)").error,
            0u);
  EXPECT_EQ(Answer(Run("SELECT d FROM j WHERE id = 1")), R"({"n": {"m": 1}, "name": "pear", "z": [1]})");
  EXPECT_EQ(Answer(Run("SELECT JSON_STORAGE_SIZE(d), JSON_STORAGE_SIZE('[1, 2, 3]') FROM j WHERE id = 4")),
            "63|63");

  const ClientReply refused = Run("SELECT JSON_SEARCH(d, 'any', 'x') FROM j");
  EXPECT_EQ(refused.error, 3154u);
  EXPECT_NE(refused.message.find("json_search"), std::string::npos) << refused.message;
  EXPECT_EQ(Run("SELECT JSON_CONTAINS_PATH(d, 'some', '$.a') FROM j").error, 3154u);
}

// The aggregates build one document per group: an array of the values
// (NULL as null), an object of names and values in normal form (of two
// equal names the first stays); a group without rows is NULL.
TEST_F(JsonFunctionsOnColumns, AggregatesBuildDocumentsPerGroup) {
  EXPECT_EQ(Answer(Run("SELECT JSON_ARRAYAGG(id) FROM j WHERE id < 4")), "[1, 2, 3]");
  EXPECT_EQ(Answer(Run("SELECT JSON_ARRAYAGG(d->'$.n') FROM j WHERE id <= 5")), R"([1, 2.0, "1", null, null])");
  EXPECT_EQ(Answer(Run("SELECT JSON_OBJECTAGG(d->>'$.name', id) FROM j WHERE id < 4")),
            R"({"fig": 2, "pear": 1, "plum": 3})");
  EXPECT_EQ(Answer(Run("SELECT JSON_OBJECTAGG('k', id) FROM j")), R"({"k": 1})");
  EXPECT_EQ(Answer(Run("SELECT id % 2, JSON_ARRAYAGG(d->'$.name') FROM j GROUP BY id % 2 ORDER BY 1")),
            R"(0|["fig", null];1|["pear", "plum", null])");
  EXPECT_EQ(Answer(Run("SELECT JSON_ARRAYAGG(id), JSON_OBJECTAGG('k', id) FROM j WHERE id > 9")), "NULL|NULL");
  EXPECT_EQ(Run("SELECT JSON_OBJECTAGG(d->>'$.name', id) FROM j").error, 3158u);

  ASSERT_EQ(mysql_query(client_, "SELECT JSON_ARRAYAGG(id) FROM j"), 0) << mysql_error(client_);
  MYSQL_RES* result = mysql_store_result(client_);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(mysql_fetch_field_direct(result, 0)->type, MYSQL_TYPE_JSON);
  mysql_free_result(result);
}

TEST_F(JsonFunctionsOnColumns, RefusalsAreMysqlErrors) {
  ClientReply reply = Run(R"(SELECT JSON_EXTRACT('{"a": 1', '$.a'))");
  EXPECT_EQ(reply.error, 3140u);
  EXPECT_NE(reply.message.find("Invalid JSON text in argument 1 to function json_extract: "), std::string::npos)
      << reply.message;
  EXPECT_EQ(std::string(mysql_sqlstate(client_)), "22032");
  EXPECT_EQ(Run("SELECT d->'$a' FROM j").error, 3143u);
  EXPECT_EQ(Run("SELECT JSON_SET(d, '$.*', 1) FROM j").error, 3149u);
  EXPECT_EQ(Run("SELECT JSON_REMOVE(d, '$') FROM j").error, 3153u);
  EXPECT_EQ(Run("SELECT JSON_OBJECT(NULL, 1)").error, 3158u);
  // An odd count of JSON_OBJECT is MySQL's parameter-count error, one
  // argument (refused while the statement is parsed) as three.
  for (const char* odd : {"SELECT JSON_OBJECT('a')", "SELECT JSON_OBJECT('a', 1, 'b')"}) {
    const ClientReply refused = Run(odd);
    EXPECT_EQ(refused.error, 1582u) << odd;
    EXPECT_NE(refused.message.find("Incorrect parameter count in the call to native function 'JSON_OBJECT'"),
              std::string::npos)
        << odd << ": " << refused.message;
  }
  EXPECT_EQ(Run("SELECT CAST('[1,' AS JSON)").error, 3140u);
  EXPECT_EQ(Answer(Run("SELECT JSON_EXTRACT(NULL, '$'), JSON_VALID('[1,]'), JSON_QUOTE('a\"b')")), "NULL|0|\"a\\\"b\"");
}

}  // namespace
}  // namespace trelun::e2e
