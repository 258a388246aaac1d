#include <string>
#include <vector>

#include "server/sql/tests/statements/statement_fixture.h"
#include "server/sql/tests/support/plain_parse_session.h"

namespace trelun::testing {
namespace {

// The texts the SELECT parser was handed.
std::vector<std::string> g_selects;
int32_t RecordSelect(CParseSql& parser, const StatementCall& call) {
  g_selects.emplace_back(*call.text, static_cast<size_t>(call.length));
  return parser.FinishStatement();
}

class PrepareExecuteTest : public StatementFixture {
 protected:
  void SetUp() override {
    StatementFixture::SetUp();
    parsers_.select = RecordSelect;
    g_selects.clear();
  }
  std::string Stored(const char* name) const {
    const PreparedStatementEntry* entry = FindPreparedStatement(session_.prepared, name);
    return entry != nullptr ? std::string(entry->Text()) : std::string("<none>");
  }
};

TEST_F(PrepareExecuteTest, PlaceholdersBecomeVariables) {
  ASSERT_EQ(Parse("PREPARE s FROM 'SELECT ?'"), 0);
  EXPECT_EQ(Head().statement_class, 0);
  EXPECT_EQ(Stored("s"), "SELECT ?");
  ASSERT_EQ(Parse("EXECUTE s USING @a"), 0);
  ASSERT_EQ(g_selects.size(), 1u);
  EXPECT_EQ(g_selects[0], "SELECT  @a ");
  EXPECT_EQ(Head().statement_class, 1);
  // Without USING the placeholder has no value (MySQL's 1210).
  const size_t parsed = g_selects.size();
  EXPECT_EQ(Parse("EXECUTE s"), 833);
  EXPECT_EQ(g_selects.size(), parsed);
}

TEST_F(PrepareExecuteTest, QuotesAndCommentsKeepTheirQuestionMarks) {
  ASSERT_EQ(Parse("PREPARE q FROM \"SELECT '?', `?`, ? /* ? */, ? -- ?\n\""), 0);
  ASSERT_EQ(Parse("EXECUTE q USING @x, @y"), 0);
  EXPECT_EQ(g_selects.back(), "SELECT '?', `?`,  @x  /* ? */,  @y  -- ?\n");
  ASSERT_EQ(Parse("PREPARE q FROM 'SELECT ''?'''"), 0);
  EXPECT_EQ(Parse("EXECUTE q USING @a"), 833);
}

TEST_F(PrepareExecuteTest, CountsAndNames) {
  ASSERT_EQ(Parse("PREPARE s FROM 'SELECT ?'"), 0);
  EXPECT_EQ(Parse("EXECUTE s USING @a, @b"), 833);
  ASSERT_EQ(Parse("PREPARE two FROM 'SELECT ?, ?'"), 0);
  EXPECT_EQ(Parse("EXECUTE two USING @a"), 833);
  EXPECT_EQ(Parse("EXECUTE S"), 832);  // names are case-sensitive
  ASSERT_EQ(Parse("EXECUTE `s` USING @a"), 0);  // and lose their back quotes
  EXPECT_EQ(Parse("EXECUTE 's'"), 832);
  EXPECT_EQ(Parse("EXECUTE s x"), 831);
  EXPECT_EQ(Parse("EXECUTE s x y"), 831);
  EXPECT_EQ(Parse("EXECUTE s USING a"), 831);
  EXPECT_EQ(Parse("EXECUTE s USING @a @b"), 831);
  ASSERT_EQ(Parse("PREPARE s FROM 'SELECT 2'"), 0);
  EXPECT_EQ(Stored("s"), "SELECT 2");
  EXPECT_EQ(session_.prepared.Count(), 2);
}

TEST_F(PrepareExecuteTest, PrepareFromAVariable) {
  session_.variables["V"] = "SELECT ?";
  ASSERT_EQ(Parse("PREPARE s FROM @v"), 0);
  EXPECT_EQ(Stored("s"), "SELECT ?");
  EXPECT_EQ(Parse("PREPARE t FROM @missing"), 829);
  EXPECT_EQ(Stored("t"), "<none>");
}

TEST_F(PrepareExecuteTest, RefusedPrepares) {
  ASSERT_EQ(Parse("PREPARE s FROM 'SELECT 1'"), 0);
  for (const char* sql : {"PREPARE s FROM x y", "PREPARE s 'SELECT 2'", "PREPARE s FROM SELECT", "PREPARE s"}) {
    EXPECT_EQ(Parse(sql), 829) << sql;
    EXPECT_EQ(Stored("s"), "SELECT 1") << sql;
  }
  ASSERT_EQ(Parse("PREPARE g FROM 'GRANT ALL ON *.* TO u'"), 0);
  EXPECT_EQ(Parse("EXECUTE g"), 502);
}

TEST_F(PrepareExecuteTest, ExecutedSetIsParsedAsSet) {
  ASSERT_EQ(Parse("PREPARE s FROM 'SET autocommit = ?'"), 0);
  ASSERT_EQ(Parse("EXECUTE s USING @ac"), 0);
  EXPECT_EQ(Head().statement_class, 32);
  const auto list = Assignments();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "autocommit");
  EXPECT_NE(+list[0].fixed.expression, 0u);
}

// A session that keeps no prepared statements refuses PREPARE, never
// accepting a statement it drops.
TEST_F(PrepareExecuteTest, SessionWithoutPreparedStatements) {
  PlainParseSession session;
  Rebind();
  KeywordID first = 0;
  const std::string prepare = "PREPARE s FROM 'SELECT 1'";
  EXPECT_EQ(parser_.ParseStatement(prepare.data(), static_cast<int32_t>(prepare.size()), &first, &session), 99);
  Rebind();
  const std::string execute = "EXECUTE s";
  EXPECT_EQ(parser_.ParseStatement(execute.data(), static_cast<int32_t>(execute.size()), &first, &session), 832);
}

TEST_F(PrepareExecuteTest, ExecutedPasswordLeavesTheHeadTextAlone) {
  ASSERT_EQ(Parse("PREPARE p FROM \"SET PASSWORD = 'abcdefghijkl'\""), 0);
  ASSERT_EQ(Parse("EXECUTE p"), 0);
  EXPECT_EQ(Alter().alter_sub_kind, kUserActionSetPassword);
  EXPECT_STREQ(reinterpret_cast<const char*>(parser_.Head() + Head().text_offset), "EXECUTE p");
  const auto record = Read<SetPasswordRecord>(Alter().detail);
  EXPECT_STREQ(reinterpret_cast<const char*>(arena_.ConvertOffset2Addr(record.password)), "abcdefghijkl");
}

}  // namespace
}  // namespace trelun::testing
