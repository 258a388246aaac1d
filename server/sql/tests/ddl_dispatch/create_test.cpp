// The CREATE dispatcher: which kind parser a statement reaches with which
// first record, CREATE SEQUENCE and the graph objects.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/front/statement_counters.h"
#include "server/sql/tests/ddl_dispatch/dispatch_fixture.h"

namespace trelun {
namespace {

using testing::Expected;
using testing::Put;

// Feeds CREATE statements to the parser and checks what comes back: the recorded kind calls, the
// records read through their arena handles, the return code, and the word an error points at. Word
// numbers start at 0 with the word after CREATE, so in CREATE TEMPORARY TABLE t the name is word
// 2. Sequences and graph objects leave definitions that are compared field by field or as raw
// bytes. Each Parse replaces the recorded calls and the error word, so results have to be looked
// at before the next statement is parsed.
class CreateTest : public testing::DispatchFixture {};

TEST_F(CreateTest, EachKindReachesItsParserWithItsFirstRecord) {
  struct Case {
    const char* sql;
    const char* kind;   // the kind parser reached
    int32_t position;   // CREATE TABLE: the name; views: the first option
    uint8_t createKind; // of the CreateRecord, 0 for a DdlObjectRecord
  };
  // The view position is where the options would begin, which is the VIEW word itself when there
  // are none: 0 for a plain CREATE VIEW, 2 after OR REPLACE. SCHEMA shares the database parser,
  // and roles carry the same record kind as users, 3.
  const Case cases[] = {
      {"CREATE TABLE t (a INT)", "table", 1, 8},
      {"CREATE TEMPORARY TABLE t (a INT)", "table", 2, 8},
      {"create temporary table t (a INT)", "table", 2, 8},
      {"CREATE OBJECT o (a INT)", "object", -1, 1},
      {"CREATE DATABASE d", "database", -1, 9},
      {"CREATE SCHEMA d", "database", -1, 9},
      {"CREATE USER u IDENTIFIED BY 'p'", "user", -1, 3},
      {"CREATE ROLE r", "role", -1, 3},
      {"CREATE TABLESPACE ts ADD DATAFILE 'x'", "tablespace", -1, 0},
      {"CREATE VIEW v AS SELECT 1", "view", 0, 0},
      {"CREATE OR REPLACE VIEW v AS SELECT 1", "view", 2, 0},
      {"CREATE ALGORITHM = MERGE VIEW v AS SELECT 1", "view", 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    ASSERT_FALSE(kinds_.calls.empty()) << c.sql;
    // The dispatcher's call is the first one recorded, since a kind parser that goes on to call
    // others would add its entries behind it.
    const testing::KindCall& call = kinds_.calls.front();
    EXPECT_EQ(call.kind, c.kind) << c.sql;
    EXPECT_EQ(call.position, c.position) << c.sql;
    if (c.createKind != 0) {
      EXPECT_EQ(call.record, First()) << c.sql;
      EXPECT_EQ(Read<CreateRecord>(First()).kind, c.createKind) << c.sql;
      // The unary plus makes a plain value of the record field, so the macro's reference
      // parameters do not bind to a packed member.
      EXPECT_NE(+Read<CreateRecord>(First()).definition, 0u) << c.sql;
    }
  }
  ASSERT_EQ(Parse("CREATE OR REPLACE ALGORITHM = MERGE VIEW v AS SELECT 1"), 0);
  EXPECT_TRUE(kinds_.calls.front().orReplace);
  // OR is word 0, REPLACE 1, ALGORITHM 2, = 3 and MERGE 4, which puts VIEW at 5.
  EXPECT_EQ(kinds_.calls.front().count, 5);  // the VIEW word
  ASSERT_EQ(Parse("CREATE TABLE t (a INT)"), 0);
  const auto table = Read<TableDefinition>(Read<CreateRecord>(First()).definition);
  EXPECT_EQ(table.object_kind, 7);
  EXPECT_EQ(table.storage, 2);
  EXPECT_STREQ(table.name, "t");
}

TEST_F(CreateTest, RefusedStatementsPointAtTheirWord) {
  struct Case {
    const char* sql;
    int32_t rc;
    int32_t errorWord;
  };
  // The error word may lie one past the last word when something is missing: TABLESPACE a b c are
  // words 0 to 3 and the error points at 4. An unknown or incomplete kind points at word 0, while
  // a misplaced word after OR or TEMPORARY is named itself, as word 1.
  const Case cases[] = {
      {"CREATE FOO", 504, 0},
      {"CREATE FOO BAR BAZ", 504, 0},
      {"CREATE OR VIEW v AS SELECT 1", 504, 1},
      {"CREATE TEMPORARY SEQUENCE s", 504, 1},
      {"CREATE TEMPORARY VIEW v AS SELECT 1", 504, 1},
      {"CREATE TABLESPACE a b c", 513, 4},
      {"CREATE SEQUENCE", 504, 0},
      // Pending: triggers answer 99 ("under development") until their parser
      // is built.
      {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET @a = 1", 99, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
    if (c.errorWord >= 0) {
      EXPECT_EQ(parser_.errorWord, c.errorWord) << c.sql;
    }
    // The refusal must come before a kind parser is called, not from the answer of one.
    EXPECT_TRUE(kinds_.calls.empty()) << c.sql;
  }
}

TEST_F(CreateTest, KindsWithoutTheirParserAreRefused) {
  parser_.parsers = nullptr;  // the statement entry's own table and the built-in kinds
  // Pending: these kinds' parsers are not built and answer 99 ("under
  // development"); the work that builds each kind replaces its statement.
  for (const char* sql : {"CREATE ROLE r", "CREATE OBJECT o (a INT)",
                          "CREATE GRAPHOBJECT g NODE (a INT) RELATION (b INT)"}) {
    EXPECT_EQ(Parse(sql), 99) << sql;
  }
  EXPECT_EQ(Parse("CREATE TABLE t (a INT PRIMARY KEY)"), 0);
  EXPECT_EQ(Parse("CREATE INDEX i ON t (a)"), 0);
  EXPECT_EQ(Parse("CREATE SEQUENCE s"), 0);
  EXPECT_EQ(Parse("CREATE VIEW v AS SELECT 1"), 0);
  EXPECT_EQ(Parse("CREATE DATABASE d"), 0);
  EXPECT_EQ(Parse("CREATE USER u"), 0);
  EXPECT_EQ(Parse("CREATE TABLESPACE ts ADD DATAFILE 'x' SIZE 1"), 0);
}

// The counts are compared with values read at the start, so statements counted by earlier tests in
// the same process do not matter. CREATE OBJECT counts as a table and CREATE ROLE as a user, which
// is why those two counters rise by 2 and the others by 1.
TEST_F(CreateTest, CountersOfTheKinds) {
  const uint64_t tables = ReadStatementCounter("Com_create_table");
  const uint64_t indexes = ReadStatementCounter("Com_create_index");
  const uint64_t databases = ReadStatementCounter("Com_create_db");
  const uint64_t users = ReadStatementCounter("Com_create_user");
  ASSERT_EQ(Parse("CREATE TABLE t (a INT)"), 0);
  ASSERT_EQ(Parse("CREATE OBJECT o (a INT)"), 0);
  ASSERT_EQ(Parse("CREATE UNIQUE INDEX i ON t (a)"), 0);
  ASSERT_EQ(Parse("CREATE DATABASE d"), 0);
  ASSERT_EQ(Parse("CREATE USER u"), 0);
  ASSERT_EQ(Parse("CREATE ROLE r"), 0);
  EXPECT_EQ(ReadStatementCounter("Com_create_table"), tables + 2);
  EXPECT_EQ(ReadStatementCounter("Com_create_index"), indexes + 1);
  EXPECT_EQ(ReadStatementCounter("Com_create_db"), databases + 1);
  EXPECT_EQ(ReadStatementCounter("Com_create_user"), users + 2);
}

// ---- CREATE SEQUENCE ----

TEST_F(CreateTest, SequenceWithEveryOptionIsByteExact) {
  ASSERT_EQ(Parse("CREATE SEQUENCE seq1 MINVALUE -5 MAXVALUE 900 START WITH 7 INCREMENT BY -2 CACHE 255 CYCLE"), 0);
  const CreateRecord create = Read<CreateRecord>(First());
  EXPECT_EQ(create.kind, 2);
  // Bytes that are not set here are expected to be zero, including those of the name behind
  // "seq1", so a stray write anywhere in the record fails the comparison.
  const auto expected = Expected<SequenceDefinition>([](SequenceDefinition& s) {
    Put(s.name, "seq1");
    s.min_value = -5;
    s.max_value = 900;
    s.start_with = 7;
    s.increment_by = -2;
    s.cache = 255;
    s.cycle = 1;
  });
  const auto bytes = Bytes(create.definition, sizeof(SequenceDefinition));
  EXPECT_EQ(bytes, expected);
  // The fixed offsets pin the layout itself. A member that moved would move in the expected record
  // too and pass the comparison above.
  EXPECT_EQ(bytes[65], 255);  // CACHE
  EXPECT_EQ(bytes[64], 1);    // CYCLE
  EXPECT_EQ(bytes[44], 7);    // START WITH, little-endian
}

TEST_F(CreateTest, SequenceDefaultsAndAFullName) {
  ASSERT_EQ(Parse("CREATE SEQUENCE s"), 0);
  const auto s = Read<SequenceDefinition>(Read<CreateRecord>(First()).definition);
  EXPECT_EQ(+s.min_value, 0);
  EXPECT_EQ(+s.start_with, 1);
  // The default maximum is stored as 0 although the default start is 1, so a stored 0 here does
  // not act as an upper bound.
  EXPECT_EQ(+s.max_value, 0);
  EXPECT_EQ(+s.increment_by, 1);
  EXPECT_EQ(s.cache, 20);
  EXPECT_EQ(s.cycle, 0);
  const std::string name(32, 'q');
  ASSERT_EQ(Parse("CREATE SEQUENCE " + name), 0);
  const auto full = Read<SequenceDefinition>(Read<CreateRecord>(First()).definition);
  // A name of 32 characters fills the field to its last byte, so it is read by length and not as a
  // C string. One character more is refused with 510 at the name, word 1.
  EXPECT_EQ(std::string(full.name, sizeof full.name), name);  // no NUL
  EXPECT_EQ(+full.min_value, 0);
  EXPECT_EQ(Parse("CREATE SEQUENCE " + name + "q"), 510);
  EXPECT_EQ(parser_.errorWord, 1);
}

TEST_F(CreateTest, SequenceOptionFaults) {
  struct Case {
    const char* options;
    int32_t rc;
    int32_t errorWord;  // words count from SEQUENCE
  };
  // SEQUENCE is word 0, the name 1 and the first option 2. START and INCREMENT need two more
  // words, and that is checked before the second word is read: START 5 fails at the absent word 4,
  // START AT 5 at AT. A minus sign is a word of its own, so CACHE -1 fails at word 4. Limits are
  // compared whatever the order of the options, and a start below the minimum is reported at the
  // start value: word 6 in MINVALUE 10 START WITH 5, word 4 in START WITH 5 MINVALUE 10. Equal
  // values pass.
  const Case cases[] = {
      {"START 5", 504, 4},
      {"START AT 5", 804, 3},
      {"START WITH", 504, 4},
      {"START WITH x", 512, 4},
      {"INCREMENT TO 5", 805, 3},
      {"INCREMENT BY", 504, 4},
      {"INCREMENT BY 2147483648", 512, 4},
      {"INCREMENT BY -2147483648", 0, -1},
      {"CACHE 300", 512, 3},
      {"CACHE -1", 512, 4},
      {"CACHE", 504, 3},
      {"MINVALUE", 504, 3},
      {"MINVALUE 1.5", 512, 3},
      {"MINVALUE 99999999999999999999", 512, 3},
      {"MINVALUE 9223372036854775807", 0, -1},
      {"MAXVALUE 'x'", 512, 3},
      {"MINVALUE 10 START WITH 5", 504, 6},
      {"START WITH 5 MINVALUE 10", 504, 4},
      {"START WITH 10 MINVALUE 10", 0, -1},
      {"MINVALUE 10 MAXVALUE 5", 504, 5},
      {"MAXVALUE 5 START WITH 6", 504, 6},
      {"NOCACHE", 504, 2},
      {"CYCLE CYCLE", 0, -1},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("CREATE SEQUENCE s ") + c.options;
    EXPECT_EQ(Parse(sql), c.rc) << sql;
    if (c.errorWord >= 0) {
      EXPECT_EQ(parser_.errorWord, c.errorWord) << sql;
    }
  }
}

// ---- Graph objects ----

TEST_F(CreateTest, GraphObjectPartsAndFiles) {
  ASSERT_EQ(Parse("CREATE GRAPHOBJECT g NODE (a INT) RELATION (b INT) KVFILE 'k.dat' TREEFILE 't.dat'"), 0);
  const CreateRecord create = Read<CreateRecord>(First());
  EXPECT_EQ(create.kind, 1);
  EXPECT_EQ(Text(create.key_value_file), "k.dat");
  EXPECT_EQ(Text(create.tree_file), "t.dat");
  EXPECT_EQ(+create.data_file, 0u);
  const auto node = Read<ObjectDefinition>(create.definition);
  const auto expectedNode = Expected<ObjectDefinition>([&](ObjectDefinition& o) {
    o.part_kind = 2;
    o.storage = 4;
    Put(o.graph_name, "g");
    // The handle depends on where the arena placed the relation, so it is taken from the record
    // itself; reading the relation through it below is what checks it.
    o.relation_part = node.relation_part;
  });
  EXPECT_EQ(Bytes(create.definition, sizeof(ObjectDefinition)), expectedNode);
  const auto relation = Read<ObjectDefinition>(node.relation_part);
  EXPECT_EQ(relation.part_kind, 3);
  EXPECT_EQ(relation.storage, 4);
  // The graph's name stands in the node part, and the relation part leaves its own empty.
  EXPECT_EQ(relation.graph_name[0], '\0');
  // Each part's columns went to the column parser, in order.
  ASSERT_EQ(kinds_.calls.size(), 2u);
  EXPECT_EQ(kinds_.calls[0].record, +create.definition);
  EXPECT_EQ(kinds_.calls[0].position, 3);
  // The count of a column call is the exclusive limit it was handed, recorded before the parser
  // moved it back to the closing parenthesis at word 6. NODE is word 2, its list opens at 3,
  // RELATION is 7 and the second list opens at 8.
  EXPECT_EQ(kinds_.calls[0].count, 7);  // RELATION
  EXPECT_EQ(kinds_.calls[1].record, +node.relation_part);
  EXPECT_EQ(kinds_.calls[1].position, 8);

  ASSERT_EQ(Parse("CREATE GRAPHTABLE g NODE (a INT) RELATION (b INT) DATAFILE 'd.dat'"), 0);
  EXPECT_EQ(Read<ObjectDefinition>(Read<CreateRecord>(First()).definition).graph_table, 1);
  EXPECT_EQ(Text(Read<CreateRecord>(First()).data_file), "d.dat");
}

TEST_F(CreateTest, GraphObjectFaults) {
  struct Case {
    std::string sql;
    int32_t rc;
    int32_t errorWord;
  };
  // A missing RELATION part is reported at word 0, for the statement as a whole. With both parts
  // given, the closing parenthesis of the second is word 11, so a file option is word 12 and its
  // value 13. The value has to be a quoted text of 1 to 255 characters: unquoted, empty and 256
  // long all give 513. A word between the first list and RELATION is named itself, here word 7.
  const Case cases[] = {
      {"CREATE GRAPHOBJECT g NODE (a INT)", 510, 0},
      {"CREATE GRAPHOBJECT g NODE (a INT) RELATION (b INT) KVFILE", 504, 13},
      {"CREATE GRAPHOBJECT g NODE (a INT) RELATION (b INT) KVFILE x", 513, 13},
      {"CREATE GRAPHOBJECT g NODE (a INT) RELATION (b INT) KVFILE ''", 513, 13},
      {"CREATE GRAPHOBJECT g NODE (a INT) RELATION (b INT) KVFILE '" + std::string(256, 'f') + "'", 513, 13},
      {"CREATE GRAPHOBJECT g NODE (a INT) RELATION (b INT) garbage 'x'", 504, 12},
      {"CREATE GRAPHOBJECT g SOMETHING (a INT) RELATION (b INT)", 504, 2},
      {"CREATE GRAPHOBJECT g", 504, 2},
      {"CREATE GRAPHOBJECT g NODE (a INT) x RELATION (b INT)", 504, 7},
      {"CREATE GRAPHOBJECT ( NODE (a INT) RELATION (b INT)", 510, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
    EXPECT_EQ(parser_.errorWord, c.errorWord) << c.sql;
  }
  // The longest accepted file name, one character below the refused case above.
  ASSERT_EQ(Parse("CREATE GRAPHOBJECT g NODE (a INT) RELATION (b INT) KVFILE '" + std::string(255, 'f') + "'"), 0);
  EXPECT_EQ(Text(Read<CreateRecord>(First()).key_value_file), std::string(255, 'f'));
}

}  // namespace
}  // namespace trelun
