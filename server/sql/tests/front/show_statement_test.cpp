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
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/tests/front/parse_fixture.h"
#include "server/sql/tests/support/plain_parse_session.h"
#include "server/system/accounts/privilege_bits.h"

namespace trelun {
namespace {

// The text the SELECT parser was handed.
std::string selectText;

// Takes the place of the built-in SELECT parser in the parser table. It copies the generated text
// by its explicit length and finishes the statement without parsing it, so a kOk from a test that
// uses kCapturing says nothing about whether the text is a valid query.
int32_t KeepSelectText(ServerSqlParser& parser, const StatementCall& call) {
  selectText.assign(*call.text, static_cast<size_t>(call.length));
  return parser.FinishStatement();
}

// Copies the built-in table and replaces only the select entry, so the forms that are not
// rewritten into a SELECT still take their usual path.
StatementParsers CapturingParsers() {
  RegisterBuiltInParsers();  // made before the test environment runs
  StatementParsers parsers = BuiltInStatementParsers();
  parsers.select = KeepSelectText;
  return parsers;
}
// Built during static initialization, which is why the registration above cannot wait for the test
// environment. The fixture hands its address to the parser, so it has to live as long as the tests
// run.
const StatementParsers kCapturing = CapturingParsers();

// An owned copy of the names and kind in a ShowArgument, for comparing. An absent name and an
// empty one both become "", so the two cannot be told apart here.
struct Argument {
  std::string object;
  std::string database;
  int32_t kind = 0;
};

// Parses with a session whose current database is "test", which is where the expected
// `Tables_in_test` comes from when a statement names no database. By default the SELECT step is
// captured; a test that wants the real one sets parser_.parsers to nullptr.
class ShowStatementTest : public testing::ParseFixture {
 protected:
  void SetUp() override {
    ParseFixture::SetUp();
    parser_.parsers = &kCapturing;
    session_.database = 7;
    session_.database_name = "test";
    // selectText is shared by the whole process, so text left by an earlier test has to go before
    // this one starts.
    selectText.clear();
  }

  // Parses one statement against session_. Clearing selectText first matters for the forms that
  // generate no SELECT: without it they would show the text of the statement before. The text is
  // passed with its length, so a terminating NUL is not relied on.
  int32_t Parse(const std::string& text) {
    Rebind();
    selectText.clear();
    KeywordID first = 0;
    return parser_.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, &session_);
  }

  // Returns a copy of the head of the statement parsed last, so call it again after each Parse.
  StatementHeadRecord Head() const { return LoadRecord<StatementHeadRecord>(parser_.Head()); }

  // With present false, expected stays default, and it must: ExpectArgument compares the three
  // fields in that case too, against an Argument nothing has filled.
  struct ArgumentCase {
    const char* sql;
    bool present;
    Argument expected;
  };
  // The ASSERTs leave only this helper, not the test calling it, so one failing statement does not
  // keep the remaining cases of a table from running.
  void ExpectArgument(const ArgumentCase& c) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    Argument got;
    ASSERT_EQ(ReadArgument(got), c.present) << c.sql;
    EXPECT_EQ(got.object, c.expected.object) << c.sql;
    EXPECT_EQ(got.database, c.expected.database) << c.sql;
    EXPECT_EQ(got.kind, c.expected.kind) << c.sql;
  }

  // The ShowArgument the head points to, and the first column's heading
  // it records ("" for none); false when there is none.
  bool ReadArgument(Argument& out, std::string* heading = nullptr) const {
    // The reference is a byte offset from the head, and 0 means that the statement has no
    // ShowArgument.
    const uint32_t handle = Head().explain_reference;
    if (handle == 0) return false;
    const uint8_t* base = parser_.Head();
    // LoadRecord yields a copy, so the name offsets inside it have to be added to base, the start
    // of the document, and not to the address of this local.
    const ShowArgument argument = LoadRecord<ShowArgument>(base + handle);
    if (heading != nullptr) {
      *heading = argument.heading == 0 ? "" : reinterpret_cast<const char*>(base + argument.heading);
    }
    // Offset 0 stands for a name that was not given. Any other offset leads to a string that is
    // read up to its NUL.
    out.object = argument.object_name == 0 ? "" : reinterpret_cast<const char*>(base + argument.object_name);
    out.database = argument.database_name == 0 ? "" : reinterpret_cast<const char*>(base + argument.database_name);
    out.kind = argument.kind;
    return true;
  }
};

// The trailing blank counts, because the comparisons are byte for byte: a tail is added with its
// own leading blank, giving two blanks before WHERE or LIMIT.
constexpr const char* kDatabases = R"(SELECT * FROM (SELECT SCHEMA_NAME as "Database" FROM SYS.V$SCHEMATA) )";
constexpr const char* kFields = "SELECT `Field`,`Type`,`Null`,`Key`,`Default`,`Extra` FROM SYS.V$FIELDS ";
constexpr const char* kFullFields =
    "SELECT `Field`,`Type`,`Collation`,`Null`,`Key`,`Default`,`Extra`,`Privileges`,`Comment` FROM SYS.V$FIELDS ";

// SHOW DATABASES LIKE heads its column with the pattern, as MySQL does.
std::string DatabasesLike(const std::string& heading) {
  // Cuts the nine characters "SELECT * " off kDatabases and puts a named column in their place.
  // The heading "Database (a%)" gives SELECT `Database` AS `Database (a%)` FROM (SELECT
  // SCHEMA_NAME ... and so on. The heading is inserted as it stands, so the caller must pass it
  // without a backquote.
  return "SELECT `Database` AS `" + heading + "` " + std::string(kDatabases).substr(std::strlen("SELECT * "));
}

