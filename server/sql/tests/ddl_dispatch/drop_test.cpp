// DROP: the DropRecord lists, DROP INDEX and DROP TABLESPACE, DROP PREPARE
// and its run step, and the column-name list of ALTER OBJECT ... DROP NODE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/front/statement_counters.h"
#include "server/sql/tests/ddl_dispatch/dispatch_fixture.h"

namespace trelun {
namespace {

// Parses DROP and TRUNCATE statements through the fixture and reads back the records the parser
// left, starting at the handle First() gives. Named objects come back as a chain of DropRecord,
// while DROP INDEX and DROP TABLESPACE leave a DdlObjectRecord whose detail handle leads to the
// definition. Refused statements are judged by return code and by parser_.errorWord, which has to
// be read before the next parse. Two tests leave the plain parse path: one hands a parsed head to
// RunDropPrepared, which acts on the session, and one calls ParseDropColumnList directly on a
// token list with an owner record built by hand.
class DropTest : public testing::DispatchFixture {
 protected:
  std::vector<DropRecord> Records() const {
    std::vector<DropRecord> out;
    // Handle 0 ends the chain. The cap of 100 stops a chain that loops, so a bad link shows as a
    // wrong size and not as a hang. The step reads out.back() only after a push, so the vector is
    // never empty there.
    for (uint32_t h = First(); h != 0 && out.size() < 100; h = out.back().next) out.push_back(Read<DropRecord>(h));
    return out;
  }
};

TEST_F(DropTest, NameListsLinkOneRecordPerName) {
  // The counter is compared as a difference, so counts left by statements parsed earlier in the
  // process do not matter.
  const uint64_t before = ReadStatementCounter("Com_drop_table");
  ASSERT_EQ(Parse("DROP TABLE a, db1.b, c"), 0);
  EXPECT_EQ(ReadStatementCounter("Com_drop_table"), before + 1);
  EXPECT_EQ(Head().statement_class, 34);
  auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  // The chain keeps the written order, and db1 must not appear in a name: it goes to the second
  // record's qualifier.
  const char* names[] = {"a", "b", "c"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].kind, 8);
    EXPECT_EQ(records[i].if_exists, 0);
    EXPECT_STREQ(records[i].name, names[i]);
  }
  EXPECT_STREQ(records[0].qualifier, "");
  EXPECT_STREQ(records[1].qualifier, "db1");
  EXPECT_STREQ(records[2].qualifier, "");
  // The second record, byte by byte.
  const auto second = Bytes(records[0].next, sizeof(DropRecord));
  // These offsets pin the layout: the kind at 0, the name from 6 and the qualifier from 70, which
  // leaves 64 bytes for the name. The text db1 takes 70 to 72, so its terminator is at 73.
  EXPECT_EQ(second[0], 8);
  EXPECT_EQ(second[6], 'b');
  EXPECT_EQ(second[70], 'd');
  EXPECT_EQ(second[73], '\0');

  // IF EXISTS is written once but has to be marked on each record, because a record carries its
  // own flag.
  ASSERT_EQ(Parse("DROP TABLE IF EXISTS a, b"), 0);
  records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].if_exists, 1);
  EXPECT_EQ(records[1].if_exists, 1);

  ASSERT_EQ(Parse("DROP VIEW IF EXISTS x, y"), 0);
  records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].kind, 5);
  EXPECT_EQ(records[1].if_exists, 1);

  // TEMPORARY keeps the drop to the session's temporary tables.
  ASSERT_EQ(Parse("DROP TEMPORARY TABLE t"), 0);
  EXPECT_EQ(Records().front().kind, kDropTemporaryTable);
  ASSERT_EQ(Parse("DROP TEMPORARY TABLE IF EXISTS t, u"), 0);
  records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].kind, kDropTemporaryTable);
  EXPECT_EQ(records[1].if_exists, 1);
  // A plain DROP TABLE straight after the temporary ones shows that the temporary kind does not
  // carry over to the next statement.
  ASSERT_EQ(Parse("DROP TABLE t"), 0);
  EXPECT_EQ(Records().front().kind, kDropTable);
}

