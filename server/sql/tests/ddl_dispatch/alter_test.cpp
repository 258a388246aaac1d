// The ALTER dispatcher: the kind parser each statement reaches, with the
// group, action and detail of its DdlObjectRecord.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/front/statement_counters.h"
#include "server/sql/tests/ddl_dispatch/dispatch_fixture.h"

namespace trelun {
namespace {

class AlterTest : public testing::DispatchFixture {};

TEST_F(AlterTest, EachKindReachesItsParser) {
  struct Case {
    const char* sql;
    const char* kind;
    uint8_t group;
    uint8_t action;
    bool detail;     // a detail record is linked before the kind parser runs
    int32_t count;   // the word count handed on, -1 for none
  };
  const Case cases[] = {
      {"ALTER TABLE t ADD a INT", "alter table", 4, 0, false, -1},
      {"ALTER GRAPHTABLE g ADD a INT", "alter table", 4, 0, false, -1},
      {"ALTER IGNORE TABLE t ADD a INT", "alter table", 4, 0, false, -1},
      {"ALTER OBJECT o ADD a INT", "alter object", 1, 0, false, 5},
      {"ALTER GRAPHOBJECT g DROP NODE (a)", "alter object", 1, 0, false, 7},
      {"ALTER INDEX i RENAME TO j", "alter index", 1, 0, false, -1},
      {"ALTER SYSTEM CHECKPOINT", "alter system", 2, 2, false, 2},
      {"ALTER UNDO SYSTEM CHECKPOINT", "alter system", 2, 2, false, 3},
      {"ALTER TABLESPACE ts RENAME TO tt", "alter tablespace", 2, 0, true, -1},
      {"ALTER DATABASE d CHARACTER SET utf8", "alter database", 33, 33, true, -1},
      {"ALTER SCHEMA d CHARACTER SET utf8", "alter database", 33, 33, true, -1},
      {"ALTER USER u IDENTIFIED BY 'x'", "alter user", 3, 3, false, -1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    ASSERT_EQ(kinds_.calls.size(), 1u) << c.sql;
    EXPECT_EQ(kinds_.calls[0].kind, c.kind) << c.sql;
    EXPECT_EQ(kinds_.calls[0].record, First()) << c.sql;
    EXPECT_EQ(kinds_.calls[0].count, c.count) << c.sql;
    const auto head = Read<DdlObjectRecord>(First());
    EXPECT_EQ(head.alter_kind, c.group) << c.sql;
    EXPECT_EQ(head.alter_sub_kind, c.action) << c.sql;
    EXPECT_EQ(head.detail != 0, c.detail) << c.sql;
    EXPECT_EQ(Head().statement_class, 32) << c.sql;
  }
}

TEST_F(AlterTest, RefusedStatements) {
  struct Case {
    const char* sql;
    int32_t rc;
    int32_t errorWord;  // -1: not looked at
  };
  const Case cases[] = {
      {"ALTER FOO", 821, 0},
      {"ALTER FOO BAR", 821, 0},
      {"ALTER IGNORE", 821, 1},
      {"ALTER UNDO FOO", 821, 0},
      {"ALTER OBJECT o", 509, 2},
      {"ALTER OBJECT o ADD", 509, 3},
      {"ALTER SYSTEM", 509, 1},
      // Pending: routines answer 99 ("under development") until their
      // parser is built.
      {"ALTER PROCEDURE p", 99, -1},
      {"ALTER FUNCTION f COMMENT 'x'", 99, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
    if (c.errorWord >= 0) {
      EXPECT_EQ(parser_.errorWord, c.errorWord) << c.sql;
    }
    EXPECT_TRUE(kinds_.calls.empty()) << c.sql;
  }
}

TEST_F(AlterTest, AnswersOfTheKindParsers) {
  kinds_.answer = kNothingToAlter;
  ASSERT_EQ(Parse("ALTER TABLESPACE ts SET x = 1"), 0);
  EXPECT_EQ(Head().statement_class, 0);
  kinds_.answer = 509;
  EXPECT_EQ(Parse("ALTER TABLE t"), 509);
  EXPECT_EQ(Parse("ALTER TABLESPACE ts"), 509);
  // Pending: the built-in kind parsers are not built and answer 99 ("under
  // development"); the work that builds each kind replaces its statement.
  parser_.parsers = nullptr;
  EXPECT_EQ(Parse("ALTER OBJECT o ADD a INT"), 99);
  // The built-in ALTER TABLE, ALTER INDEX … REBUILD and … RENAME TO and
  // ALTER USER parsers are built; ALTER INDEX knows no other word.
  EXPECT_EQ(Parse("ALTER TABLE t ADD a INT"), 0);
  EXPECT_EQ(Parse("ALTER INDEX i REBUILD ON TABLE d.t"), 0);
  EXPECT_EQ(Parse("ALTER INDEX i RENAME TO j"), 0);
  EXPECT_EQ(Parse("ALTER INDEX i INVISIBLE"), 821);
  EXPECT_EQ(Parse("ALTER USER u ACCOUNT LOCK"), 0);
}

// ALTER INDEX … RENAME TO and … REBUILD through the built-in parser: the
// record names the key, its new name and the table; a malformed statement
// is refused at the word that is wrong.
TEST_F(AlterTest, AlterIndexNamesTheKeyTheNewNameAndTheTable) {
  parser_.parsers = nullptr;
  struct Case {
    const char* sql;
    int32_t rc;
    uint8_t action;
    const char* index;
    const char* new_name;
    const char* database;
    const char* table;
  };
  const Case cases[] = {
      {"ALTER INDEX i RENAME TO j", 0, 14, "i", "j", "", ""},
      {"ALTER INDEX i RENAME TO j ON t", 0, 14, "i", "j", "", "t"},
      {"ALTER INDEX `i x` RENAME TO `j y` ON TABLE d.t", 0, 14, "i x", "j y", "d", "t"},
      {"ALTER INDEX i RENAME TO j ON OBJECT t", 0, 14, "i", "j", "", "t"},
      {"ALTER INDEX i REBUILD ON TABLE d.t", 0, 15, "i", "", "d", "t"},
      {"ALTER INDEX i RENAME j", 821, 0, "", "", "", ""},
      {"ALTER INDEX i RENAME TO", 531, 0, "", "", "", ""},
      {"ALTER INDEX i RENAME TO j ON", 510, 0, "", "", "", ""},
      {"ALTER INDEX i RENAME TO j ON t x", 821, 0, "", "", "", ""},
      {"ALTER INDEX i RENAME TO j t", 821, 0, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), c.rc);
    if (c.rc != 0) continue;
    const auto head = Read<DdlObjectRecord>(First());
    EXPECT_EQ(head.alter_kind, 1);
    EXPECT_EQ(head.alter_sub_kind, c.action);
    const uint32_t detail = head.detail;  // a packed field: read by value
    ASSERT_NE(detail, 0u);
    const auto index = Read<IndexDefinition>(detail);
    EXPECT_STREQ(index.index_name, c.index);
    EXPECT_STREQ(index.new_name, c.new_name);
    EXPECT_STREQ(index.database_name, c.database);
    EXPECT_STREQ(index.table_name, c.table);
  }
}

TEST_F(AlterTest, Counters) {
  const uint64_t tables = ReadStatementCounter("Com_alter_table");
  const uint64_t users = ReadStatementCounter("Com_alter_user");
  const uint64_t tablespaces = ReadStatementCounter("Com_alter_tablespace");
  ASSERT_EQ(Parse("ALTER TABLE t ADD a INT"), 0);
  ASSERT_EQ(Parse("ALTER INDEX i INVISIBLE"), 0);
  ASSERT_EQ(Parse("ALTER USER u ACCOUNT LOCK"), 0);
  ASSERT_EQ(Parse("ALTER SYSTEM CHECKPOINT"), 0);
  EXPECT_EQ(ReadStatementCounter("Com_alter_table"), tables + 2);
  EXPECT_EQ(ReadStatementCounter("Com_alter_user"), users + 1);
  EXPECT_EQ(ReadStatementCounter("Com_alter_tablespace"), tablespaces + 1);
}

}  // namespace
}  // namespace trelun