// Pins the whole rewrite, including blanks, the place of ORDER BY and the headings. A change in
// spacing alone makes it fail.
TEST_F(ShowStatementTest, GeneratedTextsByteForByte) {
  struct Case {
    const char* sql;
    std::string text;
  };
  // ORDER BY goes between the typed condition and the typed LIMIT, so LIMIT has to be split off
  // the tail; the LIMIT inside the IN subquery must not be mistaken for it. A closing semicolon
  // and trailing blanks are dropped. For the pattern x\_% the heading shows the value with its
  // single backslash, while the literal in the query doubles it to x\\_% so that the SELECT parser
  // reads the same value back.
  const Case cases[] = {
      {"SHOW DATABASES", kDatabases},
      {"show databases", kDatabases},
      {"SHOW SCHEMAS", kDatabases},
      {"SHOW DATABASES LIKE 'a%'", DatabasesLike("Database (a%)") + " WHERE Database LIKE 'a%'"},
      {"SHOW DATABASES WHERE Database <> 'x';", std::string(kDatabases) + " WHERE Database <> 'x'"},
      {"SHOW DATABASES LIMIT 2", std::string(kDatabases) + " LIMIT 2"},
      {"SHOW TABLES",
       "SELECT * FROM (SELECT TABLE_NAME `Tables_in_test` FROM SYS.V$TABLES)  ORDER BY `Tables_in_test`"},
      {"SHOW FULL TABLES FROM db1 LIKE 't%'",
       "SELECT `Tables_in_db1` AS `Tables_in_db1 (t%)`, Table_type FROM (SELECT TABLE_NAME `Tables_in_db1`,"
       "TABLE_TYPE Table_type FROM SYS.V$TABLES)   WHERE `Tables_in_db1` LIKE 't%' ORDER BY `Tables_in_db1`"},
      {"SHOW TABLES LIKE 'x\\_%'",
       "SELECT `Tables_in_test` AS `Tables_in_test (x\\_%)` FROM (SELECT TABLE_NAME `Tables_in_test` FROM "
       "SYS.V$TABLES)  WHERE `Tables_in_test` LIKE 'x\\\\_%' ORDER BY `Tables_in_test`"},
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
      {"SHOW FULL FIELDS IN t FROM db1 LIKE 'a%'", std::string(kFullFields) + " WHERE `Field` LIKE 'a%' ORDER BY FIELDNO"},
      {"SHOW COLUMNS FROM db1.t LIMIT 1", std::string(kFields) + " ORDER BY FIELDNO LIMIT 1"},
      {"SHOW VARIABLES", "SELECT VARIABLE_NAME AS Variable_name, VALUE AS Value FROM SYS.V$VARIABLES"},
      {"SHOW GLOBAL VARIABLES LIKE 'max%'",
       "SELECT VARIABLE_NAME AS Variable_name, VALUE AS Value FROM SYS.V$VARIABLES WHERE VARIABLE_NAME LIKE 'max%'"},
      {"SHOW SESSION STATUS WHERE VARIABLE_NAME = 'Uptime'",
       "SELECT VARIABLE_NAME AS Variable_name, VALUE AS Value FROM SYS.V$STATUS WHERE VARIABLE_NAME = 'Uptime'"},
      {"DESC t", "SELECT `Field`,`Type`,`Null`,`Key`,`Default`,`Extra` FROM SYS.V$FIELDS ORDER BY FIELDNO"},
      {"DESCRIBE db1.t", "SELECT `Field`,`Type`,`Null`,`Key`,`Default`,`Extra` FROM SYS.V$FIELDS ORDER BY FIELDNO"},
      {"EXPLAIN db1.t", "SELECT `Field`,`Type`,`Null`,`Key`,`Default`,`Extra` FROM SYS.V$FIELDS ORDER BY FIELDNO"},
  };
  // A statement that fails to parse ends the test, since its head and text would mean nothing; a
  // wrong text is reported and the loop goes on.
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    EXPECT_EQ(selectText, c.text) << c.sql;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kSelect)) << c.sql;
    EXPECT_EQ(Head().change_mark, 0) << c.sql;
  }
}

// The database a form names does not filter the generated text, so the ShowArgument is the only
// place that carries it beyond the column heading of SHOW TABLES. These cases pin that hand-over.
TEST_F(ShowStatementTest, ArgumentNamesTheObjectDatabaseAndKind) {
  // NODE and RELATION qualify the object only when a name follows them: NODE t gives table t with
  // kind 185, but NODE.t is table t in database NODE, and node FROM db1 is a table called node.
  // Names arrive unquoted, so `a``b` is recorded as a`b. GLOBAL and SESSION set the kind as well,
  // with both names left empty.
  const ArgumentCase cases[] = {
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
  for (const ArgumentCase& c : cases) ExpectArgument(c);
}

// SHOW and DESCRIBE report malformed text with different codes, so each case states which one it
// expects.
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
      {"SHOW BANANAS", kShowStatementSyntaxError},
      {"DESCRIBE", kDescStatementSyntaxError},
      {"DESC a.b.c", kDescStatementSyntaxError},
      {"DESC a b", kDescStatementSyntaxError},
      {"DESC NODE", kOk},  // a table named NODE
      {"DESC t.", kDescStatementSyntaxError},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
}

