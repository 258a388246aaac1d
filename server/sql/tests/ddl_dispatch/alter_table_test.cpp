// ALTER TABLE through the built-in kind parsers: the action chain its
// clauses leave and the head action that decides what runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text/text_field.h"
#include "server/sql/tests/ddl_dispatch/dispatch_fixture.h"

namespace trelun {
namespace {

using testing::Expected;
using testing::Put;

// Gives ParseAlterWith the two-argument shape that parsers_.alter holds, by binding its third
// argument to the table of built-in kind parsers. The fixture stores this function, so the
// statements parsed below go through the real clause grammar and not through a stub.
int32_t AlterWithBuiltIns(ServerSqlParser& parser, const StatementCall& call) {
  return ParseAlterWith(parser, call, BuiltInDdlKindParsers());
}

// Parses ALTER TABLE statements and reads back what they left in the arena. A test calls Parse
// first; HeadRecord() then reads the first record, and Chain() and Kinds() start again from that
// record on each call. They therefore describe the latest statement, and a value wanted after
// another Parse has to be copied out before it.
class AlterTableTest : public testing::DispatchFixture {
 protected:
  // The base SetUp runs first, so that nothing it does to parsers_ can replace the alter entry set
  // after it.
  void SetUp() override {
    DispatchFixture::SetUp();
    parsers_.alter = AlterWithBuiltIns;
  }

