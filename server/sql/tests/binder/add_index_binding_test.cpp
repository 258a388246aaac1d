// CREATE INDEX once bound: the table by id, the key columns by number, and
// the key type the same columns get in CREATE TABLE; a column that cannot
// be keyed so is refused before the executor runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/sql/tests/binder/write_fixture.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kInt = 3;
constexpr uint8_t kVarchar = 15;
constexpr uint8_t kText = 252;

class AddIndexBinding : public WriteFixture {
 protected:
  void SetUp() override {
    WriteFixture::SetUp();
    // st1 (k INT, v VARCHAR(20), changed TEXT).
    ObjectInfo* table = catalogue_.dictionary.FindObjectByID(kTableStamp);
    ASSERT_NE(table, nullptr);
    TableFieldInfo* columns = Definitions(table);
    columns[0].m_nMySQLType = kInt;
    columns[1].m_nMySQLType = kVarchar;
    columns[1].m_nLength = 20;
    columns[2].m_nMySQLType = kText;
    ASSERT_NO_FATAL_FAILURE(NameAiKeys());
  }
  AlterAction Action() { return Read<AlterAction>(Read<ObjectNameRecord>(Head().first_record).detail); }
  IndexDefinition Index() { return Read<IndexDefinition>(Action().detail); }
  // The key type CREATE TABLE gives a key over such columns.
  uint8_t CreateTableKeyType(const std::string& columns, const std::string& key) {
    const std::string sql = "CREATE TABLE t (" + columns + ", KEY (" + key + "))";
    EXPECT_EQ(Parse(sql), kOk) << sql;
    const CreateRecord create = Read<CreateRecord>(Head().first_record);
    const CreateTableRecord table = Read<CreateTableRecord>(create.definition);
    return Read<ObjectKeyRecord>(table.first_key).key_type;
  }
};

TEST_F(AddIndexBinding, KeysGetTheKeyTypeOfCreateTable) {
  struct Case {
    const char* key;
    const char* declared;  // the same columns in CREATE TABLE
    const char* declared_key;
    std::vector<uint8_t> numbers;
  } const cases[] = {
      {"k", "k INT", "k", {1}},
      {"v", "v VARCHAR(20)", "v", {2}},
      {"k, v", "k INT, v VARCHAR(20)", "k, v", {1, 2}},
      {"v, k", "v VARCHAR(20), k INT", "v, k", {2, 1}},
      {"changed(10)", "changed TEXT", "changed(10)", {3}},
      {"K, V(4)", "k INT, v VARCHAR(20)", "k, v(4)", {1, 2}},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("CREATE INDEX i ON st1 (") + c.key + ")";
    SCOPED_TRACE(sql);
    const uint8_t expected = CreateTableKeyType(c.declared, c.declared_key);
    ASSERT_EQ(BindAsSystem(sql), kOk) << message_;
    const IndexDefinition index = Index();
    EXPECT_EQ(index.key_type, expected);
    EXPECT_EQ(index.object_id, kTableStamp);
    EXPECT_EQ(Action().object_id, kTableStamp);
    EXPECT_EQ(std::vector<uint8_t>(index.column_numbers, index.column_numbers + c.numbers.size()), c.numbers);
    EXPECT_EQ(index.column_numbers[c.numbers.size()], 0);
  }
  ASSERT_EQ(BindAsSystem("CREATE INDEX k_1 ON st1(k)"), kOk) << message_;
  EXPECT_EQ(Index().key_type, 11);
}