// A word no SHOW form of MySQL begins with is a syntax error at that word.
TEST_F(ShowStatementTest, UnknownFormPointsAtItsMainWord) {
  // errorWord counts from the word after SHOW, starting at 0: BANANAS is word 0 here, and word 1
  // once FULL stands before it.
  ASSERT_EQ(Parse("SHOW BANANAS"), kShowStatementSyntaxError);
  EXPECT_EQ(parser_.errorWord, 0);
  ASSERT_EQ(Parse("SHOW FULL BANANAS"), kShowStatementSyntaxError);
  EXPECT_EQ(parser_.errorWord, 1);
}

// Only the form that falls back on the session's database needs one. Naming a database in the
// statement is enough, even with none selected.
TEST_F(ShowStatementTest, TablesWithoutADatabaseAreRefused) {
  session_.database = 0;
  session_.database_name.clear();
  EXPECT_EQ(Parse("SHOW TABLES"), kNoDatabaseSelected);
  EXPECT_EQ(Parse("SHOW TABLES FROM db1"), kOk);
}

// A typed literal is decoded to its value and then written out again. The tests check both places
// where the value lands: raw in the heading, and quoted anew in the LIKE literal, where a quote or
// backslash must not end the literal early.
TEST_F(ShowStatementTest, TypedNamesStayOneLiteralOrIdentifier) {
  ASSERT_EQ(Parse(R"(SHOW DATABASES LIKE 'it''s\\' )"), kOk);
  EXPECT_EQ(selectText, DatabasesLike(R"(Database (it's\))") + R"( WHERE Database LIKE 'it''s\\')");
  // Typed between double quotes, the value is a'b" OR 1=1. The rewrite always emits single quotes
  // here, so the single quote is doubled and the double quote needs no escape.
  ASSERT_EQ(Parse(R"(SHOW DATABASES LIKE "a'b\" OR 1=1")"), kOk);
  EXPECT_EQ(selectText, DatabasesLike(R"(Database (a'b" OR 1=1))") + R"( WHERE Database LIKE 'a''b" OR 1=1')");
  // In this mode a backslash is an ordinary character, so 'a\' is a complete literal. It must be
  // written back with a single backslash, because doubling it would make the SELECT look for a
  // different value.
  session_.sql_mode = sql_mode::kNoBackslashEscapes;
  ASSERT_EQ(Parse(R"(SHOW DATABASES LIKE 'a\')"), kOk);
  EXPECT_EQ(selectText, DatabasesLike(R"(Database (a\))") + R"( WHERE Database LIKE 'a\')");
  session_.sql_mode = 0;
  // A pattern whose value holds a NUL byte, or one too long to head a
  // column, leaves the column's own name as the heading.
  ASSERT_EQ(Parse(R"(SHOW DATABASES LIKE 'a\0b')"), kOk);
  // Compares only the part before WHERE, as this case is about the heading and leaves open how the
  // NUL byte is spelled in the literal.
  EXPECT_EQ(selectText.substr(0, selectText.find(" WHERE")), DatabasesLike("Database"));
  // With this pattern the heading would be "Database (" plus 60 characters plus ")", 71 in all,
  // which is too long. Only the heading falls back; the LIKE literal still carries the full
  // pattern.
  const std::string long_pattern(60, 'p');
  ASSERT_EQ(Parse("SHOW DATABASES LIKE '" + long_pattern + "'"), kOk);
  EXPECT_EQ(selectText, DatabasesLike("Database") + " WHERE Database LIKE '" + long_pattern + "'");
  // The name's value holds one backquote. It has to be doubled each time the name is used, in the
  // inner alias and in ORDER BY, or the alias would end there and the rest would be read as SQL.
  ASSERT_EQ(Parse("SHOW TABLES FROM `x``) UNION SELECT 1 --`"), kOk);
  EXPECT_EQ(selectText,
            "SELECT * FROM (SELECT TABLE_NAME `Tables_in_x``) UNION SELECT 1 --` FROM SYS.V$TABLES)  ORDER BY "
            "`Tables_in_x``) UNION SELECT 1 --`");
}

// A catalogue that knows only the table db1.t and the view db1.v.
class OneTable final : public TableObjectLookup {
 public:
  // Gives the two objects different ids. A non-null m_pView is what makes view_ a view; the
  // pointer leads to a plain int, so it serves as a mark and must not be followed.
  OneTable() {
    table_.m_nObjectID = 100;
    view_.m_nObjectID = 101;
    view_.m_pView = reinterpret_cast<ViewDefinition*>(&view_definition_);
  }
  // An empty schema matches as well as "db1", so an unqualified name is found even though the
  // session's database is "test". Comparison is case-sensitive. On a miss object is left null and
  // the code is kTableNotFound.
  int32_t Find(const char* schema, const char* name, uint8_t /*databaseNo*/, ObjectInfo*& object) const override {
    object = nullptr;
    if (schema[0] != '\0' && std::string(schema) != "db1") return kTableNotFound;
    if (std::string(name) == "t") object = &table_;
    if (std::string(name) == "v") object = &view_;
    return object != nullptr ? kOk : kTableNotFound;
  }

 private:
  // Find is const but hands out pointers to non-const objects, hence mutable. The objects belong
  // to the catalogue and stay valid only as long as it does.
  mutable ObjectInfo table_;
  mutable ObjectInfo view_;
  int view_definition_ = 0;
};

TEST_F(ShowStatementTest, ATableTheCatalogueDoesNotKnowIsRefusedWithItsName) {
  // Static because the parser keeps a pointer to it, not a copy.
  static const OneTable catalogue;
  parser_.tableObjects = &catalogue;
  struct Case {
    const char* sql;
    int32_t code;
    const char* named;
  };
  // The message names the table alone, without its database: for db2.t it is "t", although a table
  // of that name exists in db1. An accepted statement leaves the message empty.
  const Case cases[] = {
      {"SHOW COLUMNS FROM t", kOk, ""},
      {"DESCRIBE db1.t", kOk, ""},
      {"SHOW FULL COLUMNS FROM missing", kTableNotFound, "missing"},
      {"SHOW COLUMNS FROM t FROM db2", kTableNotFound, "t"},
      {"DESC db2.t", kTableNotFound, "t"},
      {"EXPLAIN gone", kTableNotFound, "gone"},
  };
  for (const Case& c : cases) {
    // Emptied by hand before each parse, so that a name left by one refused case cannot pass for
    // the result of the next.
    parser_.messageArgument[0] = '\0';
    EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
    EXPECT_STREQ(parser_.messageArgument, c.named) << c.sql;
  }
}

// The limit applies to the generated text, not to the typed one, so the test works out how much of
// the limit the fixed part uses up.
TEST_F(ShowStatementTest, TailPastTheTextLimitIsRefused) {
  std::string fits = "SHOW VARIABLES WHERE VARIABLE_NAME = '";
  // The fixed part is 99 characters, both quotes included, which leaves room for 921. With 921 x's
  // the text is exactly 1020 and is accepted; one more makes 1021 and is refused.
  const size_t room = 1020 - std::strlen(
                                 "SELECT VARIABLE_NAME AS Variable_name, VALUE AS Value FROM SYS.V$VARIABLES WHERE "
                                 "VARIABLE_NAME = ''");
  std::string exact = fits + std::string(room, 'x') + "'";
  ASSERT_EQ(Parse(exact), kOk);
  EXPECT_EQ(selectText.size(), 1020u);
  EXPECT_EQ(Parse(fits + std::string(room + 1, 'x') + "'"), kShowStatementSyntaxError);
  // The same limit holds for a LIKE pattern, and is reported as a syntax error instead of a
  // shortened pattern.
  EXPECT_EQ(Parse("SHOW VARIABLES LIKE '" + std::string(2000, '%') + "'"), kShowStatementSyntaxError);
}

// Counters are looked up by name and other tests raise them too, so only the difference across one
// parse is meaningful.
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
  // DESC reads the same view as SHOW COLUMNS but does not count as one, so the counter has to stay
  // where it was.
  const uint64_t fields = ReadStatementCounter("Com_show_fields");
  ASSERT_EQ(Parse("DESC t"), kOk);
  EXPECT_EQ(ReadStatementCounter("Com_show_fields"), fields);
}

// The texts through the real SELECT parser: each is a query it accepts.
TEST_F(ShowStatementTest, GeneratedTextsParseAsQueries) {
  // With no table set the parser uses its built-in ones, so KeepSelectText is not called and
  // selectText stays empty. Only the result code and the class can be checked here.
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

// Ends just before the table's name, which the rewrite adds as a string literal. As the text
// already has a WHERE, a typed condition has to be joined with AND.
constexpr const char* kIndexText =
    "SELECT Table,Non_unique,Key_name,Seq_in_index,Column_name,Collation,Cardinality,Sub_part,Packed,`Null`,"
    "Index_type,Comment,Index_comment FROM SYS.V$INDEXES WHERE Table = ";
constexpr const char* kTableStatusText =
    "SELECT Name,Engine,Version,Row_format,Rows,Avg_row_length,Data_length,Max_data_length,Index_length,"
    "Data_free,Auto_increment,Create_time,Update_time,Check_time,Collation,Checksum,Create_options,Comment "
    "FROM SYS.V$TABLE ";
// A subquery renames the collation column to "Database Collation", so the outer query and a typed
// WHERE see the name the client expects.
constexpr const char* kRoutineText =
    R"(SELECT * FROM (SELECT Db,Name,Type,Definer,Modified,Created,Security_type,Comment,character_set_client,)"
    R"(collation_connection,DB_COLLATION "Database Collation" FROM SYS.V$PROC) )";

TEST_F(ShowStatementTest, ServerAndCatalogueFormsByteForByte) {
  struct Case {
    const char* sql;
    std::string text;
  };
  // The condition typed after SHOW INDEX is wrapped in parentheses because AND binds tighter than
  // OR: without them, Non_unique = 0 OR 1 = 1 would let rows of every table through. A LIKE on
  // SHOW KEYS is accepted but leaves no trace in the text. SHOW PROFILE turns FOR QUERY 3 into a
  // condition on QUERY_ID, and its resource words change nothing in the text. Without FULL, SHOW
  // PROCESSLIST cuts Info to 100 characters.
  const Case cases[] = {
      {"SHOW ERRORS", "SELECT Level,Code,Message FROM SYS.V$ERRORS"},
      {"SHOW ERRORS LIMIT 5", "SELECT Level,Code,Message FROM SYS.V$ERRORS LIMIT 5"},
      {"SHOW WARNINGS LIMIT 1, 2", "SELECT Level,Code,Message FROM SYS.V$WARNINGS LIMIT 1, 2"},
      {"SHOW COUNT(*) WARNINGS", "SELECT COUNT(*) FROM SYS.V$WARNINGS"},
      {"SHOW COUNT ( * ) ERRORS", "SELECT COUNT(*) FROM SYS.V$ERRORS"},
      {"SHOW INDEX FROM t", std::string(kIndexText) + "'t'"},
      {"SHOW KEYS IN t LIKE 'x'", std::string(kIndexText) + "'t'"},
      {"SHOW INDEX FROM t WHERE Key_name = 'PRIMARY'", std::string(kIndexText) + "'t' AND (Key_name = 'PRIMARY')"},
      {"SHOW INDEXES FROM t FROM db1 WHERE Non_unique = 0 OR 1 = 1",
       std::string(kIndexText) + "'t' AND (Non_unique = 0 OR 1 = 1)"},
      {"SHOW TABLE STATUS", std::string(kTableStatusText) + " ORDER BY Name"},
      {"SHOW TABLE STATUS FROM db1 LIKE 'o%' ", std::string(kTableStatusText) + " WHERE Name LIKE 'o%' ORDER BY Name"},
      {"SHOW TABLE STATUS LIMIT 2", std::string(kTableStatusText) + " ORDER BY Name LIMIT 2"},
      {"SHOW FUNCTION STATUS LIKE 'f%'", std::string(kRoutineText) + " WHERE Name LIKE 'f%'"},
      {"SHOW PROCEDURE STATUS FROM db1", kRoutineText},
      {"SHOW ENGINE TRELUN MUTEX", "SELECT Type,Name,Status FROM SYS.V$ENGINESTATUS"},
      {"SHOW STORAGE ENGINES", "SELECT Engine,Support,Comment,Transactions,XA,Savepoints FROM SYS.V$ENGINES"},
      {"SHOW GRANTS FOR 'u'@'h'", "SELECT Note FROM SYS.V$GRANTS"},
      {"SHOW PRIVILEGES", "SELECT Privilege,Context,Comment FROM SYS.V$PRIVILEGES"},
      {"SHOW FULL PROCESSLIST", "SELECT Id,User,Host,db,Command,`Time`,State,Info FROM SYS.V$PROCESSLIST "},
      {"SHOW PROCESSLIST", "SELECT Id,User,Host,db,Command,`Time`,State,LEFT(Info,100) Info FROM SYS.V$PROCESSLIST "},
      {"SHOW PROFILE", "SELECT Status,Duration FROM SYS.V$PROFILE"},
      {"SHOW PROFILE BLOCK io, CONTEXT switches", "SELECT Status,Duration FROM SYS.V$PROFILE"},
      {"SHOW PROFILE CPU, FOR QUERY 3", "SELECT Status,Duration FROM SYS.V$PROFILE WHERE QUERY_ID = 3"},
      {"SHOW PROFILE FOR QUERY 3 LIMIT 2", "SELECT Status,Duration FROM SYS.V$PROFILE WHERE QUERY_ID = 3 LIMIT 2"},
      {"SHOW PROFILE ALL LIMIT 1", "SELECT Status,Duration FROM SYS.V$PROFILE  LIMIT 1"},
      {"SHOW PROFILE CPU FOR QUERY 3", "SELECT Status,Duration FROM SYS.V$PROFILE WHERE QUERY_ID = 3"},
      {"SHOW BINARY LOGS", "SELECT Log_name,File_size FROM SYS.V$BINLOG"},
      {"SHOW PLUGINS", "SELECT Name,Status,Type,Library,License FROM SYS.V$PLUGINS"},
      {"SHOW OPEN TABLES FROM db1", "SELECT Database,Table,In_use,Name_locked FROM SYS.V$OPENTABLES "},
      {"SHOW CREATE TABLE db1.t",
       R"(SELECT * FROM (SELECT OBJECT "Table",CREATE_SQL "Create Table" FROM SYS.V$CREATESQL) )"},
      {"SHOW CREATE DATABASE db1",
       R"(SELECT * FROM (SELECT OBJECT "Database",CREATE_SQL "Create Database" FROM SYS.V$CREATESQL) )"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    EXPECT_EQ(selectText, c.text) << c.sql;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kSelect)) << c.sql;
  }
}

// Here the two name fields also carry things that are not objects or databases, so code that reads
// them has to go by the form of the statement.
TEST_F(ShowStatementTest, ServerAndCatalogueFormsNameTheirObjects) {
  // SHOW GRANTS puts the user in the object field and the host in the database field;
  // CURRENT_USER() leaves both empty, exactly like SHOW GRANTS without FOR. SHOW PROFILE stores
  // the query number as text, "12". SHOW CREATE sets a kind for each sort of object, such as 126
  // for a table and 203 for a trigger.
  const ArgumentCase cases[] = {
      {"SHOW ERRORS", false, {}},
      {"SHOW ENGINE TRELUN MUTEX", true, {"", "", 407}},
      {"SHOW ENGINE INNODB STATUS", true, {"", "", 312}},
      {"SHOW FUNCTION STATUS", true, {"", "", 1}},
      {"SHOW PROCEDURE STATUS IN db1", true, {"", "db1", 2}},
      {"SHOW GRANTS", true, {"", "", 0}},
      {"SHOW GRANTS FOR 'u'@'h'", true, {"u", "h", 0}},
      {"SHOW GRANTS FOR u", true, {"u", "", 0}},
      {"SHOW GRANTS FOR CURRENT_USER()", true, {"", "", 0}},
      {"SHOW INDEX FROM RELATION db1.t", true, {"t", "db1", 186}},
      {"SHOW TABLE STATUS FROM db1", true, {"", "db1", 0}},
      {"SHOW TRIGGERS", true, {"", "", 0}},
      {"SHOW TRIGGERS FROM db1", true, {"", "db1", 0}},
      {"SHOW PROFILE FOR QUERY 12", true, {"12", "", 0}},
      {"SHOW CREATE TABLE db1.t", true, {"t", "db1", 126}},
      {"SHOW CREATE TRIGGER tr", true, {"tr", "", 203}},
      {"SHOW CREATE SCHEMA s", true, {"s", "", 435}},
      {"SHOW CREATE USER u", true, {"u", "", 346}},
      {"SHOW CREATE PROCEDURE db1.p", true, {"p", "db1", 406}},
  };
  for (const ArgumentCase& c : cases) ExpectArgument(c);
}

TEST_F(ShowStatementTest, MalformedServerAndCatalogueFormsAreRefused) {
  // Many of these are a valid form with one word too few or too many, so they check that each form
  // reads its text to the end and does not stop at the part it understands.
  const char* const refused[] = {
      "SHOW ERRORS LIKE 'x'",          "SHOW ERRORS WHERE x = 1",       "SHOW FULL ERRORS",
      "SHOW COUNT(*) TABLES",          "SHOW COUNT(*)",                 "SHOW COUNT(x) ERRORS",
      "SHOW FUNCTION STATUS FROM db",  "SHOW FUNCTION BANANAS",         "SHOW ENGINE TRELUN LOGS",
      "SHOW ENGINE OTHER STATUS",      "SHOW ENGINE TRELUN",            "SHOW ENGINES x",
      "SHOW GRANTS FOR",               "SHOW GRANTS FOR 'u' 'h'",       "SHOW GRANTS FOR 'u'@'h' x",
      "SHOW INDEX t",                  "SHOW INDEX FROM",               "SHOW INDEX FROM t WHERE",
      "SHOW INDEX FROM t LIMIT 1",     "SHOW TABLE STATUS FROM",        "SHOW TABLE x",
      "SHOW PROFILE CPU IPC",          "SHOW PROFILE FOR QUERY",        "SHOW PROFILE FOR QUERY 3 x",
      "SHOW PROFILE FOR QUERY 3 WHERE 1", "SHOW PROFILE BLOCK",         "SHOW PROFILE BLOCK x",
      "SHOW PROFILE FOR ROW 3",        "SHOW PROFILE FOR QUERY 'x'",    "SHOW PROCESSLIST x",
      "SHOW LOGS",                     "SHOW PLUGINS x",                "SHOW OPEN TABLES FROM",
      "SHOW CREATE TABLE db1.",        "SHOW CREATE TABLE db1.t x",     "SHOW CREATE BANANA b",
      "SHOW CREATE TABLE",             "SHOW EVENTS FROM",              "SHOW TRIGGERS FROM",
  };
  for (const char* sql : refused) EXPECT_EQ(Parse(sql), kShowStatementSyntaxError) << sql;
  // Counted from the word after SHOW, PROFILE is 0 and FOR is 1: the error points at FOR, not at
  // the ROW that follows it.
  ASSERT_EQ(Parse("SHOW PROFILE FOR ROW 3"), kShowStatementSyntaxError);
  EXPECT_EQ(parser_.errorWord, 1);
}

// These forms succeed with class kNothing and hand no text to the SELECT parser. The empty
// selectText is proof of that only because Parse clears it each time.
TEST_F(ShowStatementTest, ReplicationFormsParseIntoNoStatement) {
  const uint64_t events = ReadStatementCounter("Com_show_binlog_events");
  for (const char* sql : {"SHOW MASTER STATUS", "SHOW SLAVE STATUS", "SHOW BINLOG EVENTS", "SHOW RELAYLOG EVENTS",
                          "SHOW FUNCTION CODE f", "SHOW PROCEDURE CODE p"}) {
    ASSERT_EQ(Parse(sql), kOk) << sql;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kNothing)) << sql;
    EXPECT_TRUE(selectText.empty()) << sql;
  }
  // Exactly one more, though RELAYLOG EVENTS is in the list too: only SHOW BINLOG EVENTS raises
  // this counter.
  EXPECT_EQ(ReadStatementCounter("Com_show_binlog_events"), events + 1);
}

