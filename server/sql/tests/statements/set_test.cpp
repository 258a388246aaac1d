#include <string>

#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/mask_passwords.h"
#include "server/sql/tests/statements/statement_fixture.h"

namespace trelun::testing {
namespace {

using Scope = AssignmentScope;

class SetTest : public StatementFixture {
 protected:
  static uint8_t S(Scope s) { return static_cast<uint8_t>(s); }
};

TEST_F(SetTest, TwoAssignmentsTheLastFirst) {
  ASSERT_EQ(Parse("SET autocommit=0, sql_mode='ANSI'"), 0);
  EXPECT_EQ(Head().statement_class, 32);
  EXPECT_EQ(Alter().alter_kind, 2);
  EXPECT_EQ(Alter().alter_sub_kind, kSystemActionVariables);
  const auto list = Assignments();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "sql_mode");
  EXPECT_EQ(list[0].fixed.value_type, kStoredText);
  EXPECT_EQ(list[0].text, "ANSI");
  EXPECT_EQ(SizeOf(list[0].handle, 0), 52u);
  EXPECT_EQ(list[1].name, "autocommit");
  EXPECT_EQ(list[1].fixed.value_type, kStoredInt);
  EXPECT_EQ(list[1].number, 0);
  EXPECT_EQ(SizeOf(list[1].handle, list[0].handle), 51u);
  EXPECT_EQ(+list[1].fixed.next, 0u);
}

TEST_F(SetTest, Scopes) {
  struct Case {
    const char* sql;
    const char* name;
    Scope scope;
    int64_t number;
  };
  const Case cases[] = {
      {"SET GLOBAL wait_timeout = 100", "wait_timeout", Scope::kGlobal, 100},
      {"SET SESSION wait_timeout = 100", "wait_timeout", Scope::kSession, 100},
      {"SET LOCAL net_read_timeout := 5", "net_read_timeout", Scope::kSession, 5},
      {"SET @@global.wait_timeout = 7", "wait_timeout", Scope::kGlobal, 7},
      {"SET @@session.autocommit = ON", "autocommit", Scope::kSession, 1},
      {"SET @@autocommit = OFF", "autocommit", Scope::kNone, 0},
      {"SET sql_select_limit = 5000000000", "sql_select_limit", Scope::kNone, 5000000000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    const auto list = Assignments();
    ASSERT_EQ(list.size(), 1u) << c.sql;
    EXPECT_EQ(list[0].name, c.name) << c.sql;
    EXPECT_EQ(list[0].fixed.scope, S(c.scope)) << c.sql;
    EXPECT_EQ(list[0].number, c.number) << c.sql;
  }
  // A scope word holds for the assignments after it; @@GLOBAL. only for its own.
  ASSERT_EQ(Parse("SET GLOBAL a = 1, b = 2, @@session.c = 3, d = 4"), 0);
  const auto list = Assignments();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].fixed.scope, S(Scope::kGlobal));
  EXPECT_EQ(list[2].fixed.scope, S(Scope::kGlobal));
  EXPECT_EQ(list[1].fixed.scope, S(Scope::kSession));
  EXPECT_EQ(list[0].fixed.scope, S(Scope::kGlobal));
}

TEST_F(SetTest, DefaultIsIntZeroMarkedAsDefault) {
  ASSERT_EQ(Parse("SET SESSION autocommit = DEFAULT"), 0);
  const auto list = Assignments();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].fixed.scope, S(Scope::kSession));
  EXPECT_EQ(list[0].fixed.value_type, kStoredInt);
  EXPECT_EQ(list[0].number, 0);
  EXPECT_EQ(list[0].fixed.is_default, 1);
  ASSERT_EQ(Parse("SET autocommit = 0"), 0);
  EXPECT_EQ(Assignments()[0].fixed.is_default, 0);
}

