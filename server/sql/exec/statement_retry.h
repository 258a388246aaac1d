#pragma once
// The rules on a statement that did not run: which statements a read-only
// session refuses, and which failed runs run again. The wire asks them of
// its statement executor (StatementExecutor::RetryAfter, ::CheckReadOnly),
// whose answers come from here, so that it never reads what binding left
// in the statement.
#include <cstdint>

#include "core/parse/keyword_table.h"
#include "core/session/statement_records.h"

namespace trelun {

class CServiceBson;

// The most times a statement's work area grows for one statement.
inline constexpr int kMaxWorkAreaRegrowths = 8;
// Runs of a statement refused by a duplicate key it may update or
// replace (another session inserted the key meanwhile).
inline constexpr int kDuplicateEntryRuns = 7;
// Runs of a statement whose row waits may let its stamp go; the last keeps
// it through its waits.
inline constexpr int kStampPassedRuns = 8;

bool ChangesData(StatementClass c);
bool ChangesDefinitions(StatementClass c);

// Whether a session in read-only mode refuses the statement (its changes
// of rows and of definitions; SET is not one).
bool RefusedOnReadOnlySession(StatementClass c, KeywordID first_word);

enum class StatementRetry : uint8_t {
  kNone,          // the failure is the statement's answer
  kGrowWorkArea,  // the statement's work area grows, then it runs again
  kRunAgain,      // it left no trace and runs again as it is
};

struct FailedRun {
  StatementClass statement_class = StatementClass::kNothing;
  int32_t code = 0;
  // 1 for the first run.
  int attempt = 1;
  // The work area's growths so far for this statement.
  int regrowths = 0;
  // The statement as bound (head first).
  CServiceBson* arena = nullptr;
};

StatementRetry RetryOf(const FailedRun& run);

}  // namespace trelun