TEST_F(ShowStatementTest, ServerFormsCountTheirStatements) {
  struct Case {
    const char* sql;
    const char* counter;
  };
  // Several spellings share a counter named after another one: INDEX counts as keys, and MASTER
  // LOGS as binlogs. SHOW ENGINE has separate counters for MUTEX and STATUS, so counting must wait
  // until the last word is known.
  const Case cases[] = {
      {"SHOW ENGINE TRELUN MUTEX", "Com_show_engine_mutex"},
      {"SHOW ENGINE TRELUN STATUS", "Com_show_engine_status"},
      {"SHOW COUNT(*) ERRORS", "Com_show_errors"},
      {"SHOW WARNINGS", "Com_show_warnings"},
      {"SHOW INDEX FROM t", "Com_show_keys"},
      {"SHOW TABLE STATUS", "Com_show_table_status"},
      {"SHOW CHARACTER SET", "Com_show_charsets"},
      {"SHOW COLLATION LIKE 'utf8%'", "Com_show_collations"},
      {"SHOW PROCESSLIST", "Com_show_processlist"},
      {"SHOW PROFILES", "Com_show_profiles"},
      {"SHOW MASTER LOGS", "Com_show_binlogs"},
      {"SHOW CREATE TABLE t", "Com_show_create_table"},
      {"SHOW GRANTS", "Com_show_grants"},
      {"SHOW TRIGGERS", "Com_show_triggers"},
      {"SHOW EVENTS", "Com_show_events"},
  };
  for (const Case& c : cases) {
    const uint64_t before = ReadStatementCounter(c.counter);
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    EXPECT_EQ(ReadStatementCounter(c.counter), before + 1) << c.sql;
  }
}