TEST_F(AddIndexBinding, ColumnsThatCannotBeKeyedAreRefused) {
  struct Case {
    const char* sql;
    int32_t code;
    const char* named;
  } const cases[] = {
      {"CREATE INDEX i ON st1 (nope)", kIndexFieldNotFound, "nope"},
      {"CREATE INDEX i ON st1 (k, nope)", kIndexFieldNotFound, "nope"},
      {"CREATE INDEX i ON st1 (changed)", kInvalidIndex, "changed"},
      {"CREATE FULLTEXT INDEX i ON st1 (k)", kIndexFieldTypeIncorrect, "k"},
      {"CREATE INDEX i ON nosuch (k)", kTableNotFound, "nosuch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(BindAsSystem(c.sql), c.code);
    EXPECT_NE(std::string(message_).find(c.named), std::string::npos) << message_;
  }
  EXPECT_EQ(BindAsSystem("CREATE FULLTEXT INDEX i ON st1 (changed)"), kOk) << message_;
}

TEST_F(AddIndexBinding, DropIndexNamesTheIndexById) {
  struct Case {
    const char* sql;
    int32_t code;
    int32_t index_id;
  } const cases[] = {
      {"DROP INDEX b ON ai", kOk, kUniqueIndex},
      {"DROP INDEX `PRIMARY` ON ai", kOk, kPrimaryIndex},
      // Without a table, among the tables of the statement's database.
      {"DROP INDEX B", kOk, kUniqueIndex},
      {"DROP INDEX nope ON ai", kDropIndexNotFound, 0},
      {"DROP INDEX nope", kDropIndexNotFound, 0},
      {"DROP INDEX b ON st1", kDropIndexNotFound, 0},
      {"DROP INDEX b ON nosuch", kTableNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(BindAsSystem(c.sql), c.code) << message_;
    if (c.code != kOk) continue;
    const IndexDefinition index = Read<IndexDefinition>(Read<ObjectNameRecord>(Head().first_record).detail);
    EXPECT_EQ(index.index_id, c.index_id);
    EXPECT_EQ(index.object_id, kTableAi);
  }
}

// A chain of key clauses is checked clause by clause against the keys the
// earlier clauses leave (ai has PRIMARY and b). Two clauses or more are
// carried out by the table made anew, one outcome for all, and get MySQL's
// answers (1091 naming the key a drop misses, 1176 for a rename or a
// visibility); beside a key placed in files of its own they run in place,
// the keys they name left for the executor to find by name, their table by
// id.
TEST_F(AddIndexBinding, ChainsOfKeyClausesSeeTheKeysEarlierClausesLeave) {
  struct Case {
    const char* sql;
    int32_t code;
    const char* named;  // in the refusal's text
  } const cases[] = {
      {"ALTER TABLE ai RENAME INDEX b TO c, DROP INDEX c", kOk, ""},
      {"ALTER TABLE ai RENAME INDEX b TO B, ALTER INDEX b INVISIBLE", kOk, ""},
      {"ALTER TABLE ai ADD INDEX i (c), RENAME INDEX i TO j, ALTER INDEX J INVISIBLE", kOk, ""},
      {"ALTER TABLE ai DROP PRIMARY KEY, ADD PRIMARY KEY (c)", kOk, ""},
      {"ALTER TABLE ai DROP INDEX b, ADD INDEX b (c)", kOk, ""},
      {"ALTER TABLE ai RENAME INDEX b TO c, DROP INDEX b", kDropColumnNotFound, "b"},
      {"ALTER TABLE ai RENAME INDEX nope TO c", kRenameIndexNotFound, "nope"},
      {"ALTER TABLE ai RENAME INDEX b TO `primary`", kWrongIndexName, "primary"},  // the primary key's name is its own
      {"ALTER TABLE ai ADD INDEX B (c)", kIndexNameExists, "B"},
      {"ALTER TABLE ai ADD INDEX i (c), ADD UNIQUE i (id)", kIndexNameExists, "i"},
      {"ALTER TABLE ai ADD PRIMARY KEY (c)", kMultiplePrimaryKeys, "PRIMARY"},
      {"ALTER TABLE ai DROP PRIMARY KEY, DROP PRIMARY KEY", kDropColumnNotFound, "PRIMARY"},
      {"ALTER TABLE ai DROP INDEX `PRIMARY`, DROP PRIMARY KEY", kDropColumnNotFound, "PRIMARY"},
      {"ALTER TABLE st1 DROP PRIMARY KEY", kDropIndexNotFound, "PRIMARY"},
      {"ALTER TABLE ai ALTER INDEX i INVISIBLE, ADD INDEX i (c)", kRenameIndexNotFound, "i"},
      {"ALTER TABLE ai ADD INDEX i (c), RENAME INDEX b TO k23456789012345678901234567890123", kOk, ""},
      // Beside a key in a file of its own: in place, clause by clause.
      {"ALTER TABLE ai ADD INDEX i (c) INDEXFILE 'k', RENAME INDEX b TO j, ALTER INDEX j INVISIBLE", kOk, ""},
      {"ALTER TABLE ai ADD INDEX i (c) INDEXFILE 'k', DROP INDEX nope", kDropIndexNotFound, "nope"},
      // A name past the key record's own 32 bytes is renamed in place too.
      {"ALTER TABLE ai ADD INDEX i (c) INDEXFILE 'k', RENAME INDEX b TO k23456789012345678901234567890123", kOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    message_[0] = '\0';
    ASSERT_EQ(BindAsSystem(c.sql), c.code) << message_;
    if (c.code != kOk) {
      EXPECT_NE(std::string(message_).find(c.named), std::string::npos) << message_;
      continue;
    }
    // The table made anew finds its table by name when it runs.
    if (Read<ObjectNameRecord>(Head().first_record).alter_sub_kind == kDdlActionAlterColumns) continue;
    for (uint32_t at = Read<ObjectNameRecord>(Head().first_record).detail; at != 0; at = Read<AlterAction>(at).next) {
      const AlterAction action = Read<AlterAction>(at);
      EXPECT_EQ(action.object_id, kTableAi);
      if (action.kind == kAlterDropPrimaryKey) {
        EXPECT_EQ(Read<AlterColumnChange>(action.detail).object_id, kTableAi);
        continue;
      }
      const IndexDefinition index = Read<IndexDefinition>(action.detail);
      EXPECT_EQ(index.object_id, kTableAi);
      EXPECT_EQ(index.index_id, 0);
    }
  }
}

// Key names of 64 bytes, the longest MySQL takes, stay whole through the
// parse and the binding (the record's field full, without a NUL); a longer
// name is refused as what the statement does with it: a name given 528
// (1059), a key to find not found.
TEST_F(AddIndexBinding, KeyNamesOfSixtyFourBytesStayWholeAndLongerOnesAreRefused) {
  const std::string n64 = std::string(63, 'n') + "z";
  const std::string n65 = n64 + "y";
  for (const std::string& written : {n64, "`" + n64 + "`"}) {
    SCOPED_TRACE(written);
    ASSERT_EQ(BindAsSystem("CREATE INDEX " + written + " ON st1 (k)"), kOk) << message_;
    const IndexDefinition index = Index();
    EXPECT_EQ(std::string(index.index_name, sizeof index.index_name), n64);
  }
  struct Case {
    std::string sql;
    int32_t code;
    std::string named;  // in the binder's refusal text
  } const bound[] = {
      {"ALTER TABLE ai RENAME INDEX b TO " + n64 + ", ALTER INDEX " + n64 + " INVISIBLE", kOk, ""},
      {"ALTER TABLE ai ADD INDEX " + n64 + " (c), DROP INDEX " + n64, kOk, ""},
      {"ALTER TABLE ai RENAME INDEX b TO " + n64 + ", ADD INDEX " + n64 + " (c)", kIndexNameExists, n64},
      {"ALTER TABLE ai RENAME INDEX b TO " + n64 + ", DROP INDEX " + n64 + ", DROP INDEX " + n64,
       kDropColumnNotFound, n64},
  };
  for (const Case& c : bound) {
    SCOPED_TRACE(c.sql);
    message_[0] = '\0';
    EXPECT_EQ(BindAsSystem(c.sql), c.code) << message_;
    EXPECT_NE(std::string(message_).find(c.named), std::string::npos) << message_;
  }
  const struct {
    std::string sql;
    int32_t code;
  } parsed[] = {
      {"CREATE INDEX " + n65 + " ON st1 (k)", kIdentifierTooLong},
      {"CREATE INDEX `" + n65 + "` ON st1 (k)", kIdentifierTooLong},
      {"ALTER TABLE ai ADD INDEX " + n65 + " (c)", kIdentifierTooLong},
      {"ALTER TABLE ai RENAME INDEX b TO " + n65, kIdentifierTooLong},
      {"ALTER INDEX b RENAME TO " + n65 + " ON ai", kIdentifierTooLong},
      {"CREATE TABLE t9 (a INT, KEY " + n65 + " (a))", kIdentifierTooLong},
      {"ALTER TABLE ai RENAME INDEX " + n65 + " TO c", kRenameIndexNotFound},
      {"ALTER TABLE ai ALTER INDEX " + n65 + " VISIBLE", kRenameIndexNotFound},
      {"ALTER TABLE ai DROP INDEX " + n65, kDropIndexNotFound},
      {"DROP INDEX " + n65 + " ON ai", kDropIndexNotFound},
  };
  for (const auto& c : parsed) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Parse(c.sql), c.code);
  }
}

}  // namespace
}  // namespace trelun::testing
