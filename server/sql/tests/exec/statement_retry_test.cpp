// The rules on a statement that did not run: the bounds of each retry, and
// the statements a read-only session refuses.
#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "server/sql/exec/statement_retry.h"

namespace trelun {
namespace {

TEST(StatementRetryTest, EachRuleRunsAgainUpToItsBoundAndNoFurther) {
  struct Case {
    StatementClass statement_class;
    int32_t code;
    int attempt;
    int regrowths;
    StatementRetry expected;
  };
  const Case cases[] = {
      {StatementClass::kInsert, kBsonSpaceTooSmall, 1, 0, StatementRetry::kGrowWorkArea},
      {StatementClass::kUpdate, kBsonSpaceTooSmall, 3, kMaxWorkAreaRegrowths - 1, StatementRetry::kGrowWorkArea},
      {StatementClass::kDelete, kBsonSpaceTooSmall, 1, kMaxWorkAreaRegrowths, StatementRetry::kNone},
      // Only a change grows its work area.
      {StatementClass::kSelect, kBsonSpaceTooSmall, 1, 0, StatementRetry::kNone},
      {StatementClass::kSelect, kStatementStampPassed, kStampPassedRuns - 1, 0, StatementRetry::kRunAgain},
      {StatementClass::kUpdate, kStatementStampPassed, kStampPassedRuns, 0, StatementRetry::kNone},
      {StatementClass::kReplace, kDuplicateEntry, kDuplicateEntryRuns - 1, 0, StatementRetry::kRunAgain},
      {StatementClass::kReplace, kDuplicateEntry, kDuplicateEntryRuns, 0, StatementRetry::kNone},
      // An UPDATE that meets a duplicate key fails: it has no row to update instead.
      {StatementClass::kUpdate, kDuplicateEntry, 1, 0, StatementRetry::kNone},
      {StatementClass::kInsert, kFailed, 1, 0, StatementRetry::kNone},
  };
  for (const Case& c : cases) {
    FailedRun run;
    run.statement_class = c.statement_class;
    run.code = c.code;
    run.attempt = c.attempt;
    run.regrowths = c.regrowths;
    EXPECT_EQ(RetryOf(run), c.expected) << static_cast<int>(c.statement_class) << " " << c.code << " "
                                         << c.attempt << " " << c.regrowths;
  }
}

TEST(StatementRetryTest, AReadOnlySessionRefusesChangesOfRowsAndDefinitionsButNotSet) {
  EXPECT_TRUE(RefusedOnReadOnlySession(StatementClass::kInsert, keyword::kInsert));
  EXPECT_TRUE(RefusedOnReadOnlySession(StatementClass::kCreate, keyword::kCreate));
  EXPECT_FALSE(RefusedOnReadOnlySession(StatementClass::kAdministration, keyword::kSet));
  EXPECT_FALSE(RefusedOnReadOnlySession(StatementClass::kSelect, keyword::kSelect));
}

}  // namespace
}  // namespace trelun
