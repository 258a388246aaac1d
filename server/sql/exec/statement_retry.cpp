#include "server/sql/exec/statement_retry.h"

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/session/insert_records.h"
#include "core/session/service_bson.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/binder/insert_row_records.h"

namespace trelun {
namespace {

// INSERT ... ON DUPLICATE KEY UPDATE looks for the rows its keys meet
// before it inserts: a row another session inserted with such a key
// meanwhile refuses the insert, and the statement run again updates it.
bool UpdatesDuplicateRows(StatementClass c, CServiceBson& arena) {
  if (c != StatementClass::kInsert) return false;
  const DocumentView view(&arena);
  InsertRowRecords rows;
  InsertRecord first{};
  return FindInsertRowRecords(view, false, rows) && view.Load(rows.first, first) && first.first_duplicate_update != 0;
}

}  // namespace

bool ChangesData(StatementClass c) {
  return c == StatementClass::kInsert || c == StatementClass::kUpdate || c == StatementClass::kDelete ||
         c == StatementClass::kReplace;
}

bool ChangesDefinitions(StatementClass c) {
  return c == StatementClass::kAdministration || c == StatementClass::kCreate || c == StatementClass::kDrop;
}

bool RefusedOnReadOnlySession(StatementClass c, KeywordID first_word) {
  return ChangesData(c) || (ChangesDefinitions(c) && first_word != keyword::kSet);
}

StatementRetry RetryOf(const FailedRun& run) {
  const StatementClass c = run.statement_class;
  if (run.code == kBsonSpaceTooSmall && ChangesData(c) && run.regrowths < kMaxWorkAreaRegrowths) {
    return StatementRetry::kGrowWorkArea;
  }
  // It waited for a row holding nothing, and let its stamp go meanwhile:
  // it left no trace and runs again under a new one.
  if (run.code == kStatementStampPassed && run.attempt < kStampPassedRuns) return StatementRetry::kRunAgain;
  if (run.code == kDuplicateEntry && run.attempt < kDuplicateEntryRuns &&
      (c == StatementClass::kReplace || (run.arena != nullptr && UpdatesDuplicateRows(c, *run.arena)))) {
    return StatementRetry::kRunAgain;
  }
  return StatementRetry::kNone;
}

}  // namespace trelun