TEST_F(SetTest, Transactions) {
  ASSERT_EQ(Parse("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"), 0);
  auto list = Assignments();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "TX_ISOLATION");
  EXPECT_EQ(list[0].number, 1);
  EXPECT_EQ(list[0].fixed.scope, S(Scope::kNone));
  ASSERT_EQ(Parse("SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY"), 0);
  list = Assignments();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "TX_READ_ONLY");
  EXPECT_EQ(list[0].text, "1");
  EXPECT_EQ(list[0].fixed.scope, S(Scope::kSession));
  EXPECT_EQ(list[1].number, 2);
  EXPECT_EQ(list[1].fixed.scope, S(Scope::kSession));
  ASSERT_EQ(Parse("SET GLOBAL TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"), 0);
  EXPECT_EQ(Assignments()[0].number, 3);
  EXPECT_EQ(Assignments()[0].fixed.scope, S(Scope::kGlobal));
  ASSERT_EQ(Parse("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"), 0);
  EXPECT_EQ(Assignments()[0].number, 0);
  // Without a scope READ ONLY is for the next transaction only.
  ASSERT_EQ(Parse("SET TRANSACTION READ ONLY"), 0);
  EXPECT_EQ(Assignments()[0].name, kNextTransactionReadOnly);
  EXPECT_EQ(Assignments()[0].text, "1");
}

TEST_F(SetTest, UserVariablesAreParsedNotAssigned) {
  session_.variables["A"] = "old";
  ASSERT_EQ(Parse("SET @a = 1, @b := @a + 1"), 0);
  EXPECT_EQ(Head().statement_class, 32);
  const auto list = Assignments();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "B");
  EXPECT_EQ(list[1].name, "A");
  for (const auto& a : list) {
    EXPECT_EQ(a.fixed.scope, S(Scope::kUserVariable));
    EXPECT_EQ(a.fixed.value_type, 0);
    EXPECT_NE(+a.fixed.expression, 0u);
  }
  EXPECT_EQ(session_.variables.size(), 1u);
  EXPECT_EQ(session_.variables["A"], "old");
  ASSERT_EQ(Parse("SET @`my var` = 'x'"), 0);
  EXPECT_EQ(Assignments()[0].name, "MY VAR");
  EXPECT_EQ(Parse("SET @" + std::string(512, 'v') + " = 1"), 25);
  ASSERT_EQ(Parse("SET @" + std::string(511, 'v') + " = 1"), 0);
}

TEST_F(SetTest, ValuesLeftToTheExecutorAreExpressions) {
  ASSERT_EQ(Parse("SET sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES'), time_zone = '+00:00'"), 0);
  const auto list = Assignments();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].text, "+00:00");
  EXPECT_EQ(list[1].fixed.value_type, 0);
  EXPECT_NE(+list[1].fixed.expression, 0u);
  EXPECT_EQ(SizeOf(list[1].handle, list[0].handle) >= 48u, true);
  ASSERT_EQ(Parse("SET autocommit = 1 - 1"), 0);
  EXPECT_NE(+Assignments()[0].fixed.expression, 0u);
  ASSERT_EQ(Parse("SET sql_mode = ANSI"), 0);
  EXPECT_EQ(Assignments()[0].text, "ANSI");
  // A sub-query value is an expression like any other: the executor runs it.
  ASSERT_EQ(Parse("SET @a = (SELECT 1)"), 0);
  EXPECT_NE(+Assignments()[0].fixed.expression, 0u);
  ASSERT_EQ(Parse("SET sql_mode = (SELECT 'x')"), 0);
  EXPECT_NE(+Assignments()[0].fixed.expression, 0u);
}

TEST_F(SetTest, CharacterSets) {
  ASSERT_EQ(Parse("SET NAMES utf8mb4"), 0);
  auto list = Assignments();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "NAMES");
  EXPECT_EQ(list[0].number, 45);
  ASSERT_EQ(Parse("SET names 'utf8' COLLATE 'utf8_bin'"), 0);
  list = Assignments();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "COLLATION_CONNECTION");
  EXPECT_EQ(list[0].number, 83);
  EXPECT_EQ(list[1].name, "names");
  EXPECT_EQ(list[1].number, 33);
  ASSERT_EQ(Parse("SET CHARACTER SET latin1"), 0);
  EXPECT_EQ(Assignments()[0].name, "CHARACTER");
  EXPECT_EQ(Assignments()[0].number, 8);
  ASSERT_EQ(Parse("SET character_set_results = NULL, character_set_client = gbk"), 0);
  list = Assignments();
  EXPECT_EQ(list[0].number, 28);
  EXPECT_EQ(list[1].fixed.value_type, kStoredNull);
  ASSERT_EQ(Parse("SET collation_connection = utf8mb4_unicode_ci"), 0);
  EXPECT_EQ(Assignments()[0].number, 224);
}

