#include <string>
#include <vector>

#include "server/sql/tests/statements/statement_fixture.h"

namespace trelun::testing {
namespace {

// PREPARE and EXECUTE only leave their records: the statement of a name is
// kept, replaced and run by the query handler, never while parsing.
class PrepareExecuteTest : public StatementFixture {
 protected:
  struct Prepared {
    std::string name;
    std::string text;
  };
  Prepared ReadPrepare() const {
    const auto r = Read<SqlPrepareRecord>(First());
    const auto* text = reinterpret_cast<const char*>(arena_.ConvertOffset2Addr(r.text));
    return {r.name, text != nullptr ? std::string(text, r.text_length) : std::string("<none>")};
  }
  struct Executed {
    std::string name;
    std::vector<std::string> variables;
  };
  Executed ReadExecute() const {
    const auto r = Read<SqlExecuteRecord>(First());
    Executed out{r.name, {}};
    const auto* names = reinterpret_cast<const char*>(arena_.ConvertOffset2Addr(r.variables));
    for (uint32_t k = 0, at = 0; k < r.variable_count && names != nullptr; ++k) {
      out.variables.emplace_back(names + at);
      at += static_cast<uint32_t>(out.variables.back().size()) + 1;
    }
    return out;
  }
};

TEST_F(PrepareExecuteTest, PrepareRecordsItsNameAndTextAndChangesNothing) {
  struct Case {
    const char* sql;
    const char* name;
    const char* text;
  };
  for (const Case& c : {Case{"PREPARE s FROM 'SELECT ?'", "s", "SELECT ?"},
                        Case{"PREPARE `My s` FROM \"SELECT '?', ? /* ? */\"", "My s", "SELECT '?', ? /* ? */"},
                        // The literal's own quoting is undone: one quote, one backslash.
                        Case{"PREPARE q FROM 'SELECT ''?'', \\'a\\\\b\\''", "q", "SELECT '?', 'a\\b'"},
                        Case{"PREPARE e FROM ''", "e", ""}}) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    EXPECT_EQ(Head().statement_class, 0) << c.sql;
    const Prepared p = ReadPrepare();
    EXPECT_EQ(p.name, c.name) << c.sql;
    EXPECT_EQ(p.text, c.text) << c.sql;
  }
  EXPECT_EQ(session_.prepared.Count(), 0);
}

TEST_F(PrepareExecuteTest, PrepareFromAVariableTakesItsText) {
  session_.variables["V"] = "SELECT ? FROM t";
  ASSERT_EQ(Parse("PREPARE s FROM @v"), 0);
  EXPECT_EQ(ReadPrepare().text, "SELECT ? FROM t");
  EXPECT_EQ(Parse("PREPARE t FROM @missing"), 829);
}

TEST_F(PrepareExecuteTest, RefusedPrepares) {
  for (const char* sql : {"PREPARE s FROM x y", "PREPARE s 'SELECT 2'", "PREPARE s FROM SELECT", "PREPARE s",
                          "PREPARE s FROM 'a' 'b'", "PREPARE 's' FROM 'SELECT 1'", "PREPARE s FROM @"}) {
    EXPECT_EQ(Parse(sql), 829) << sql;
  }
}

TEST_F(PrepareExecuteTest, ExecuteRecordsItsNameAndVariablesInOrder) {
  ASSERT_EQ(Parse("EXECUTE s"), 0);
  EXPECT_EQ(Head().statement_class, 0);
  Executed e = ReadExecute();
  EXPECT_EQ(e.name, "s");
  EXPECT_TRUE(e.variables.empty());
  // Names keep their case and lose their back quotes; variable names are
  // case-insensitive, so they are recorded upper-cased.
  ASSERT_EQ(Parse("EXECUTE `S` USING @b, @a, @`long name`, @b"), 0);
  e = ReadExecute();
  EXPECT_EQ(e.name, "S");
  EXPECT_EQ(e.variables, (std::vector<std::string>{"B", "A", "LONG NAME", "B"}));
  for (const char* sql : {"EXECUTE 's'", "EXECUTE s x", "EXECUTE s x y", "EXECUTE s USING a", "EXECUTE s USING @a @b",
                          "EXECUTE s USING @a,", "EXECUTE s USING", "EXECUTE s USING @a, b", "EXECUTE"}) {
    EXPECT_EQ(Parse(sql), 831) << sql;
  }
  // A variable name holding a NUL would read as another, shorter name.
  using namespace std::string_literals;
  for (const std::string& sql : {"EXECUTE s USING @a, @\x1f\0a"s, "EXECUTE s USING @`a\0b`"s}) {
    EXPECT_EQ(Parse(sql), 831);
  }
  session_.variables["V"] = "SELECT 1";
  EXPECT_EQ(Parse("PREPARE s FROM @`v\0`"s), 829);
}

}  // namespace
}  // namespace trelun::testing