TEST_F(DropTest, KindsOfTheNamedObjects) {
  struct Case {
    const char* sql;
    uint8_t kind;
    uint8_t ifExists;
    const char* name;
  };
  // DATABASE and SCHEMA are two words for kind 9. A backquoted name loses its quotes and keeps the
  // space inside.
  const Case cases[] = {
      {"DROP OBJECT o", 1, 0, "o"},          {"DROP SEQUENCE s", 2, 0, "s"},
      {"DROP TRIGGER t", 6, 0, "t"},         {"DROP EVENT e", 12, 0, "e"},
      {"DROP FUNCTION f", 11, 0, "f"},       {"DROP PROCEDURE IF EXISTS p", 10, 1, "p"},
      {"DROP DATABASE d", 9, 0, "d"},        {"DROP SCHEMA IF EXISTS d", 9, 1, "d"},
      {"DROP VIEW v", 5, 0, "v"},            {"DROP TABLE `t x`", 8, 0, "t x"},
      {"DROP SEQUENCE IF EXISTS s", 2, 1, "s"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    const auto records = Records();
    // The checks below index records[0], so an empty chain has to end the test here.
    ASSERT_EQ(records.size(), 1u) << c.sql;
    EXPECT_EQ(records[0].kind, c.kind) << c.sql;
    EXPECT_EQ(records[0].if_exists, c.ifExists) << c.sql;
    EXPECT_STREQ(records[0].name, c.name) << c.sql;
  }
}

// TRUNCATE names one table, its database as a DROP TABLE's qualifier.
TEST_F(DropTest, TruncateNamesOneTable) {
  struct Case {
    const char* sql;
    const char* database;
    const char* name;
  };
  // The word TABLE may be left out. In the last row the dot between the quoted parts splits
  // database from table, and the spaces inside the quotes stay in the names.
  const Case cases[] = {
      {"TRUNCATE t", "", "t"},
      {"TRUNCATE TABLE t", "", "t"},
      {"TRUNCATE TABLE db1.t", "db1", "t"},
      {"TRUNCATE `db 1`.`t x`", "db 1", "t x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    // TRUNCATE shares statement class 34 and the record type with DROP TABLE, so the record's kind
    // is what tells the two apart.
    EXPECT_EQ(Head().statement_class, 34);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, kDropTruncateTable);
    EXPECT_EQ(records[0].if_exists, 0);
    EXPECT_STREQ(records[0].qualifier, c.database);
    EXPECT_STREQ(records[0].name, c.name);
  }
}

TEST_F(DropTest, Accounts) {
  ASSERT_EQ(Parse("DROP USER a, b"), 0);
  auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  // For a user named without a host the parser itself writes % as the qualifier. A role, further
  // down, gets none.
  for (const DropRecord& r : records) {
    EXPECT_EQ(r.kind, 3);
    EXPECT_STREQ(r.qualifier, "%");
  }
  EXPECT_STREQ(records[1].name, "b");
  ASSERT_EQ(Parse("DROP USER IF EXISTS 'a'@'localhost', b@'10.0.0.%'"), 0);
  records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].if_exists, 1);
  EXPECT_STREQ(records[0].qualifier, "localhost");
  EXPECT_STREQ(records[1].qualifier, "10.0.0.%");
  ASSERT_EQ(Parse("DROP ROLE r"), 0);
  EXPECT_EQ(Records().front().kind, 13);
  EXPECT_STREQ(Records().front().qualifier, "");
}