TEST_F(SetTest, EventScheduler) {
  ASSERT_EQ(Parse("SET GLOBAL event_scheduler = ON"), 0);
  const auto list = Assignments();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "EVENT_SCHEDULER");
  EXPECT_EQ(list[0].number, 1);
  EXPECT_EQ(list[0].fixed.scope, S(Scope::kGlobal));
  ASSERT_EQ(Parse("SET event_scheduler = 0"), 0);
  EXPECT_EQ(Assignments()[0].number, 0);
  EXPECT_EQ(Parse("SET event_scheduler = 2"), 845);
}

TEST_F(SetTest, RefusedForms) {
  struct Case {
    std::string sql;
    int32_t code;
    int32_t errorWord;
  };
  const Case cases[] = {
      {"SET NAMES nosuchset", 85, 1},
      {"SET NAMES utf8 COLLATE nosuch", kUnknownCollation, 3},
      {"SET CHARSET nosuch", 85, 1},
      {"SET character_set_client = NULL", 825, 2},
      {"SET autocommit", 825, 1},
      {"SET autocommit 0", 825, 1},
      {"SET autocommit = ", 825, 1},
      {"SET a = 1 b = 2", 515, 3},
      {"SET TRANSACTION ISOLATION LEVEL SOMETIMES", 825, 3},
      {"SET TRANSACTION READ SOMETIMES", 825, 1},
      {"SET @a", 825, 2},
      {"SET " + std::string(33, 'v') + " = 1", 825, 0},
      {"SET PASSWORD", 825, 0},
      {"SET PASSWORD = PASSWORD('x'", 825, 3},
      {"SET PASSWORD FOR " + std::string(31, 'u') + " = 'x'", 825, 2},
      {"SET PASSWORD FOR u@'" + std::string(64, 'h') + "' = 'x'", 825, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
    EXPECT_EQ(parser_.errorWord, c.errorWord) << c.sql;
  }
  ASSERT_EQ(Parse("SET " + std::string(32, 'v') + " = 1"), 0);
}

TEST_F(SetTest, PasswordLivesOnlyInItsRecordUntilWiped) {
  ASSERT_EQ(Parse("SET PASSWORD FOR 'bob'@'%' = 'Secret123'"), 0);
  EXPECT_EQ(Alter().alter_kind, kAdminGroupUser);
  EXPECT_EQ(Alter().alter_sub_kind, kUserActionSetPassword);
  auto record = Read<SetPasswordRecord>(Alter().detail);
  EXPECT_STREQ(record.user, "bob");
  EXPECT_STREQ(record.host, "%");
  EXPECT_EQ(record.password_form, kClearTextPassword);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(arena_.ConvertOffset2Addr(record.password))), "Secret123");
  const std::string text(reinterpret_cast<const char*>(parser_.Head() + Head().text_offset));
  EXPECT_EQ(text.find("Secret123"), std::string::npos) << text;

  // Once the statement ends nothing of the secret is left in the buffer.
  WipeSetPassword(arena_, parser_.Head());
  const std::string all(buffer_.begin(), buffer_.end());
  EXPECT_EQ(all.find("Secret"), std::string::npos);
  record = Read<SetPasswordRecord>(Alter().detail);
  EXPECT_EQ(record.password_head[0], 0);

  // What logs and views keep of the text.
  for (const char* sql : {"SET PASSWORD FOR 'bob'@'%' = 'Secret123'", "SET PASSWORD = PASSWORD('Secret123')",
                          "SET PASSWORD = 'Secret123'"}) {
    EXPECT_EQ(MaskPasswords(sql).find("Secret"), std::string::npos) << sql;
  }

  ASSERT_EQ(Parse("SET PASSWORD = PASSWORD('x1')"), 0);
  record = Read<SetPasswordRecord>(Alter().detail);
  EXPECT_STREQ(record.user, "");
  EXPECT_STREQ(record.password_head, "x1");
}

}  // namespace
}  // namespace trelun::testing
