// ALTER TABLE's DROP COLUMN and RENAME COLUMN once bound: each clause is
// checked against the columns the earlier ones leave (ai has id, b, c),
// the new names against the columns left at the end;
// a chain that passes is refused as not built, one that names a wrong
// column gets the refusal MySQL gives.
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
      {"ALTER TABLE ai DROP b", kUnderDevelopment, ""},
      {"ALTER TABLE ai DROP COLUMN B, DROP c", kUnderDevelopment, ""},
      {"ALTER TABLE ai RENAME COLUMN b TO x, RENAME COLUMN c TO b", kUnderDevelopment, ""},
      {"ALTER TABLE ai RENAME COLUMN b TO B", kUnderDevelopment, ""},
      // Two renames swap names: each names a column of the table as it was.
      {"ALTER TABLE ai RENAME COLUMN b TO c, RENAME COLUMN c TO b", kUnderDevelopment, ""},
      {"ALTER TABLE ai RENAME COLUMN b TO x, DROP x", kDropColumnNotFound, "x"},
      {"ALTER TABLE ai RENAME COLUMN b TO x, RENAME COLUMN b TO y", kUnknownColumn, "b"},
      {"ALTER TABLE ai DROP c, RENAME COLUMN b TO c", kUnderDevelopment, ""},
      {"ALTER TABLE ai DROP id, DROP b, RENAME COLUMN c TO b", kUnderDevelopment, ""},
      {"ALTER TABLE ai DROP nope", kDropColumnNotFound, "nope"},
      {"ALTER TABLE ai DROP b, DROP b", kDropColumnNotFound, "b"},
      {"ALTER TABLE ai RENAME COLUMN b TO x, DROP b", kDropColumnNotFound, "b"},
      {"ALTER TABLE ai DROP id, DROP b, DROP c", kDropLastColumn, ""},
      {"ALTER TABLE ai RENAME COLUMN nope TO x", kUnknownColumn, "nope"},
      {"ALTER TABLE ai RENAME COLUMN b TO C", kCreateDuplicateColumnName, "C"},
      {"ALTER TABLE ai RENAME COLUMN b TO x, RENAME COLUMN c TO x", kCreateDuplicateColumnName, "x"},
      {"ALTER TABLE nosuch DROP b", kTableNotFound, "nosuch"},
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