TEST_F(DropTest, RefusedStatementsPointAtTheirWord) {
  struct Case {
    const char* sql;
    int32_t rc;
    int32_t errorWord;
  };
  // Words count from 0 after the verb, and a comma, dot or @ is a word of its own. In DROP TABLE
  // a,,b the words are TABLE 0, a 1 and the commas 2 and 3, so the error is at 3. When something
  // is missing at the end, the index is one past the last word: DROP TABLE alone gives 1. Only an
  // unknown object word gives 801.
  const Case cases[] = {
      {"DROP FOO", 801, 0},
      {"DROP TABLE", 800, 1},
      {"DROP TABLE IF", 800, 2},
      {"DROP TABLE IF x", 800, 2},
      {"DROP TABLE IF EXISTS", 800, 3},
      {"DROP TABLE a b", 800, 2},
      {"DROP TABLE a,", 800, 3},
      {"DROP TABLE a,,b", 800, 3},
      {"DROP TABLE db1.", 800, 3},
      {"DROP TABLE db1.b.c", 800, 4},
      {"DROP TEMPORARY VIEW v", 800, 1},
      {"DROP VIEW IF EXISTS", 800, 3},
      {"DROP OBJECT", 800, 1},
      {"DROP SEQUENCE s t", 800, 2},
      {"DROP SEQUENCE IF EXISTS", 800, 3},
      {"DROP SEQUENCE IF EXISTS s t", 800, 4},
      {"DROP DATABASE d x", 800, 2},
      {"DROP DATABASE IF EXISTS", 800, 3},
      {"DROP TABLESPACE", 800, 1},
      {"DROP TABLESPACE ts more", 800, 2},
      {"DROP USER a b", 800, 2},
      {"DROP USER a@", 800, 3},
      {"DROP USER a, (", 800, 3},
      {"DROP PREPARE", 800, 1},
      {"DROP PREPARE s t", 800, 2},
      {"TRUNCATE TABLE", 800, 1},
      {"TRUNCATE t u", 800, 1},
      {"TRUNCATE TABLE a, b", 800, 2},
      {"TRUNCATE TABLE db1.", 800, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
    EXPECT_EQ(parser_.errorWord, c.errorWord) << c.sql;
  }
}

TEST_F(DropTest, IndexFormsByWordCount) {
  struct Case {
    const char* sql;
    uint8_t part;
    const char* database;
    const char* table;
  };
  // The part value follows what stands after ON: 0 without ON, 1 for a bare table, 2 for NODE and
  // 3 for RELATION, which is also taken in lower case. ALGORITHM and LOCK may follow with or
  // without the equals sign and change none of the fields checked here.
  const Case cases[] = {
      {"DROP INDEX i", 0, "", ""},
      {"DROP INDEX i ON t", 1, "", "t"},
      {"DROP INDEX i ON NODE g", 2, "", "g"},
      {"DROP INDEX i ON relation g", 3, "", "g"},
      {"DROP INDEX i ON db1 . t", 1, "db1", "t"},
      {"DROP INDEX i ON db1 . NODE g", 2, "db1", "g"},
      {"DROP INDEX i ON t ALGORITHM = COPY", 1, "", "t"},
      {"DROP INDEX i ON t ALGORITHM INPLACE LOCK = NONE", 1, "", "t"},
      {"DROP INDEX i ON db1 . RELATION g LOCK SHARED", 3, "db1", "g"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    EXPECT_EQ(Head().statement_class, 32) << c.sql;
    const auto head = Read<DdlObjectRecord>(First());
    EXPECT_EQ(head.alter_kind, 1) << c.sql;
    EXPECT_EQ(head.alter_sub_kind, 3) << c.sql;
    // For a drop, detail leads straight to the IndexDefinition. CREATE INDEX has an AlterAction in
    // between, so the two must not be read the same way.
    const auto index = Read<IndexDefinition>(head.detail);
    EXPECT_STREQ(index.index_name, "i") << c.sql;
    EXPECT_EQ(index.object_kind, c.part) << c.sql;
    EXPECT_STREQ(index.database_name, c.database) << c.sql;
    EXPECT_STREQ(index.table_name, c.table) << c.sql;
  }
  struct Fault {
    const char* sql;
    int32_t rc;
    int32_t errorWord;
  };
  // The count of words after ON picks the form. With two, as in ON SOME g or ON t (, the first
  // must be a kind word, so both fail at word 3. With three, as in db1 x t, the second must be the
  // dot, so the error is at word 4.
  const Fault faults[] = {
      {"DROP INDEX i ALGORITHM = COPY", 510, 2},
      {"DROP INDEX i ON ALGORITHM = COPY", 510, 3},
      {"DROP INDEX i ON t LOCK = SOME", 800, 6},
      {"DROP INDEX i ON t LOCK =", 800, 6},
      {"DROP INDEX i ON t ALGORITHM = COPY extra", 800, 7},
      {"DROP INDEX i ON", 800, 3},
      {"DROP INDEX i AT t", 800, 2},
      {"DROP INDEX i ON SOME g", 800, 3},
      {"DROP INDEX i ON db1 x t", 510, 4},
      {"DROP INDEX i ON db1 . SOME g", 800, 5},
      {"DROP INDEX i ON db1 . NODE g h", 800, 7},
      {"DROP INDEX ( ON t", 510, 1},
      {"DROP INDEX i ON t (", 800, 3},
  };
  for (const Fault& f : faults) {
    EXPECT_EQ(Parse(f.sql), f.rc) << f.sql;
    EXPECT_EQ(parser_.errorWord, f.errorWord) << f.sql;
  }
}

TEST_F(DropTest, Tablespace) {
  ASSERT_EQ(Parse("DROP TABLESPACE ts1"), 0);
  EXPECT_EQ(Head().statement_class, 32);
  const auto head = Read<DdlObjectRecord>(First());
  EXPECT_EQ(head.alter_kind, 2);
  EXPECT_EQ(head.alter_sub_kind, 5);
  const auto bytes = Bytes(head.detail, sizeof(TablespaceRecord));
  EXPECT_EQ(bytes[4], 1);
  // The name starts at byte 524 of the record, and the string is read up to its terminator, so a
  // zero byte must follow the name.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 524)), "ts1");
}

TEST_F(DropTest, PreparedStatementIsRemovedWhenTheDropRuns) {
  const uint64_t before = ReadStatementCounter("Com_dealloc_sql");
  ASSERT_EQ(Parse("DROP PREPARE s1"), 0);
  // The counter moves at the parse, before anything is removed.
  EXPECT_EQ(ReadStatementCounter("Com_dealloc_sql"), before + 1);
  EXPECT_TRUE(session_.removed.empty());
  EXPECT_EQ(Head().statement_class, 0);
  const DropRecord record = Read<DropRecord>(First());
  EXPECT_EQ(record.kind, kDropPrepared);
  EXPECT_STREQ(record.name, "s1");
  // The run step finds the record through the parsed head, so it has to come before the next
  // Parse.
  ASSERT_EQ(RunDropPrepared(arena_, parser_.Head(), session_), 0);
  EXPECT_EQ(session_.removed, (std::vector<std::string>{"s1"}));
  // Another statement's run step removes nothing.
  ASSERT_EQ(Parse("DROP TABLE s1"), 0);
  // The table has the same name as the statement dropped above, so a run step that went by the
  // name alone would add a second entry.
  ASSERT_EQ(RunDropPrepared(arena_, parser_.Head(), session_), 0);
  EXPECT_EQ(session_.removed.size(), 1u);
}

// ALTER OBJECT ... DROP NODE (a, b): the names between the parentheses.
class ColumnListTest : public testing::DispatchFixture {
 protected:
  int32_t ReadList(const std::string& names) {
    Rebind();
    words_ = Words(names, &list_);
    uint8_t* place = nullptr;
    // The head takes offset 0 so that the owner record gets a nonzero handle, since 0 means no
    // record. The handle written to owner_ here is overwritten by the next call.
    EXPECT_EQ(AllocRecord(arena_, StatementRecord::kStatementHead, place, owner_), 0);  // no record at 0
    EXPECT_EQ(AllocRecord(arena_, static_cast<uint32_t>(StatementRecord::kAlterObject140) + 4, place, owner_), 0);
    return ParseDropColumnList(parser_, list_, owner_, 0, list_.count);
  }
  // Offset 8 holds the number of names and offset 140 the handle of the first one. The owner
  // record must therefore reach at least byte 144.
  uint32_t OwnerField(size_t offset) const { return LoadRecord<uint32_t>(arena_.ConvertOffset2Addr(owner_) + offset); }

  std::vector<std::string> words_;
  TokenList list_;
  uint32_t owner_ = 0;
};

TEST_F(ColumnListTest, NamesAreLinkedAndCounted) {
  ASSERT_EQ(ReadList("a , b"), 0);
  EXPECT_EQ(OwnerField(8), 2u);
  const auto first = Read<ObjectColumnName>(OwnerField(140));
  EXPECT_STREQ(first.name, "a");
  const auto second = Read<ObjectColumnName>(first.next);
  EXPECT_STREQ(second.name, "b");
  // The unary plus makes a plain value of the field, so EXPECT_EQ does not bind a reference into
  // the record.
  EXPECT_EQ(+second.next, 0u);
  // A name of 32 bytes is still taken and one of 33 is refused below. The comparison goes by
  // length because no terminator need follow a name that long.
  ASSERT_EQ(ReadList(std::string(32, 'n')), 0);
  EXPECT_EQ(std::string(Read<ObjectColumnName>(OwnerField(140)).name, 32), std::string(32, 'n'));

  struct Case {
    std::string names;
    int32_t rc;
    int32_t errorWord;
  };
  // Here words count from 0 at the first name. A missing comma or a list that ends too early gives
  // 504, and a word that cannot be a name gives 510: in a , , b the second comma is word 2.
  const Case cases[] = {
      {"a , b ,", 504, 4},
      {"a b", 504, 1},
      {"a , , b", 510, 2},
      {"", 504, 0},
      {std::string(33, 'n'), 510, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadList(c.names), c.rc) << c.names;
    EXPECT_EQ(parser_.errorWord, c.errorWord) << c.names;
  }
}

}  // namespace
}  // namespace trelun