// Rights are changed one at a time and put back to all ones afterwards, because session_ lives
// through the whole test and a right left out would spoil the later checks.
TEST_F(ShowStatementTest, RightsAreCheckedWhileTheStatementIsRewritten) {
  static const OneTable catalogue;
  parser_.tableObjects = &catalogue;
  // Without a known account no form is served.
  session_.known_account = false;
  // Even SHOW BANANAS is answered with kAccessDenied: the account is checked before the form is
  // recognized, so an unknown account does not learn which forms exist.
  for (const char* sql : {"SHOW DATABASES", "SHOW TABLES", "SHOW ERRORS", "SHOW BANANAS", "SHOW MASTER STATUS"}) {
    EXPECT_EQ(Parse(sql), kAccessDenied) << sql;
  }
  session_.known_account = true;

  // Without PROCESS the list is the account's own sessions (the view
  // filters them), not a refusal.
  session_.server_rights = ~kPrivilegeProcess;
  EXPECT_EQ(Parse("SHOW FULL PROCESSLIST"), kOk);
  session_.server_rights = ~0u;
  EXPECT_EQ(Parse("SHOW PROCESSLIST x"), kShowStatementSyntaxError);

  // Only the right to create users is taken away here, and that alone is enough to refuse the
  // form.
  session_.server_rights = ~kPrivilegeCreateUser;
  EXPECT_EQ(Parse("SHOW CREATE USER u"), kAccessDenied);
  session_.server_rights = ~0u;

  // DESCRIBE, EXPLAIN with a table name, SHOW COLUMNS and SHOW INDEX all come down to the same
  // right on the table, with or without a database in front of the name.
  session_.table_rights = ~kPrivilegeSelect;
  for (const char* sql : {"DESCRIBE t", "DESC db1.t", "EXPLAIN t", "SHOW COLUMNS FROM t", "SHOW FULL FIELDS FROM db1.t",
                          "SHOW INDEX FROM t"}) {
    EXPECT_EQ(Parse(sql), kTableAccessDenied) << sql;
  }
  // A missing table is reported as missing, whatever the rights.
  EXPECT_EQ(Parse("SHOW INDEX FROM gone"), kTableNotFound);
  session_.table_rights = ~0u;
  EXPECT_EQ(Parse("SHOW INDEX FROM t"), kOk);

  // SHOW CREATE TABLE of a view is the view's text, and needs Show view.
  ASSERT_EQ(Parse("SHOW CREATE TABLE v"), kOk);
  Argument argument;
  ASSERT_TRUE(ReadArgument(argument));
  // SHOW CREATE TABLE records kind 126 for a table. The catalogue reports v as a view, so the same
  // words give 209 here and the column is headed "Create View".
  EXPECT_EQ(argument.kind, 209);
  EXPECT_NE(selectText.find(R"("Create View")"), std::string::npos);
  session_.table_rights = ~0x20000u;
  EXPECT_EQ(Parse("SHOW CREATE TABLE v"), kAccessDenied == kTableAccessDenied ? kOk : kTableAccessDenied);
  // The right taken away above matters only for views, so the table's definition is still served.
  EXPECT_EQ(Parse("SHOW CREATE TABLE t"), kOk);
  // A table's definition needs any right on it (a reading account dumps
  // what it reads), not CREATE.
  session_.table_rights = kPrivilegeSelect;
  EXPECT_EQ(Parse("SHOW CREATE TABLE t"), kOk);
  // With no right at all on the table, not even its definition is shown.
  session_.table_rights = 0;
  EXPECT_EQ(Parse("SHOW CREATE TABLE t"), kTableAccessDenied);
  // The right is checked before the form's end is.
  EXPECT_EQ(Parse("SHOW CREATE TABLE db1.t x"), kTableAccessDenied);
}

