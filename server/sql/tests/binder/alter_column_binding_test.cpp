// ALTER TABLE's column clauses once bound: each clause is checked against
// the columns the earlier ones leave (st1 has k, v, changed and no keys; ai
// has id, b, c), the new names against the columns
// left at the end; a chain that passes runs, one that names a wrong column
// gets the refusal MySQL gives.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/tests/binder/write_fixture.h"

namespace trelun::testing {
namespace {

using AlterColumnBinding = WriteFixture;

TEST_F(AlterColumnBinding, ClausesSeeTheColumnsEarlierClausesLeave) {
  struct Case {
    const char* sql;
    int32_t code;
    const char* named;  // in the refusal's text
  } const cases[] = {
      {"ALTER TABLE st1 DROP v", kOk, ""},
      {"ALTER TABLE st1 DROP COLUMN V, DROP changed", kOk, ""},
      {"ALTER TABLE st1 RENAME COLUMN v TO x, RENAME COLUMN changed TO v", kOk, ""},
      {"ALTER TABLE st1 RENAME COLUMN v TO V", kOk, ""},
      // Two renames swap names: each names a column of the table as it was.
      {"ALTER TABLE st1 RENAME COLUMN v TO changed, RENAME COLUMN changed TO v", kOk, ""},
      {"ALTER TABLE st1 RENAME COLUMN v TO x, DROP x", kDropColumnNotFound, "x"},
      {"ALTER TABLE st1 RENAME COLUMN v TO x, RENAME COLUMN v TO y", kUnknownColumn, "v"},
      {"ALTER TABLE st1 DROP changed, RENAME COLUMN v TO changed", kOk, ""},
      {"ALTER TABLE st1 DROP k, DROP v, RENAME COLUMN changed TO v", kOk, ""},
      {"ALTER TABLE st1 DROP nope", kDropColumnNotFound, "nope"},
      {"ALTER TABLE st1 DROP v, DROP v", kDropColumnNotFound, "v"},
      {"ALTER TABLE st1 RENAME COLUMN v TO x, DROP v", kDropColumnNotFound, "v"},
      {"ALTER TABLE st1 DROP k, DROP v, DROP changed", kDropLastColumn, ""},
      {"ALTER TABLE st1 RENAME COLUMN nope TO x", kUnknownColumn, "nope"},
      {"ALTER TABLE st1 RENAME COLUMN v TO CHANGED", kCreateDuplicateColumnName, "CHANGED"},
      {"ALTER TABLE st1 RENAME COLUMN v TO x, RENAME COLUMN changed TO x", kCreateDuplicateColumnName, "x"},
      {"ALTER TABLE nosuch DROP b", kTableNotFound, "nosuch"},
      {"ALTER TABLE ai DROP c", kOk, ""},
      // ADD, MODIFY, CHANGE and ALTER COLUMN.
      {"ALTER TABLE st1 ADD x INT, MODIFY v BIGINT, CHANGE changed c2 INT, ALTER k SET DEFAULT 1", kOk, ""},
      {"ALTER TABLE st1 CHANGE v v BIGINT", kOk, ""},
      {"ALTER TABLE st1 CHANGE v w INT, ADD v INT", kOk, ""},
      {"ALTER TABLE st1 ADD V INT", kCreateDuplicateColumnName, "V"},
      {"ALTER TABLE st1 ADD x INT, ADD X INT", kCreateDuplicateColumnName, "X"},
      {"ALTER TABLE st1 MODIFY nope INT", kUnknownColumn, "nope"},
      {"ALTER TABLE st1 DROP v, MODIFY v INT", kUnknownColumn, "v"},
      {"ALTER TABLE st1 CHANGE v k INT", kCreateDuplicateColumnName, "K"},
      {"ALTER TABLE st1 CHANGE nope x INT", kUnknownColumn, "nope"},
      {"ALTER TABLE st1 ALTER nope DROP DEFAULT", kUnknownColumn, "nope"},
      // Beside key clauses column clauses are checked the same way.
      {"ALTER TABLE st1 ADD INDEX i (k), DROP v", kOk, ""},
      {"ALTER TABLE st1 ADD INDEX i (k), DROP nope", kDropColumnNotFound, "nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    message_[0] = '\0';
    EXPECT_EQ(BindAsSystem(c.sql), c.code) << message_;
    EXPECT_NE(std::string(message_).find(c.named), std::string::npos) << message_;
  }
}

// ai with its keys named: PRIMARY over id, the unique key b over b.
class AlterMixedBinding : public WriteFixture {
 protected:
  void SetUp() override {
    WriteFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(NameAiKeys());
  }
};

// Column and key clauses in one statement: the key clauses against the
// keys the earlier clauses leave, an added key's columns against those of
// the table the statement leaves, a dropped column against the keys kept.
TEST_F(AlterMixedBinding, KeyClausesBesideColumnClauses) {
  struct Case {
    const char* sql;
    int32_t code;
    const char* named;
  } const cases[] = {
      {"ALTER TABLE ai ADD COLUMN d INT, ADD INDEX kd (d)", kOk, ""},
      {"ALTER TABLE ai ADD INDEX kd (d), ADD COLUMN d INT", kOk, ""},
      {"ALTER TABLE ai ADD d INT, ADD INDEX (d), ADD UNIQUE (c, d), ALTER INDEX b INVISIBLE", kOk, ""},
      {"ALTER TABLE ai MODIFY c BIGINT, ADD UNIQUE KEY (c)", kOk, ""},
      {"ALTER TABLE ai CHANGE c c2 INT, ADD INDEX k (c2)", kOk, ""},
      {"ALTER TABLE ai CHANGE c c2 INT, ADD INDEX k (c)", kIndexFieldNotFound, "c"},
      {"ALTER TABLE ai DROP c, ADD INDEX k (c)", kIndexFieldNotFound, "c"},
      {"ALTER TABLE ai DROP c, ADD c INT, ADD INDEX k (c)", kOk, ""},
      {"ALTER TABLE ai ADD INDEX k (c), ADD COLUMN c INT", kCreateDuplicateColumnName, "c"},
      // A column a key uses leaves the key (the copy drops a key left
      // without columns); a key clause after it still names the key.
      {"ALTER TABLE ai DROP INDEX b, DROP COLUMN b", kOk, ""},
      {"ALTER TABLE ai DROP COLUMN b, DROP KEY B", kOk, ""},
      {"ALTER TABLE ai DROP COLUMN b", kOk, ""},
      {"ALTER TABLE ai RENAME INDEX b TO bb, DROP COLUMN b", kOk, ""},
      {"ALTER TABLE ai RENAME INDEX b TO bb, DROP INDEX bb, DROP COLUMN b", kOk, ""},
      {"ALTER TABLE ai DROP PRIMARY KEY, DROP COLUMN id", kOk, ""},
      {"ALTER TABLE ai DROP COLUMN id", kOk, ""},
      {"ALTER TABLE ai DROP COLUMN b, ADD INDEX kb (b)", kIndexFieldNotFound, "b"},
      // Primary keys.
      {"ALTER TABLE ai ADD COLUMN id2 INT NOT NULL, DROP PRIMARY KEY, ADD PRIMARY KEY (id2)", kOk, ""},
      {"ALTER TABLE ai ADD COLUMN id2 INT NOT NULL, ADD PRIMARY KEY (id2)", kMultiplePrimaryKeys, "PRIMARY"},
      {"ALTER TABLE ai ADD d INT, DROP PRIMARY KEY, DROP PRIMARY KEY", kDropColumnNotFound, "PRIMARY"},
      // Key names.
      {"ALTER TABLE ai ADD d INT, ADD INDEX b (d)", kIndexNameExists, "b"},
      {"ALTER TABLE ai ADD d INT, DROP INDEX b, ADD INDEX b (d)", kOk, ""},
      {"ALTER TABLE ai ADD d INT, DROP INDEX nope", kDropColumnNotFound, "nope"},
      {"ALTER TABLE ai ADD d INT, DROP INDEX b, DROP INDEX b", kDropColumnNotFound, "b"},
      {"ALTER TABLE ai ADD d INT, RENAME INDEX nope TO x", kRenameIndexNotFound, "nope"},
      {"ALTER TABLE ai ADD d INT, RENAME INDEX b TO `primary`", kWrongIndexName, "primary"},
      {"ALTER TABLE ai ADD d INT, ALTER INDEX nope VISIBLE", kRenameIndexNotFound, "nope"},
      // Table options beside them, or alone.
      {"ALTER TABLE ai COMMENT='x', DROP c, ENGINE=InnoDB", kOk, ""},
      {"ALTER TABLE ai AUTO_INCREMENT=5", kOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    message_[0] = '\0';
    EXPECT_EQ(BindAsSystem(c.sql), c.code) << message_;
    EXPECT_NE(std::string(message_).find(c.named), std::string::npos) << message_;
  }
}

}  // namespace
}  // namespace trelun::testing