  // Returns a copy of the record, so a test can keep it while it goes on reading others.
  DdlObjectRecord HeadRecord() const { return Read<DdlObjectRecord>(First()); }
  // The chain's actions in order.
  std::vector<AlterAction> Chain() const {
    // Follows arena offsets from the head's detail through each action's next, with 0 as the end
    // mark. This holds only when detail leads to an AlterAction. After a lone DROP INDEX it leads
    // to an IndexDefinition, whose bytes would be taken for an action, so the tests read that form
    // through HeadRecord().detail instead.
    std::vector<AlterAction> actions;
    // The limit of 64 makes the walk end even if a broken next leads back into the chain; the test
    // then fails on the wrong length instead of hanging. The statements here leave at most six
    // actions, so the limit does not cut a good chain short.
    for (uint32_t at = HeadRecord().detail; at != 0 && actions.size() < 64;) {
      actions.push_back(Read<AlterAction>(at));
      // The offset is taken from the copy just stored. For ADD COLUMN c INT, ADD INDEX kc (c) the
      // walk goes from detail to the kind 22 action, by its next to the kind 23 action, and stops
      // there at next 0.
      at = actions.back().next;
    }
    return actions;
  }
  // The NUL-ended text item at `handle`.
  std::string Text(uint32_t handle) {
    // An offset that converts to null gives "?", a text no case expects, so a bad handle shows up
    // as a failed comparison and not as a crash. A handle of 0 means "no text" in these records;
    // where a case allows for that, the test checks for 0 before it calls this.
    const uint8_t* place = arena_.ConvertOffset2Addr(handle);
    return place != nullptr ? std::string(reinterpret_cast<const char*>(place)) : std::string("?");
  }
  // Reduces the chain to its kind bytes, so that one comparison checks the number of actions,
  // their kinds and their order together.
  std::vector<uint8_t> Kinds() const {
    std::vector<uint8_t> kinds;
    for (const AlterAction& action : Chain()) kinds.push_back(action.kind);
    return kinds;
  }
};

// Compares whole records byte for byte, so a field the expected record does not mention is checked
// as well as those it sets. A parser that writes into an unrelated field fails here even if the
// other tests, which look at single fields, still pass.
TEST_F(AlterTableTest, AddIndexRecordsAreByteExact) {
  ASSERT_EQ(Parse("ALTER TABLE db1.t ADD INDEX i (a(10), b DESC)"), 0);
  EXPECT_EQ(Head().statement_class, 32);
  const DdlObjectRecord head = HeadRecord();
  EXPECT_EQ(head.alter_kind, kDdlGroupTable);
  EXPECT_EQ(head.alter_sub_kind, kDdlActionAddIndex);
  const std::vector<AlterAction> chain = Chain();
  ASSERT_EQ(chain.size(), 1u);
  // Where the parser places the index definition is not fixed by the test. The offset is taken
  // from the action, put into the expected action, and then used to find the definition itself, so
  // the two comparisons also prove that the link between the records holds.
  const uint32_t index = chain[0].detail;
  // next is left unset, because a single action ends its own chain.
  EXPECT_EQ(Bytes(head.detail, sizeof(AlterAction)), Expected<AlterAction>([&](AlterAction& a) {
              a.kind = kAlterAddIndex;
              a.detail = index;
              Put(a.schema_name, "db1");
              Put(a.table_name, "t");
            }));
  // a(10) shows up as prefixes[0] = 10 beside key_columns[0]. Column b has no prefix, so nothing
  // is set for it in prefixes. Its DESC is accepted but has no entry in the expected record
  // either: the definition has to be the same as for a plain b.
  EXPECT_EQ(Bytes(index, sizeof(IndexDefinition)), Expected<IndexDefinition>([](IndexDefinition& d) {
              d.object_kind = 1;
              Put(d.database_name, "db1");
              Put(d.table_name, "t");
              Put(d.index_name, "i");
              Put(d.key_columns[0], "a");
              Put(d.key_columns[1], "b");
              d.prefixes[0] = 10;
            }));
}

// Runs the single key clauses one at a time and checks the IndexDefinition each leaves. An empty
// name means that the statement gave none, a zero that the clause has no say in that field: ADD
// leaves state 0, while DROP, RENAME and ALTER INDEX leave uniqueness and method 0 and name no
// column.
TEST_F(AlterTableTest, IndexClauses) {
  struct Case {
    const char* sql;
    uint8_t kind;
    const char* name;
    const char* new_name;
    uint8_t uniqueness;
    uint8_t method;
    uint8_t state;
    const char* first_column;
  };
  // The index name comes from the clause itself, or from CONSTRAINT when the key has none of its
  // own: CONSTRAINT c UNIQUE (b) gives "c", CONSTRAINT UNIQUE INDEX v (b) gives "v", and UNIQUE
  // (b) gives "". A primary key gets the fixed name PRIMARY. FULLTEXT is told apart by its method
  // and not by its uniqueness, which stays kKeyPlain. The word between the two names of RENAME
  // INDEX may be TO, AS or nothing.
  const Case cases[] = {
      {"ALTER TABLE t ADD INDEX (a)", kAlterAddIndex, "", "", kKeyPlain, 0, 0, "a"},
      {"ALTER TABLE t ADD KEY k (a, b)", kAlterAddIndex, "k", "", kKeyPlain, 0, 0, "a"},
      {"ALTER TABLE t ADD UNIQUE (b)", kAlterAddIndex, "", "", kKeyUnique, 0, 0, "b"},
      {"ALTER TABLE t ADD UNIQUE KEY u (b)", kAlterAddIndex, "u", "", kKeyUnique, 0, 0, "b"},
      {"ALTER TABLE t ADD CONSTRAINT c UNIQUE (b)", kAlterAddIndex, "c", "", kKeyUnique, 0, 0, "b"},
      {"ALTER TABLE t ADD CONSTRAINT UNIQUE INDEX v (b)", kAlterAddIndex, "v", "", kKeyUnique, 0, 0, "b"},
      {"ALTER TABLE t ADD PRIMARY KEY (id)", kAlterAddIndex, "PRIMARY", "", kKeyPrimary, 0, 0, "id"},
      {"ALTER TABLE t ADD FULLTEXT f (doc)", kAlterAddIndex, "f", "", kKeyPlain, kIndexMethodText, 0, "doc"},
      {"ALTER TABLE t ADD INDEX h (a) USING HASH", kAlterAddIndex, "h", "", kKeyPlain, kIndexMethodHash, 0, "a"},
      {"ALTER TABLE t DROP INDEX i", kAlterDropIndex, "i", "", 0, 0, 0, ""},
      {"ALTER TABLE t RENAME INDEX i TO j", kAlterRenameIndex, "i", "j", 0, 0, 0, ""},
      {"ALTER TABLE t RENAME KEY i AS j", kAlterRenameIndex, "i", "j", 0, 0, 0, ""},
      {"ALTER TABLE t RENAME INDEX i j", kAlterRenameIndex, "i", "j", 0, 0, 0, ""},
      {"ALTER TABLE t ALTER INDEX i INVISIBLE", kAlterIndexState, "i", "", 0, 0, kIndexInvisible, ""},
      {"ALTER TABLE t ALTER KEY i VISIBLE", kAlterIndexState, "i", "", 0, 0, kIndexVisible, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // ASSERT and not EXPECT, because the reads below need the records of this statement; after a
    // failed parse they would look at something else.
    ASSERT_EQ(Parse(c.sql), 0);
    // A lone DROP INDEX takes the DROP INDEX form: its head names the
    // index itself.
    const bool dropForm = c.kind == kAlterDropIndex;
    // Both ways end at an IndexDefinition, but the DROP form is one step shorter. Its head points
    // at the definition directly, while the other clauses go from the head to an action and from
    // there to the definition. The at(0) throws on an empty chain, which fails the test instead of
    // reading past the end.
    const uint32_t detail = dropForm ? HeadRecord().detail : Chain().at(0).detail;
    if (!dropForm) {
      ASSERT_EQ(Kinds(), std::vector<uint8_t>{c.kind});
      EXPECT_STREQ(Chain()[0].table_name, "t");
    }
    const IndexDefinition index = Read<IndexDefinition>(detail);
    EXPECT_STREQ(index.table_name, "t");
    EXPECT_STREQ(index.index_name, c.name);
    EXPECT_STREQ(index.new_name, c.new_name);
    EXPECT_EQ(index.uniqueness, c.uniqueness);
    EXPECT_EQ(index.method, c.method);
    EXPECT_EQ(index.state, c.state);
    // The read is bounded by the width of the column field, and only the first key column is
    // compared. Clauses without a column list must leave it empty.
    EXPECT_EQ(std::string(ReadTextField(index.key_columns[0], kColumnNameField)), c.first_column);
  }
}

// IF NOT EXISTS after the key's kind words asks that a key of that name
// already there be kept; a key may still be called IF.
TEST_F(AlterTableTest, IfNotExistsKeepsAKeyOfItsName) {
  // keep is compared with the definition's keep_existing. It is independent of the name: a key
  // without a name can carry the flag too.
  struct Case {
    const char* sql;
    const char* name;
    uint8_t uniqueness;
    uint8_t keep;
  };
  // IF alone does not start the option, the words after it decide. In INDEX if (a) a bracket
  // follows, so if is the key's name and keep stays 0. In KEY IF NOT EXISTS (a) the option is
  // taken whole and the name stays empty. For a primary key the option stands after KEY, and the
  // name is still PRIMARY.
  const Case cases[] = {
      {"ALTER TABLE t ADD INDEX IF NOT EXISTS k (a)", "k", kKeyPlain, 1},
      {"ALTER TABLE t ADD KEY IF NOT EXISTS (a)", "", kKeyPlain, 1},
      {"ALTER TABLE t ADD UNIQUE KEY IF NOT EXISTS u (a)", "u", kKeyUnique, 1},
      {"ALTER TABLE t ADD UNIQUE IF NOT EXISTS u (a)", "u", kKeyUnique, 1},
      {"ALTER TABLE t ADD PRIMARY KEY IF NOT EXISTS (a)", "PRIMARY", kKeyPrimary, 1},
      {"ALTER TABLE t ADD INDEX if (a)", "if", kKeyPlain, 0},
      {"ALTER TABLE t ADD INDEX k (a)", "k", kKeyPlain, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    const IndexDefinition index = Read<IndexDefinition>(Chain().at(0).detail);
    EXPECT_STREQ(index.index_name, c.name);
    EXPECT_EQ(index.uniqueness, c.uniqueness);
    EXPECT_EQ(index.keep_existing, c.keep);
    EXPECT_STREQ(index.key_columns[0], "a");
  }
  // Once IF NOT has been read the option must be finished with EXISTS, and the column list is
  // still required after it. Only the refusal matters here, so any code but 0 passes.
  EXPECT_NE(Parse("ALTER TABLE t ADD INDEX IF NOT k (a)"), 0);
  EXPECT_NE(Parse("ALTER TABLE t ADD INDEX IF NOT EXISTS"), 0);
}

// The head's action decides what runs: a lone DROP INDEX runs as DROP
// INDEX, one key clause (with clauses that change nothing) as the chain of
// ADD INDEX, two or more as the table made anew (one outcome for all),
// unless a key only the key clauses build stands among them; clauses that
// change nothing alone leave nothing to run.
TEST_F(AlterTableTest, HeadActionFollowsTheChain) {
  // The kinds are written as numbers, so giving the constants new values fails here, while tests
  // that use the names would follow the change. In these cases 3 drops an index, 14 renames one,
  // 16 sets its visibility, 23 adds one, 27 drops the primary key and 35 changes nothing.
  struct Case {
    const char* sql;
    std::vector<uint8_t> kinds;  // empty for the DROP INDEX form
    uint8_t group;
    uint8_t action;
    uint8_t statement_class;
  };
  // What counts is the number of clauses that change something, not the length of the chain. ADD
  // INDEX a (a), ALGORITHM=INPLACE, LOCK=NONE leaves three actions but one change, so it stays
  // kDdlActionAddIndex; two ADDs become kDdlActionAlterColumns. The DROP INDEX form is stricter:
  // DROP INDEX i, ALGORITHM=COPY has one change too, but is not alone, so it becomes the chain {3,
  // 35} under kDdlActionAddIndex. DISABLE KEYS alone leaves its action in the chain, with head
  // action and statement class 0.
  const Case cases[] = {
      {"ALTER TABLE t ADD INDEX a (a), ADD UNIQUE b (b)", {23, 23}, kDdlGroupTable, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t ADD INDEX a (a), ALGORITHM=INPLACE, LOCK=NONE", {23, 35, 35}, kDdlGroupTable,
       kDdlActionAddIndex, 32},
      {"ALTER TABLE t ALTER INDEX a INVISIBLE, ALTER INDEX b VISIBLE, DISABLE KEYS", {16, 16, 35}, kDdlGroupTable,
       kDdlActionAlterColumns, 32},
      {"ALTER TABLE t DISABLE KEYS", {35}, kDdlGroupTable, 0, 0},
      {"ALTER TABLE `t` ENABLE KEYS", {35}, kDdlGroupTable, 0, 0},
      {"ALTER TABLE t FORCE", {35}, kDdlGroupTable, 0, 0},
      {"ALTER TABLE t DROP KEY i", {}, kDdlGroupObject, kDdlActionDropIndex, 32},
      {"ALTER TABLE t DROP INDEX i, ALGORITHM=COPY", {3, 35}, kDdlGroupTable, kDdlActionAddIndex, 32},
      {"ALTER TABLE t DROP INDEX i, DROP INDEX j", {3, 3}, kDdlGroupTable, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t DROP INDEX i, ADD INDEX i (b)", {3, 23}, kDdlGroupTable, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t DROP PRIMARY KEY", {27}, kDdlGroupTable, kDdlActionAddIndex, 32},
      {"ALTER TABLE t RENAME INDEX a TO b, ALTER INDEX b INVISIBLE", {14, 16}, kDdlGroupTable,
       kDdlActionAlterColumns, 32},
      // Keys the table made anew does not build keep the chain in place.
      {"ALTER TABLE t ADD FULLTEXT f (doc), ADD INDEX i (a)", {23, 23}, kDdlGroupTable, kDdlActionAddIndex, 32},
      {"ALTER TABLE t DROP INDEX i, ADD INDEX j (a) INDEXFILE 'k'", {3, 23}, kDdlGroupTable, kDdlActionAddIndex,
       32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    EXPECT_EQ(HeadRecord().alter_kind, c.group);
    EXPECT_EQ(HeadRecord().alter_sub_kind, c.action);
    EXPECT_EQ(Head().statement_class, c.statement_class);
    // In the DROP INDEX form the head's detail is no action, so Kinds() must not be called for it.
    if (!c.kinds.empty()) {
      EXPECT_EQ(Kinds(), c.kinds);
    }
  }
}

// Column and key clauses in one statement, and table options (several in
// one clause, as MySQL writes them, or one a clause): a column clause or a
// COMMENT / AUTO_INCREMENT makes the chain one the table is made anew for;
// ENGINE changes nothing.
TEST_F(AlterTableTest, MixedClausesAndTableOptions) {
  // There is no lone DROP INDEX among these cases, so each of them leaves a chain and the kinds
  // can be compared without a test for the other form.
  struct Case {
    const char* sql;
    std::vector<uint8_t> kinds;
    uint8_t action;
    uint8_t statement_class;
  };
  // An option that changes nothing leaves two actions of kind 35, so ENGINE, ROW_FORMAT and
  // KEY_BLOCK_SIZE in one clause give six. COMMENT and AUTO_INCREMENT leave one action of kind 32
  // each. A COMMENT inside a column definition belongs to the column: ADD c INT COMMENT 'y',
  // AUTO_INCREMENT=5, ADD INDEX (c) gives {22, 32, 23}, with a single 32 for the counter. One
  // column clause or one kind 32 option is enough for kDdlActionAlterColumns.
  const Case cases[] = {
      {"ALTER TABLE t ADD COLUMN c INT, ADD INDEX kc (c)", {22, 23}, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t DROP INDEX ka, DROP COLUMN a", {3, 1}, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t MODIFY a BIGINT, ADD UNIQUE KEY (a)", {25, 23}, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t ADD COLUMN id2 INT NOT NULL, DROP PRIMARY KEY, ADD PRIMARY KEY (id2)", {22, 27, 23},
       kDdlActionAlterColumns, 32},
      {"ALTER TABLE t RENAME COLUMN a TO b, RENAME INDEX ka TO kb, ALTER INDEX kb INVISIBLE", {38, 14, 16},
       kDdlActionAlterColumns, 32},
      {"ALTER TABLE t ENGINE=InnoDB", {35, 35}, 0, 0},
      {"ALTER TABLE t ENGINE InnoDB", {35, 35}, 0, 0},
      {"ALTER TABLE t ADD INDEX i (a), ENGINE=InnoDB", {23, 35, 35}, kDdlActionAddIndex, 32},
      {"ALTER TABLE t COMMENT='x'", {32}, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t AUTO_INCREMENT 100", {32}, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t ENGINE=x COMMENT='y'", {35, 35, 32}, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t ENGINE = InnoDB AUTO_INCREMENT = 7 COMMENT 'z'", {35, 35, 32, 32}, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t ROW_FORMAT=DYNAMIC", {35, 35}, 0, 0},
      {"ALTER TABLE t ENGINE=InnoDB ROW_FORMAT=DYNAMIC KEY_BLOCK_SIZE 8", {35, 35, 35, 35, 35, 35}, 0, 0},
      {"ALTER TABLE t STATS_PERSISTENT=0, ADD c INT", {35, 35, 22}, kDdlActionAlterColumns, 32},
      {"ALTER TABLE t ADD c INT COMMENT 'y', AUTO_INCREMENT=5, ADD INDEX (c)", {22, 32, 23}, kDdlActionAlterColumns,
       32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    EXPECT_EQ(Kinds(), c.kinds);
    EXPECT_EQ(HeadRecord().alter_sub_kind, c.action);
    EXPECT_EQ(Head().statement_class, c.statement_class);
  }
  // An option keeps its word and its value as written.
  ASSERT_EQ(Parse("ALTER TABLE t ENGINE=InnoDB, COMMENT = 'it''s', AUTO_INCREMENT=100"), 0);
  // Three options make four actions: ENGINE takes the first two, one without a word and one with
  // it, then come COMMENT and AUTO_INCREMENT.
  const std::vector<AlterAction> chain = Chain();
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_STREQ(Read<AlterColumnChange>(chain[0].detail).column_name, "");
  EXPECT_STREQ(Read<AlterColumnChange>(chain[1].detail).column_name, "ENGINE");
  const AlterColumnChange comment = Read<AlterColumnChange>(chain[2].detail);
  EXPECT_STREQ(comment.column_name, "COMMENT");
  // The value is the SQL literal, not its content: the outer quotes and the doubled quote inside
  // are still there. Whatever reads the option has to take them off itself.
  EXPECT_EQ(Text(comment.value), "'it''s'");
  const AlterColumnChange counter = Read<AlterColumnChange>(chain[3].detail);
  EXPECT_STREQ(counter.column_name, "AUTO_INCREMENT");
  EXPECT_EQ(Text(counter.value), "100");
}

// The edge cases of the clause grammar: where one clause ends and the next
// begins, the bracketed DROP, INITRANS's range, a word no clause begins
// with, and the clauses of MySQL's grammar that are not carried out.
TEST_F(AlterTableTest, WhereClausesBeginAndEnd) {
  // code is compared for each case; kinds and word count only for accepted statements and stay
  // empty for refused ones. Statements are compared with exact codes, so a change from a syntax
  // error to kUnderDevelopment, or back, is noticed.
  struct Case {
    const char* sql;
    int32_t code;
    std::vector<uint8_t> kinds;  // when accepted
    const char* word;            // of the last action's detail, when accepted
  };
  // A comma ends a clause, and the next must begin with a clause word: ADD c INT, d INT fails at
  // d. Inside ADD ( ... ) commas part the columns, except those in nested brackets, so d
  // DECIMAL(5,2) stays one column and the list gives {22, 22}. FIRST and AFTER are refused inside
  // such a list. INITRANS takes 0 to 255 and leaves one action, unlike ENGINE. The character set
  // and collation options share the word CHARSET, CONVERT keeps its own.
  const Case cases[] = {
      {"ALTER TABLE t ENGINE=x COMMENT='y'", kOk, {35, 35, 32}, "COMMENT"},
      {"ALTER TABLE t ADD c INT COMMENT 'y'", kOk, {22}, "c"},
      {"ALTER TABLE t ADD c INT, d INT", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t ENGINE = InnoDB", kOk, {35, 35}, "ENGINE"},
      {"ALTER TABLE t engine InnoDB", kOk, {35, 35}, "ENGINE"},
      {"ALTER TABLE t AUTO_INCREMENT=100", kOk, {32}, "AUTO_INCREMENT"},
      {"ALTER TABLE t AUTO_INCREMENT 100", kOk, {32}, "AUTO_INCREMENT"},
      {"ALTER TABLE t DROP (a)", kOk, {1}, "a"},
      {"ALTER TABLE t DROP (a), DROP b", kOk, {1, 1}, "b"},
      {"ALTER TABLE t DROP (a, b)", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t DROP ()", kAlterSyntaxError, {}, ""},
      // A bracketed column list is one ADD per column, in order.
      {"ALTER TABLE t ADD (c INT, d DECIMAL(5,2) DEFAULT 1)", kOk, {22, 22}, "d"},
      {"ALTER TABLE t ADD COLUMN (c INT), ADD e INT", kOk, {22, 22}, "e"},
      {"ALTER TABLE t ADD (c INT,)", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t ADD ()", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t ADD (c INT", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t ADD (c INT) x", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t ADD (c INT AFTER a)", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t ADD (c INT FIRST)", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t DROP (a", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t INITRANS 255", kOk, {35}, "INITRANS"},
      {"ALTER TABLE t INITRANS 0, ADD c INT", kOk, {35, 22}, "c"},
      {"ALTER TABLE t INITRANS 256", kExpectedNumber, {}, ""},
      {"ALTER TABLE t INITRANS x", kExpectedNumber, {}, ""},
      {"ALTER TABLE t INITRANS", kExpectedNumber, {}, ""},
      {"ALTER TABLE t INITRANS 5 6", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t ALTER c SET DEFAULT a+b", kCreateSyntaxError, {}, ""},
      {"ALTER TABLE t ALGORITHM=FAST", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t junk", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t ADD INDEX i (a), junk", kAlterSyntaxError, {}, ""},
      // MySQL's clauses that would change what is not changed here.
      {"ALTER TABLE t CONVERT TO CHARACTER SET latin1", kOk, {32}, "CONVERT"},
      {"ALTER TABLE t DEFAULT CHARSET=utf8", kOk, {32}, "CHARSET"},
      {"ALTER TABLE t CHARACTER SET utf8", kOk, {32}, "CHARSET"},
      {"ALTER TABLE t DEFAULT COLLATE utf8_bin", kOk, {32}, "CHARSET"},
      {"ALTER TABLE t DEFAULT x", kUnderDevelopment, {}, ""},
      {"ALTER TABLE t TRUNCATE PARTITION ALL", kUnderDevelopment, {}, ""},
      {"ALTER TABLE t PARTITION BY HASH (a)", kUnderDevelopment, {}, ""},
      {"ALTER TABLE t DISCARD TABLESPACE", kUnderDevelopment, {}, ""},
      {"ALTER TABLE t ORDER BY a, b", kUnderDevelopment, {}, ""},
      {"ALTER TABLE t DATA DIRECTORY = '/d'", kUnderDevelopment, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), c.code);
    // The chain is read only after an accepted statement; for a refused one the code is the whole
    // result.
    if (c.code != kOk) continue;
    EXPECT_EQ(Kinds(), c.kinds);
    const AlterAction last = Chain().back();
    if (last.kind == kAlterAddColumn) continue;  // its name is the column's: checked below
    EXPECT_STREQ(Read<AlterColumnChange>(last.detail).column_name, c.word);
  }
  // The option that changes nothing comes after an action without a word.
  ASSERT_EQ(Parse("ALTER TABLE t ENGINE = InnoDB"), kOk);
  // The first action of the pair has no option word but does name its table, so it can still be
  // told which table it belongs to.
  EXPECT_STREQ(Read<AlterColumnChange>(Chain()[0].detail).column_name, "");
  EXPECT_STREQ(Read<AlterColumnChange>(Chain()[0].detail).table_name, "t");
}

// The character set clauses: each leaves a table option whose value is
// the collation it gives (a set's default for a set alone); names the
// server does not know and a collation of another set are refused.
TEST_F(AlterTableTest, CharsetClausesNameTheirCollation) {
  // words joins the option word and its value for each action, so one comparison covers the number
  // of options, their order and their collations.
  struct Case {
    const char* sql;
    int32_t code;
    std::vector<std::string> words;   // option word : collation, one per action
    const char* message;              // a refusal's argument
  };
  // CONVERT folds a following COLLATE into one action, while DEFAULT CHARACTER SET = latin1
  // COLLATE = latin1_bin leaves two: first the set's default latin1_swedish_ci, then latin1_bin. A
  // set and a collation that do not match are refused in either order and across a comma too:
  // COLLATE utf8mb4_bin, CHARSET latin1 fails with the same message as the two in one clause.
  const Case cases[] = {
      {"ALTER TABLE t CONVERT TO CHARACTER SET utf8mb4", kOk, {"CONVERT:utf8mb4_general_ci"}, ""},
      {"ALTER TABLE t CONVERT TO CHARSET utf8mb4 COLLATE utf8mb4_unicode_ci", kOk, {"CONVERT:utf8mb4_unicode_ci"}, ""},
      {"ALTER TABLE t CONVERT TO CHARACTER SET latin1 COLLATE = latin1_bin", kOk, {"CONVERT:latin1_bin"}, ""},
      {"ALTER TABLE t DEFAULT CHARACTER SET = latin1 COLLATE = latin1_bin", kOk,
       {"CHARSET:latin1_swedish_ci", "CHARSET:latin1_bin"}, ""},
      {"ALTER TABLE t CHARSET=gbk", kOk, {"CHARSET:gbk_chinese_ci"}, ""},
      {"ALTER TABLE t COLLATE utf8mb4_bin", kOk, {"CHARSET:utf8mb4_bin"}, ""},
      {"ALTER TABLE t ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='c'", kOk,
       {":", "ENGINE:", "CHARSET:utf8mb4_general_ci", "COMMENT:'c'"}, ""},
      {"ALTER TABLE t ADD c INT, DEFAULT CHARSET utf8", kOk, {"c:", "CHARSET:utf8_general_ci"}, ""},
      {"ALTER TABLE t CONVERT TO CHARACTER SET klingon", kUnknownCharacterSet, {}, "klingon"},
      {"ALTER TABLE t DEFAULT CHARSET=klingon", kUnknownCharacterSet, {}, "klingon"},
      {"ALTER TABLE t CONVERT TO CHARACTER SET utf8mb4 COLLATE klingon_ci", kUnknownCollation, {}, "klingon_ci"},
      {"ALTER TABLE t COLLATE = klingon_ci", kUnknownCollation, {}, "klingon_ci"},
      {"ALTER TABLE t CONVERT TO CHARACTER SET latin1 COLLATE utf8_bin", kCollationNotOfCharset, {},
       "'utf8_bin' is not valid for CHARACTER SET 'latin1'"},
      {"ALTER TABLE t CHARSET latin1 COLLATE utf8mb4_bin", kCollationNotOfCharset, {},
       "'utf8mb4_bin' is not valid for CHARACTER SET 'latin1'"},
      {"ALTER TABLE t COLLATE utf8mb4_bin, CHARSET latin1", kCollationNotOfCharset, {},
       "'utf8mb4_bin' is not valid for CHARACTER SET 'latin1'"},
      // A byte string set has no texts to convert.
      {"ALTER TABLE t CONVERT TO CHARACTER SET binary", kUnderDevelopment, {}, ""},
      {"ALTER TABLE t CONVERT CHARACTER SET utf8", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t CONVERT TO CHARACTER SET utf8 junk", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t CONVERT TO", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t CHARSET", kAlterSyntaxError, {}, ""},
      {"ALTER TABLE t COLLATE =", kAlterSyntaxError, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), c.code);
    if (c.code != kOk) {
      // An empty message means that the case says nothing about the argument, not that the
      // argument must be empty.
      if (c.message[0] != '\0') {
        EXPECT_STREQ(parser_.messageArgument, c.message);
      }
      continue;
    }
    std::vector<std::string> words;
    for (const AlterAction& action : Chain()) {
      const AlterColumnChange change = Read<AlterColumnChange>(action.detail);
      // The value is read as text for table options only. For other kinds it may be 0, as for ADD
      // c INT, which gives "c:". ENGINE is of the kind that changes nothing, so its value is left
      // out and its two actions give ":" and "ENGINE:".
      words.push_back(std::string(change.column_name) + ":" +
                      (action.kind == kAlterTableOption ? Text(change.value) : std::string()));
    }
    EXPECT_EQ(words, c.words);
    // A single character set option is enough to have the table made anew, even beside clauses
    // that change nothing.
    EXPECT_EQ(HeadRecord().alter_sub_kind, kDdlActionAlterColumns);
  }
}

// Even a clause without effect keeps a record that names its table and the word it began with.
// Only that first word is kept: DISABLE, not DISABLE KEYS.
TEST_F(AlterTableTest, ClausesThatChangeNothingKeepTheirWord) {
  ASSERT_EQ(Parse("ALTER TABLE t DISABLE KEYS"), 0);
  const AlterColumnChange change = Read<AlterColumnChange>(Chain().at(0).detail);
  EXPECT_STREQ(change.table_name, "t");
  EXPECT_STREQ(change.column_name, "DISABLE");
}

// What a dump sends around each table's rows, as the client sends it.
TEST_F(AlterTableTest, DumpLinesChangeNothing) {
  for (const char* sql : {"/*!40000 ALTER TABLE `customer` DISABLE KEYS */",
                          "/*!40000 ALTER TABLE `customer` ENABLE KEYS */;"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(Parse(sql), 0);
    EXPECT_EQ(Kinds(), std::vector<uint8_t>{kAlterNoChange});
    EXPECT_STREQ(Chain()[0].table_name, "customer");
    EXPECT_EQ(Head().statement_class, 0);
  }
}

// DROP [COLUMN] and RENAME COLUMN become their records; binding checks
// the names, so the parser takes any name of at most 32 bytes.
TEST_F(AlterTableTest, ColumnDropAndRenameRecords) {
  // column and new_name describe the first action. They are compared when that action drops or
  // renames a column; in the case that begins with ADD INDEX they stay empty and are not looked
  // at.
  struct Case {
    const char* sql;
    std::vector<uint8_t> kinds;
    const char* column;    // of the first action
    const char* new_name;  // RENAME COLUMN only
    uint8_t action;        // the head's: column clauses run as one, alone or beside key clauses
  };
  // In backquotes, column is a name and not the optional keyword. The chain a to b, b to a is
  // accepted because no name is looked up at this point. The last name is exactly 32 bytes long,
  // the longest allowed; Refusals holds the same name with one byte more, which gives
  // kFieldNameTooLong.
  const Case cases[] = {
      {"ALTER TABLE t DROP a", {kAlterDropColumn}, "a", "", kDdlActionAlterColumns},
      {"ALTER TABLE t DROP COLUMN `b c`", {kAlterDropColumn}, "b c", "", kDdlActionAlterColumns},
      {"ALTER TABLE t DROP COLUMN `column`", {kAlterDropColumn}, "column", "", kDdlActionAlterColumns},
      {"ALTER TABLE t ADD INDEX i (a), DROP COLUMN c", {kAlterAddIndex, kAlterDropColumn}, "", "",
       kDdlActionAlterColumns},
      {"ALTER TABLE t RENAME COLUMN a TO b", {kAlterRenameColumn}, "a", "b", kDdlActionAlterColumns},
      {"ALTER TABLE t RENAME COLUMN a AS b, RENAME COLUMN b TO a", {kAlterRenameColumn, kAlterRenameColumn}, "a", "b",
       kDdlActionAlterColumns},
      {"ALTER TABLE t RENAME COLUMN a b, LOCK=NONE", {kAlterRenameColumn, kAlterNoChange}, "a", "b",
       kDdlActionAlterColumns},
      {"ALTER TABLE t RENAME COLUMN a TO a2345678901234567890123456789012", {kAlterRenameColumn}, "a",
       "a2345678901234567890123456789012", kDdlActionAlterColumns},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    EXPECT_EQ(Kinds(), c.kinds);
    EXPECT_EQ(HeadRecord().alter_sub_kind, c.action);
    const AlterAction first = Chain().at(0);
    // The action's kind tells which record its detail leads to: a drop has an AlterColumnChange, a
    // rename a RenameColumnRecord. Reading one as the other would compare the wrong bytes.
    if (first.kind == kAlterDropColumn) {
      const AlterColumnChange change = Read<AlterColumnChange>(first.detail);
      EXPECT_STREQ(change.table_name, "t");
      EXPECT_STREQ(change.column_name, c.column);
    }
    if (first.kind == kAlterRenameColumn) {
      const RenameColumnRecord rename = Read<RenameColumnRecord>(first.detail);
      // ReadTextField is used in place of a plain C string comparison because a name that fills
      // its field has no NUL behind it.
      EXPECT_EQ(std::string(ReadTextField(rename.column_name)), c.column);
      EXPECT_EQ(std::string(ReadTextField(rename.new_name)), c.new_name);
      EXPECT_EQ(rename.object_kind, 1);
      // This record leaves the object's name empty; a reader must not expect to find the table
      // there.
      EXPECT_EQ(rename.object_name[0], '\0');
    }
  }
}

// RENAME [TO | AS] alone is RENAME TABLE's statement: one rename action
// from the table's names to the new ones.
TEST_F(AlterTableTest, RenameAloneIsARenameTable) {
  struct Case {
    const char* sql;
    const char* schema;
    const char* table;
    const char* new_schema;
    const char* new_table;
  };
  // TO, AS or no word at all lead to the same record. A schema left out stays empty on either side
  // and is not filled in by the parser, and the backquotes do not become part of the name.
  const Case cases[] = {
      {"ALTER TABLE t RENAME TO u", "", "t", "", "u"},
      {"ALTER TABLE d.t RENAME AS e.u", "d", "t", "e", "u"},
      {"ALTER TABLE `t` RENAME `u v`", "", "t", "", "u v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    EXPECT_EQ(HeadRecord().alter_kind, kDdlGroupTable);
    // The head carries the same constant here as the action's kind, unlike the other clauses,
    // whose head action is a kDdlAction value.
    EXPECT_EQ(HeadRecord().alter_sub_kind, kAlterRenameTable);
    EXPECT_EQ(Head().statement_class, 32);
    ASSERT_EQ(Kinds(), std::vector<uint8_t>{kAlterRenameTable});
    const AlterAction rename = Chain()[0];
    EXPECT_STREQ(rename.schema_name, c.schema);
    EXPECT_STREQ(rename.table_name, c.table);
    EXPECT_STREQ(rename.new_schema_name, c.new_schema);
    EXPECT_STREQ(rename.new_table_name, c.new_table);
    // The rename must be the only action in its chain. Refusals shows that a second RENAME in the
    // statement is turned down.
    EXPECT_EQ(rename.next, 0u);
  }
}

// ADD CHECK keeps the condition's text as written, its name (empty when
// the table names it); DROP CHECK and DROP CONSTRAINT the name. Both are
// carried out with the table made anew, beside column clauses too.
TEST_F(AlterTableTest, CheckClauseRecords) {
  struct Case {
    const char* sql;
    std::vector<uint8_t> kinds;
    const char* name;
    const char* text;  // ADD only
  };
  // Exactly one pair of brackets is taken off, found by matching and not by the first closing one:
  // ((a > 0)) keeps (a > 0), and (a > f(b, 1)) keeps a > f(b, 1). ENFORCED stands after the
  // condition and is not part of its text. CONSTRAINT without a name leaves the name empty, as a
  // plain CHECK does.
  const Case cases[] = {
      {"ALTER TABLE t ADD CHECK (a > 0)", {kAlterAddCheck}, "", "a > 0"},
      {"ALTER TABLE t ADD CONSTRAINT CHECK ((a > 0)) ENFORCED", {kAlterAddCheck}, "", "(a > 0)"},
      {"ALTER TABLE t ADD CONSTRAINT pos CHECK (a > f(b, 1))", {kAlterAddCheck}, "pos", "a > f(b, 1)"},
      {"ALTER TABLE t DROP CHECK pos", {kAlterDropCheck}, "pos", ""},
      {"ALTER TABLE t DROP CONSTRAINT `a b`, ADD c INT", {kAlterDropCheck, kAlterAddColumn}, "a b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    EXPECT_EQ(Kinds(), c.kinds);
    EXPECT_EQ(HeadRecord().alter_sub_kind, kDdlActionAlterColumns);
    const AlterAction first = Chain().at(0);
    const AlterColumnChange change = Read<AlterColumnChange>(first.detail);
    EXPECT_STREQ(change.column_name, c.name);
    // Only an added check has a condition to read; for a drop the name is all that is compared.
    if (first.kind == kAlterAddCheck) {
      EXPECT_EQ(Text(change.definition), c.text);
    }
  }
}

// ADD, MODIFY, CHANGE and ALTER COLUMN keep the column's definition as
// written (its name first) with the place it goes to; the definition is
// read by the column grammar when the table is made anew.
TEST_F(AlterTableTest, ColumnClauseRecords) {
  // In value, null and the empty string are different results. Null means that the record holds no
  // handle: no place was given, or the default is dropped. An empty string means a handle to an
  // empty text, which is how FIRST is written; AFTER b gives the text b.
  struct Case {
    const char* sql;
    uint8_t kind;
    const char* column;
    const char* new_name;
    const char* definition;  // empty: none
    const char* value;       // the place or the default; null: none
  };
  // The place is cut from the end of the definition, but a quoted word is left alone: in DEFAULT
  // 'FIRST' FIRST the literal stays and the last word becomes the place. For CHANGE a b INT the
  // record has column a, new name b and definition b INT, beginning with the new name. ADD and
  // MODIFY store the same name twice. Defaults keep their sign, quotes or brackets, and a closing
  // semicolon is no part of the definition.
  const Case cases[] = {
      {"ALTER TABLE t ADD c INT", kAlterAddColumn, "c", "c", "c INT", nullptr},
      {"ALTER TABLE t ADD COLUMN `c d` VARCHAR(3) NOT NULL DEFAULT 'FIRST' FIRST", kAlterAddColumn, "c d", "c d",
       "`c d` VARCHAR(3) NOT NULL DEFAULT 'FIRST'", ""},
      {"ALTER TABLE t ADD c INT COMMENT 'y' AFTER b", kAlterAddColumn, "c", "c", "c INT COMMENT 'y'", "b"},
      {"ALTER TABLE t MODIFY a BIGINT", kAlterModifyColumn, "a", "a", "a BIGINT", nullptr},
      {"ALTER TABLE t MODIFY COLUMN a DECIMAL(6,1) AFTER `b`", kAlterModifyColumn, "a", "a", "a DECIMAL(6,1)", "b"},
      {"ALTER TABLE t CHANGE a b INT;", kAlterChangeColumn, "a", "b", "b INT", nullptr},
      {"ALTER TABLE t CHANGE COLUMN a a BIGINT UNSIGNED FIRST", kAlterChangeColumn, "a", "a", "a BIGINT UNSIGNED", ""},
      {"ALTER TABLE t ALTER c SET DEFAULT 5", kAlterColumnDefault, "c", "", "", "5"},
      {"ALTER TABLE t ALTER COLUMN c SET DEFAULT -5", kAlterColumnDefault, "c", "", "", "-5"},
      {"ALTER TABLE t ALTER c SET DEFAULT 'x y'", kAlterColumnDefault, "c", "", "", "'x y'"},
      {"ALTER TABLE t ALTER c SET DEFAULT (1 + 2)", kAlterColumnDefault, "c", "", "", "(1 + 2)"},
      {"ALTER TABLE t ALTER c DROP DEFAULT", kAlterColumnDefault, "c", "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    ASSERT_EQ(Kinds(), std::vector<uint8_t>{c.kind});
    EXPECT_EQ(HeadRecord().alter_sub_kind, kDdlActionAlterColumns);
    const AlterColumnChange change = Read<AlterColumnChange>(Chain()[0].detail);
    EXPECT_STREQ(change.table_name, "t");
    EXPECT_EQ(std::string(ReadTextField(change.column_name, kColumnNameField)), c.column);
    // The new name shares the column_name buffer with the old one and starts at offset
    // kAlterNewColumnName. strnlen bounds the read to one name's width, so a name that fills its
    // part does not run on into what follows.
    EXPECT_EQ(std::string(change.column_name + kAlterNewColumnName,
                          strnlen(change.column_name + kAlterNewColumnName, kColumnNameField)),
              c.new_name);
    EXPECT_EQ(change.definition != 0 ? Text(change.definition) : std::string(), c.definition);
    // A missing value is checked as handle 0 and not through Text(), because an empty text would
    // otherwise look the same as none and FIRST could not be told from no place.
    if (c.value == nullptr) {
      EXPECT_EQ(change.value, 0u);
    } else {
      EXPECT_EQ(Text(change.value), c.value);
    }
  }
}

// Each statement here must be turned down with its exact code. The code depends on where the text
// goes wrong: DROP INDEX with nothing after it is kAlterSyntaxError, but DROP INDEX ) is
// kExpectedIndexName, because something stands there that cannot be a name.
TEST_F(AlterTableTest, Refusals) {
  struct Case {
    const char* sql;
    int32_t code;
  };
  // Many cases differ from an accepted statement by one token, such as a trailing comma, a missing
  // name or a word too many, which shows that the clause parsers check what follows them. ADD
  // INDEX i without a list and ADD INDEX i () give different codes. The option values are checked
  // by type as well: COMMENT=5 and AUTO_INCREMENT='5' are both refused.
  const Case cases[] = {
      {"ALTER TABLE t", kAlterSyntaxError},
      {"ALTER TABLE t ADD INDEX i (a),", kAlterSyntaxError},
      {"ALTER TABLE t ADD INDEX i (a),, DROP INDEX j", kAlterSyntaxError},
      {"ALTER TABLE t ADD INDEX i", kAlterSyntaxError},
      {"ALTER TABLE t ADD INDEX i (a) junk", kAlterSyntaxError},
      {"ALTER TABLE t ADD UNIQUE", kAlterSyntaxError},
      {"ALTER TABLE t ADD PRIMARY (a)", kAlterSyntaxError},
      {"ALTER TABLE t ADD PRIMARY KEY p (a)", kExpectedIndexName},
      {"ALTER TABLE t ADD INDEX i ()", kExpectedTableName},
      {"ALTER TABLE t ADD INDEX i (a b)", kCreateSyntaxError},
      {"ALTER TABLE t ADD INDEX i (a, $.x)", kCreateSyntaxError},
      {"ALTER TABLE t DROP INDEX", kAlterSyntaxError},
      {"ALTER TABLE t DROP INDEX i j", kAlterSyntaxError},
      {"ALTER TABLE t DROP PRIMARY x", kAlterSyntaxError},
      {"ALTER TABLE t DROP PRIMARY KEY x", kAlterSyntaxError},
      {"ALTER TABLE t RENAME INDEX i", kAlterSyntaxError},
      {"ALTER TABLE t RENAME INDEX i TO", kAlterSyntaxError},
      {"ALTER TABLE t RENAME INDEX i TO j k", kAlterSyntaxError},
      {"ALTER TABLE t RENAME INDEX ( TO j", kExpectedIndexName},
      {"ALTER TABLE t RENAME INDEX i TO )", kExpectedIndexName},
      {"ALTER TABLE t ALTER INDEX ) VISIBLE", kExpectedIndexName},
      {"ALTER TABLE t DROP INDEX )", kExpectedIndexName},
      {"ALTER TABLE t ALTER INDEX i HIDDEN", kAlterSyntaxError},
      {"ALTER TABLE t ALTER INDEX i", kAlterSyntaxError},
      {"ALTER TABLE t ALTER INDEX i VISIBLE now", kAlterSyntaxError},
      {"ALTER TABLE t DISABLE", kAlterSyntaxError},
      {"ALTER TABLE t DISABLE KEYS now", kAlterSyntaxError},
      {"ALTER TABLE t ALGORITHM=FAST", kAlterSyntaxError},
      {"ALTER TABLE ( DROP INDEX i", kExpectedTableName},
      {"ALTER TABLE db.( DROP INDEX i", kExpectedTableName},
      // Clauses whose execution is not built: refused before anything runs.
      {"ALTER TABLE t ADD (c INT, INDEX (c))", kUnderDevelopment},
      {"ALTER TABLE t ADD c", kAlterSyntaxError},
      {"ALTER TABLE t ADD COLUMN", kAlterSyntaxError},
      {"ALTER TABLE t ADD c FIRST", kAlterSyntaxError},
      {"ALTER TABLE t MODIFY a", kAlterSyntaxError},
      {"ALTER TABLE t MODIFY a AFTER b", kAlterSyntaxError},
      {"ALTER TABLE t CHANGE a b", kAlterSyntaxError},
      {"ALTER TABLE t CHANGE a23456789012345678901234567890123 b INT", kFieldNameTooLong},
      {"ALTER TABLE t ALTER c SET DEFAULT a+b", kCreateSyntaxError},
      {"ALTER TABLE t ALTER c SET DEFAULT", kAlterSyntaxError},
      {"ALTER TABLE t ALTER c SET 1", kAlterSyntaxError},
      {"ALTER TABLE t ALTER c DROP DEFAULT 1", kAlterSyntaxError},
      {"ALTER TABLE t ALTER c", kAlterSyntaxError},
      {"ALTER TABLE t DROP FOREIGN KEY f", kForeignKeyNotSupported},
      {"ALTER TABLE t RENAME TO u, RENAME TO v", kUnderDevelopment},
      {"ALTER TABLE t RENAME TO", kAlterSyntaxError},
      {"ALTER TABLE t RENAME TO u v", kAlterSyntaxError},
      {"ALTER TABLE t ADD CHECK a > 0", kAlterSyntaxError},
      {"ALTER TABLE t ADD CHECK ()", kAlterSyntaxError},
      {"ALTER TABLE t ADD CHECK (a > 0) junk", kAlterSyntaxError},
      {"ALTER TABLE t DROP CHECK", kAlterSyntaxError},
      {"ALTER TABLE t DROP CONSTRAINT c d", kAlterSyntaxError},
      {"ALTER TABLE t DROP COLUMN", kAlterSyntaxError},
      {"ALTER TABLE t DROP COLUMN a b", kAlterSyntaxError},
      {"ALTER TABLE t DROP )", kAlterSyntaxError},
      {"ALTER TABLE t RENAME COLUMN a", kAlterSyntaxError},
      {"ALTER TABLE t RENAME COLUMN a TO", kAlterSyntaxError},
      {"ALTER TABLE t RENAME COLUMN a TO b c", kAlterSyntaxError},
      {"ALTER TABLE t RENAME COLUMN a TO a23456789012345678901234567890123", kFieldNameTooLong},
      {"ALTER TABLE t ENGINE", kAlterSyntaxError},
      {"ALTER TABLE t ENGINE=", kAlterSyntaxError},
      {"ALTER TABLE t ENGINE=(", kAlterSyntaxError},
      {"ALTER TABLE t COMMENT", kAlterSyntaxError},
      {"ALTER TABLE t COMMENT=5", kAlterSyntaxError},
      {"ALTER TABLE t AUTO_INCREMENT='5'", kAlterSyntaxError},
      {"ALTER TABLE t AUTO_INCREMENT=-5", kAlterSyntaxError},
      {"ALTER TABLE t AUTO_INCREMENT=5 junk", kAlterSyntaxError},
      {"ALTER TABLE t ENGINE=InnoDB ROW_FORMAT=(", kAlterSyntaxError},
      {"ALTER TABLE t ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES u (a)", kForeignKeyNotSupported},
      {"ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES u (a)", kForeignKeyNotSupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // EXPECT lets the loop go on after a wrong code, since nothing later in the loop reads what
    // this statement left. One run thus reports all the cases that differ.
    EXPECT_EQ(Parse(c.sql), c.code);
  }
}

}  // namespace
}  // namespace trelun
