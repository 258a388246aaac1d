// SHOW and DESCRIBE through the statement entry: the generated SELECT text
// byte for byte, the ShowArgument the head points to, the counters, the
// refusals, names typed with quotes and backslashes staying one literal,
// and every generated text accepted by the real SELECT parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "core/text/sql_mode.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/tests/front/parse_fixture.h"

namespace trelun {
namespace {

// The text the SELECT parser was handed.
std::string selectText;

int32_t KeepSelectText(CParseSql& parser, const StatementCall& call) {
  selectText.assign(*call.text, static_cast<size_t>(call.length));
  return parser.FinishStatement();
}

StatementParsers CapturingParsers() {
  StatementParsers parsers = BuiltInStatementParsers();
  parsers.select = KeepSelectText;
  return parsers;
}
const StatementParsers kCapturing = CapturingParsers();

struct Argument {
  std::string object;
  std::string database;
  int32_t kind = 0;
};

class ShowStatementTest : public testing::ParseFixture {
 protected:
  void SetUp() override {
    ParseFixture::SetUp();
    parser_.parsers = &kCapturing;
    session_.database = 7;
    session_.database_name = "test";
    selectText.clear();
  }

  int32_t Parse(const std::string& text) {
    Rebind();
    selectText.clear();
    KeywordID first = 0;
    return parser_.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, &session_);
  }

  StatementHeadRecord Head() const { return LoadRecord<StatementHeadRecord>(parser_.Head()); }

  // The ShowArgument the head points to; false when there is none.
  bool ReadArgument(Argument& out) const {
    const uint32_t handle = Head().explain_reference;
    if (handle == 0) return false;
    const uint8_t* base = parser_.Head();
    const ShowArgument argument = LoadRecord<ShowArgument>(base + handle);
    EXPECT_EQ(argument.reserved, 0);
    out.object = argument.object_name == 0 ? "" : reinterpret_cast<const char*>(base + argument.object_name);
    out.database = argument.database_name == 0 ? "" : reinterpret_cast<const char*>(base + argument.database_name);
    out.kind = argument.kind;
    return true;
  }
};

constexpr const char* kDatabases = R"(SELECT * FROM (SELECT SCHEMA_NAME as "Database" FROM SYS.V$SCHEMATA) )";
constexpr const char* kFields = "SELECT Field,Type,Null,Key,Default,Extra FROM SYS.V$FIELDS ";
constexpr const char* kFullFields =
    "SELECT Field,Type,Collation,Null,Key,Default,Extra,Privileges,Comment FROM SYS.V$FIELDS ";

TEST_F(ShowStatementTest, GeneratedTextsByteForByte) {
  struct Case {
    const char* sql;
    std::string text;
  };
  const Case cases[] = {
      {"SHOW DATABASES", kDatabases},
      {"show databases", kDatabases},
      {"SHOW SCHEMAS", kDatabases},
      {"SHOW DATABASES LIKE 'a%'", std::string(kDatabases) + " WHERE Database LIKE 'a%'"},
      {"SHOW DATABASES WHERE Database <> 'x';", std::string(kDatabases) + " WHERE Database <> 'x'"},
      {"SHOW DATABASES LIMIT 2", std::string(kDatabases) + " LIMIT 2"},
      {"SHOW TABLES",
       "SELECT * FROM (SELECT TABLE_NAME `Tables_in_test` FROM SYS.V$TABLES)  ORDER BY `Tables_in_test`"},
      {"SHOW FULL TABLES FROM db1 LIKE 't%'",
       "SELECT * FROM (SELECT TABLE_NAME `Tables_in_db1`,TABLE_TYPE Table_type FROM SYS.V$TABLES)   WHERE "
       "`Tables_in_db1` LIKE 't%' ORDER BY `Tables_in_db1`"},
      {"SHOW TABLES IN db1 LIMIT 3",
       "SELECT * FROM (SELECT TABLE_NAME `Tables_in_db1` FROM SYS.V$TABLES)  ORDER BY `Tables_in_db1` LIMIT 3"},
      {"SHOW TABLES WHERE `Tables_in_test` = 'a'",
       "SELECT * FROM (SELECT TABLE_NAME `Tables_in_test` FROM SYS.V$TABLES)  WHERE `Tables_in_test` = 'a' "
       "ORDER BY `Tables_in_test`"},
      {"SHOW FULL TABLES WHERE Table_type = 'VIEW'  LIMIT 2",
       "SELECT * FROM (SELECT TABLE_NAME `Tables_in_test`,TABLE_TYPE Table_type FROM SYS.V$TABLES)   WHERE "
       "Table_type = 'VIEW' ORDER BY `Tables_in_test` LIMIT 2"},
      {"SHOW COLUMNS FROM t WHERE Field IN (SELECT a FROM u LIMIT 1)",
       std::string(kFields) + " WHERE Field IN (SELECT a FROM u LIMIT 1) ORDER BY FIELDNO"},
      {"SHOW COLUMNS FROM t", std::string(kFields) + " ORDER BY FIELDNO"},
      {"SHOW FULL FIELDS IN t FROM db1 LIKE 'a%'", std::string(kFullFields) + " WHERE Field LIKE 'a%' ORDER BY FIELDNO"},
      {"SHOW COLUMNS FROM db1.t LIMIT 1", std::string(kFields) + " ORDER BY FIELDNO LIMIT 1"},
      {"SHOW VARIABLES", "SELECT * FROM SYS.V$VARIABLES"},
      {"SHOW GLOBAL VARIABLES LIKE 'max%'", "SELECT * FROM SYS.V$VARIABLES WHERE VARIABLE_NAME LIKE 'max%'"},
      {"SHOW SESSION STATUS WHERE VARIABLE_NAME = 'Uptime'",
       "SELECT * FROM SYS.V$STATUS WHERE VARIABLE_NAME = 'Uptime'"},
      {"DESC t", "SELECT Field,Type,Null,Key,Default,Extra FROM SYS.V$FIELDS ORDER BY FIELDNO"},
      {"DESCRIBE db1.t", "SELECT Field,Type,Null,Key,Default,Extra FROM SYS.V$FIELDS ORDER BY FIELDNO"},
      {"EXPLAIN db1.t", "SELECT Field,Type,Null,Key,Default,Extra FROM SYS.V$FIELDS ORDER BY FIELDNO"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    EXPECT_EQ(selectText, c.text) << c.sql;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kSelect)) << c.sql;
    EXPECT_EQ(Head().change_mark, 0) << c.sql;
  }
}