// A session that leaves the rights to the defaults, and a parse without a
// session at all, are refused wherever a right is checked: forgetting to
// decide never shows more.
TEST_F(ShowStatementTest, RightsNobodyDecidedAreRefused) {
  static const OneTable catalogue;
  parser_.tableObjects = &catalogue;
  // Used exactly as constructed, with no right granted, unlike the fixture's session_.
  testing::PlainParseSession undecided;
  struct Case {
    const char* sql;
    int32_t code;
  };
  // The codes show the order of the checks. SHOW tests the account first and stops with
  // kAccessDenied before it looks at the table. DESCRIBE and EXPLAIN go straight to the table, so
  // they report kTableAccessDenied, or kTableNotFound when the lookup fails before any right is
  // tested.
  const Case cases[] = {
      {"SHOW DATABASES", kAccessDenied},
      {"SHOW FULL PROCESSLIST", kAccessDenied},
      {"SHOW COLUMNS FROM db1.t", kAccessDenied},
      {"DESCRIBE db1.t", kTableAccessDenied},
      {"EXPLAIN db1.t", kTableAccessDenied},
      // A table that does not exist is still reported as missing.
      {"DESC db1.gone", kTableNotFound},
  };
  ParseSessionView* const sessions[] = {&undecided, nullptr};
  for (ParseSessionView* session : sessions) {
    for (const Case& c : cases) {
      // Repeats the steps of Parse by hand, because Parse would pass the fixture's session_ in
      // place of the one under test.
      Rebind();
      KeywordID first = 0;
      const std::string text = c.sql;
      EXPECT_EQ(parser_.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, session), c.code)
          << c.sql << (session == nullptr ? " without a session" : " with an undecided session");
    }
  }
}

// The heading Tables_in_<db> is one alias: a long database's name is cut
// to what an alias holds, at a whole character, and the list is still made.
TEST_F(ShowStatementTest, ALongDatabaseNameHeadsTheTableListCut) {
  // The real SELECT parser is needed here, since it is the one that would refuse an alias that is
  // too long.
  parser_.parsers = nullptr;
  // "Tables_in_" adds 10 characters, so the plain names make headings of 63, 64 and 74. The last
  // name has two accented letters of two bytes each, at bytes 63 to 66 of the heading: a cut after
  // 63 or 65 bytes would split a letter.
  for (const std::string& name : {std::string(53, 'd'), std::string(54, 'd'), std::string(64, 'd'),
                                  "`" + std::string(52, 'd') + "\xC3\xA9\xC3\xA9" + "`"}) {
    EXPECT_EQ(Parse("SHOW TABLES FROM " + name), kOk) << name;
    EXPECT_EQ(Parse("SHOW FULL TABLES FROM " + name + " LIKE 'a%'"), kOk) << name;
  }
  // The same cut has to apply when the name comes from the session and not from the statement.
  session_.database_name = std::string(64, 'c');
  EXPECT_EQ(Parse("SHOW FULL TABLES"), kOk);
  EXPECT_EQ(Parse("SHOW TABLES WHERE Table_type = 'VIEW'"), kOk);
}