TEST_F(ShowStatementTest, ArgumentNamesTheObjectDatabaseAndKind) {
  struct Case {
    const char* sql;
    bool present;
    Argument expected;
  };
  const Case cases[] = {
      {"SHOW DATABASES", false, {}},
      {"SHOW TABLES", true, {"", "", 0}},
      {"SHOW TABLES FROM `my db`", true, {"", "my db", 0}},
      {"SHOW COLUMNS FROM t", true, {"t", "", 0}},
      {"SHOW COLUMNS FROM t FROM db1", true, {"t", "db1", 0}},
      {"SHOW COLUMNS FROM db1.t", true, {"t", "db1", 0}},
      {"SHOW COLUMNS FROM NODE t", true, {"t", "", 185}},
      {"SHOW COLUMNS FROM RELATION db1.t", true, {"t", "db1", 186}},
      {"SHOW COLUMNS FROM NODE.t", true, {"t", "NODE", 0}},
      {"SHOW COLUMNS FROM node FROM db1", true, {"node", "db1", 0}},
      {"SHOW VARIABLES", true, {"", "", 0}},
      {"SHOW GLOBAL STATUS", true, {"", "", 399}},
      {"SHOW SESSION VARIABLES", true, {"", "", 294}},
      {"DESC t", true, {"t", "", 0}},
      {"DESC NODE t", true, {"t", "", 185}},
      {"DESC NODE.t", true, {"t", "NODE", 0}},
      {"DESC RELATION db1.t", true, {"t", "db1", 186}},
      {"DESCRIBE `a``b`.`c d`", true, {"c d", "a`b", 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    Argument got;
    ASSERT_EQ(ReadArgument(got), c.present) << c.sql;
    EXPECT_EQ(got.object, c.expected.object) << c.sql;
    EXPECT_EQ(got.database, c.expected.database) << c.sql;
    EXPECT_EQ(got.kind, c.expected.kind) << c.sql;
  }
}

TEST_F(ShowStatementTest, MalformedFormsAreRefused) {
  struct Case {
    const char* sql;
    int32_t code;
  };
  const Case cases[] = {
      {"SHOW FULL DATABASES", kShowStatementSyntaxError},
      {"SHOW DATABASES LIKE", kShowStatementSyntaxError},
      {"SHOW DATABASES LIKE 'a' 'b'", kShowStatementSyntaxError},
      {"SHOW DATABASES LIKE a", kShowStatementSyntaxError},
      {"SHOW DATABASES ORDER BY 1", kShowStatementSyntaxError},
      {"SHOW TABLES FROM", kShowStatementSyntaxError},
      {"SHOW COLUMNS", kShowStatementSyntaxError},
      {"SHOW COLUMNS t", kShowStatementSyntaxError},
      {"SHOW COLUMNS FROM t FROM", kShowStatementSyntaxError},
      {"SHOW COLUMNS FROM db1.", kShowStatementSyntaxError},
      {"SHOW COLUMNS FROM t x", kShowStatementSyntaxError},
      {"SHOW FULL VARIABLES", kShowStatementSyntaxError},
      {"SHOW BANANAS", kUnderDevelopment},
      {"DESCRIBE", kDescStatementSyntaxError},
      {"DESC a.b.c", kDescStatementSyntaxError},
      {"DESC a b", kDescStatementSyntaxError},
      {"DESC NODE", kOk},  // a table named NODE
      {"DESC t.", kDescStatementSyntaxError},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
}

TEST_F(ShowStatementTest, UnknownFormPointsAtItsMainWord) {
  ASSERT_EQ(Parse("SHOW BANANAS"), kUnderDevelopment);
  EXPECT_EQ(parser_.errorWord, 0);
  ASSERT_EQ(Parse("SHOW FULL BANANAS"), kUnderDevelopment);
  EXPECT_EQ(parser_.errorWord, 1);
}

TEST_F(ShowStatementTest, TablesWithoutADatabaseAreRefused) {
  session_.database = 0;
  session_.database_name.clear();
  EXPECT_EQ(Parse("SHOW TABLES"), kNoDatabaseSelected);
  EXPECT_EQ(Parse("SHOW TABLES FROM db1"), kOk);
}

TEST_F(ShowStatementTest, TypedNamesStayOneLiteralOrIdentifier) {
  ASSERT_EQ(Parse(R"(SHOW DATABASES LIKE 'it''s\\' )"), kOk);
  EXPECT_EQ(selectText, std::string(kDatabases) + R"( WHERE Database LIKE 'it''s\\')");
  ASSERT_EQ(Parse(R"(SHOW DATABASES LIKE "a'b\" OR 1=1")"), kOk);
  EXPECT_EQ(selectText, std::string(kDatabases) + R"( WHERE Database LIKE 'a''b" OR 1=1')");
  session_.sql_mode = sql_mode::kNoBackslashEscapes;
  ASSERT_EQ(Parse(R"(SHOW DATABASES LIKE 'a\')"), kOk);
  EXPECT_EQ(selectText, std::string(kDatabases) + R"( WHERE Database LIKE 'a\')");
  session_.sql_mode = 0;
  ASSERT_EQ(Parse("SHOW TABLES FROM `x``) UNION SELECT 1 --`"), kOk);
  EXPECT_EQ(selectText,
            "SELECT * FROM (SELECT TABLE_NAME `Tables_in_x``) UNION SELECT 1 --` FROM SYS.V$TABLES)  ORDER BY "
            "`Tables_in_x``) UNION SELECT 1 --`");
}

// A catalogue that knows only db1.t.
class OneTable final : public TableObjectLookup {
 public:
  int32_t Find(const char* schema, const char* name, uint8_t /*databaseNo*/, ObjectInfo*& object) const override {
    object = nullptr;
    const bool known = std::string(name) == "t" && (schema[0] == '\0' || std::string(schema) == "db1");
    return known ? kOk : kTableNotFound;
  }
};

TEST_F(ShowStatementTest, ATableTheCatalogueDoesNotKnowIsRefusedWithItsName) {
  static const OneTable catalogue;
  parser_.tableObjects = &catalogue;
  struct Case {
    const char* sql;
    int32_t code;
    const char* named;
  };
  const Case cases[] = {
      {"SHOW COLUMNS FROM t", kOk, ""},
      {"DESCRIBE db1.t", kOk, ""},
      {"SHOW FULL COLUMNS FROM missing", kTableNotFound, "missing"},
      {"SHOW COLUMNS FROM t FROM db2", kTableNotFound, "t"},
      {"DESC db2.t", kTableNotFound, "t"},
      {"EXPLAIN gone", kTableNotFound, "gone"},
  };
  for (const Case& c : cases) {
    parser_.messageArgument[0] = '\0';
    EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
    EXPECT_STREQ(parser_.messageArgument, c.named) << c.sql;
  }
}

TEST_F(ShowStatementTest, TailPastTheTextLimitIsRefused) {
  std::string fits = "SHOW VARIABLES WHERE VARIABLE_NAME = '";
  const size_t room = 1020 - std::strlen("SELECT * FROM SYS.V$VARIABLES WHERE VARIABLE_NAME = ''");
  std::string exact = fits + std::string(room, 'x') + "'";
  ASSERT_EQ(Parse(exact), kOk);
  EXPECT_EQ(selectText.size(), 1020u);
  EXPECT_EQ(Parse(fits + std::string(room + 1, 'x') + "'"), kShowStatementSyntaxError);
  EXPECT_EQ(Parse("SHOW VARIABLES LIKE '" + std::string(2000, '%') + "'"), kShowStatementSyntaxError);
}

TEST_F(ShowStatementTest, EachFormCountsItsStatement) {
  struct Case {
    const char* sql;
    const char* counter;
  };
  const Case cases[] = {
      {"SHOW DATABASES", "Com_show_databases"},   {"SHOW FULL TABLES", "Com_show_tables"},
      {"SHOW COLUMNS FROM t", "Com_show_fields"}, {"SHOW GLOBAL VARIABLES", "Com_show_variables"},
      {"SHOW STATUS", "Com_show_status"},
  };
  for (const Case& c : cases) {
    const uint64_t before = ReadStatementCounter(c.counter);
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    EXPECT_EQ(ReadStatementCounter(c.counter), before + 1) << c.sql;
  }
  const uint64_t fields = ReadStatementCounter("Com_show_fields");
  ASSERT_EQ(Parse("DESC t"), kOk);
  EXPECT_EQ(ReadStatementCounter("Com_show_fields"), fields);
}

// The texts through the real SELECT parser: each is a query it accepts.
TEST_F(ShowStatementTest, GeneratedTextsParseAsQueries) {
  parser_.parsers = nullptr;
  for (const char* sql : {"SHOW DATABASES LIKE 'a%'", "SHOW FULL TABLES FROM db1 WHERE Table_type = 'VIEW' LIMIT 2",
                          "SHOW TABLES LIMIT 1", "SHOW FULL COLUMNS FROM t LIKE 'a%'", "SHOW COLUMNS FROM t LIMIT 2",
                          "SHOW GLOBAL VARIABLES LIKE 'max%'", "SHOW STATUS WHERE VARIABLE_NAME = 'x'", "DESC db1.t",
                          "SHOW SCHEMAS WHERE Database = 'x'",
                          "SHOW TABLES WHERE `Tables_in_test` IN (SELECT a FROM t LIMIT 1) LIMIT 2"}) {
    EXPECT_EQ(Parse(sql), kOk) << sql << " word " << parser_.errorWord;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kSelect)) << sql;
  }
}

}  // namespace
}  // namespace trelun