// The client is shown the whole heading where the query's alias is cut:
// the statement records it, with the LIKE pattern MySQL puts after it.
TEST_F(ShowStatementTest, ALongDatabaseNameKeepsTheWholeHeadingForTheClient) {
  parser_.parsers = nullptr;
  const std::string d53(53, 'd');
  const std::string d64(64, 'd');
  const std::string accented = std::string(52, 'd') + "\xC3\xA9\xC3\xA9";
  // An empty heading means that none was recorded, as the alias already says everything. It is
  // expected only for the 63-character heading without a pattern. With LIKE the heading is
  // recorded even for the short name db1, and " (a%)" after the 53-letter name brings it to 68
  // characters. The accented name is 64 characters but 66 bytes, and is recorded whole.
  const struct {
    std::string sql;
    std::string heading;
  } cases[] = {
      {"SHOW TABLES FROM " + d53, ""},  // the alias holds it whole
      {"SHOW FULL TABLES FROM db1 LIKE 't%'", "Tables_in_db1 (t%)"},
      {"SHOW TABLES FROM " + d64, "Tables_in_" + d64},
      {"SHOW FULL TABLES FROM " + d64 + " WHERE Table_type = 'VIEW'", "Tables_in_" + d64},
      {"SHOW TABLES FROM `" + accented + "`", "Tables_in_" + accented},
      {"SHOW TABLES FROM " + d53 + " LIKE 'a%'", "Tables_in_" + d53 + " (a%)"},
      {"SHOW FULL TABLES FROM " + d64 + " LIKE 'a%'", "Tables_in_" + d64 + " (a%)"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    Argument got;
    std::string heading;
    ASSERT_TRUE(ReadArgument(got, &heading)) << c.sql;
    EXPECT_EQ(heading, c.heading) << c.sql;
  }
}

// The table's name is typed as an identifier but ends up inside a string literal, so the quoting
// has to change from one kind to the other.
TEST_F(ShowStatementTest, IndexTableNamesStayOneLiteral) {
  ASSERT_EQ(Parse(R"(SHOW INDEX FROM `it's\` WHERE Key_name = 'k')"), kOk);
  EXPECT_EQ(selectText, std::string(kIndexText) + R"('it''s\\' AND (Key_name = 'k'))");
  // Here the quote is still doubled but the backslash is not. The writer and the SELECT parser
  // must follow the same mode: read with backslash escapes on, \' would not end where the writer
  // meant it to.
  session_.sql_mode = sql_mode::kNoBackslashEscapes;
  ASSERT_EQ(Parse(R"(SHOW INDEX FROM `a\' OR 1=1 -- `)"), kOk);
  EXPECT_EQ(selectText, std::string(kIndexText) + R"('a\'' OR 1=1 -- ')");
  session_.sql_mode = 0;
  // Through the real SELECT parser each is one query.
  parser_.parsers = nullptr;
  // Runs the generated texts, including every sort of SHOW CREATE listed, through the real
  // grammar, which the byte comparisons above cannot vouch for.
  for (const char* sql : {R"(SHOW INDEX FROM `it's\` WHERE Key_name = 'k')", "SHOW TABLE STATUS LIKE 'a%'",
                          "SHOW FUNCTION STATUS WHERE Db = 'x'", "SHOW ERRORS LIMIT 5", "SHOW COUNT(*) WARNINGS",
                          "SHOW PROFILE FOR QUERY 3 LIMIT 2", "SHOW COLLATION WHERE Charset = 'utf8'",
                          "SHOW CHARACTER SET LIKE 'u%'", "SHOW TRIGGERS FROM db1 LIKE 't%'",
                          "SHOW FULL PROCESSLIST", "SHOW EVENTS FROM db1 WHERE Name = 'e'", "SHOW ENGINES",
                          "SHOW ENGINE TRELUN STATUS", "SHOW GRANTS", "SHOW PRIVILEGES", "SHOW BINARY LOGS",
                          "SHOW PLUGINS", "SHOW OPEN TABLES LIKE 't'", "SHOW PROFILES", "SHOW PROFILE",
                          "SHOW CREATE TABLE t", "SHOW CREATE VIEW v", "SHOW CREATE TRIGGER tr",
                          "SHOW CREATE DATABASE d", "SHOW CREATE USER u", "SHOW CREATE EVENT e",
                          "SHOW CREATE FUNCTION f", "SHOW CREATE PROCEDURE p", "SHOW TABLE STATUS FROM db1 LIMIT 1",
                          "SHOW WARNINGS", "SHOW ERRORS"}) {
    EXPECT_EQ(Parse(sql), kOk) << sql << " word " << parser_.errorWord;
  }
}

}  // namespace
}  // namespace trelun
