#pragma once
// What runs a parsed statement for the query handler: the statement
// executors of the server's road (registered when they exist; until then
// the server keeps UnbuiltStatementEngine), or a test's fake. A statement
// with rows starts its result set through ResultSetStarter and feeds it;
// the handler closes it, sends the OK of a statement without rows, chains
// the results of one text and retries what may be retried.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/statement_records.h"
#include "server/system/sessions/query_profiles.h"
#include "server/protocol/mysql/record_set_bson.h"
#include "server/sql/exec/result_columns.h"
#include "server/sql/exec/result_set_starter.h"
#include "server/sql/exec/statement_outcome.h"
#include "server/sql/exec/statement_retry.h"

namespace trelun {
class ServerSqlParser;
class CServiceBson;
}  // namespace trelun

namespace trelun::mysql {

class CMySQLSession;

class KeptPlan;
struct BindingKey;

// What a run of a statement keeps held for the statement's next run (one
// run again on kStatementStampPassed): the next run lets go of it once it
// holds its own; the statement's runs ending let go of what is left.
class HeldForNextRun {
 public:
  virtual ~HeldForNextRun() = default;
};

struct StatementToRun {
  // The statement as parsed (head first in `arena`).
  std::string_view text;
  StatementClass statement_class = StatementClass::kNothing;
  KeywordID first_word = 0;
  CServiceBson* arena = nullptr;
  // Another statement of the same text follows.
  bool more_results = false;
  // 1 for the first run, then one more for each retry of the statement.
  int attempt = 1;
  // The statement is run again when it answers kStatementStampPassed.
  bool runs_again_when_stamp_passed = false;
  // Where the run leaves what its next run must find still held (null:
  // the statement is not run again).
  std::unique_ptr<HeldForNextRun>* held_for_next_run = nullptr;
  // The statement's stamps; the executor stamps its stages 2 to 6.
  StatementStamps* stamps = nullptr;
  // A prepared statement's kept plan: restored into the arena (the
  // executor then does not bind), or offered for the plan bound now.
  KeptPlan* plan = nullptr;
};

class StatementExecutor {
 public:
  virtual ~StatementExecutor() = default;
  // The parser's lookups and session view for this session.
  virtual void ConfigureParser(CMySQLSession& session, ServerSqlParser& parser) = 0;
  // Runs the statement; kOk, or its failure code.
  [[nodiscard]] virtual int32_t Execute(CMySQLSession& session, const StatementToRun& statement,
                                        ResultSetStarter& results, StatementOutcome* outcome) = 0;
  // A statement parsing alone has settled, whose run step only touches the
  // session (DEALLOCATE PREPARE frees its statement); kOk or its failure.
  [[nodiscard]] virtual int32_t RunSessionStep(CMySQLSession& session, const StatementToRun& statement) {
    (void)session;
    (void)statement;
    return 0;
  }
  // COM_FIELD_LIST: the columns of `table` (upper-cased name) into
  // `columns`, names valid until the next call; kOk, or the failure code
  // (an unknown table among them).
  [[nodiscard]] virtual int32_t DescribeTable(CMySQLSession& session, std::string_view table,
                                              std::span<const ResultColumn>* columns) = 0;
  // A prepared statement's result columns, from binding alone (nothing
  // runs): none for a statement without rows. kOk or binding's failure
  // (a change is bound too, for its errors); an executor that cannot say
  // leaves `columns` empty.
  [[nodiscard]] virtual int32_t DescribeStatement(CMySQLSession& session, const StatementToRun& statement,
                                                  std::vector<DescribedColumn>* columns) {
    (void)session;
    (void)statement;
    columns->clear();
    return 0;
  }
  // A stamp that moves on with every change of the catalogue's
  // definitions: a parse kept under one value holds while it stays. False
  // when the executor keeps none (every execution then parses).
  virtual bool DefinitionsStamp(uint64_t* stamp) const {
    (void)stamp;
    return false;
  }
  // What binding reads of the session and the catalogue beyond the kept
  // parse's key (kept_plan.h). False when the executor keeps no plans.
  virtual bool BindingKeyOf(CMySQLSession& session, BindingKey* key) const {
    (void)session;
    (void)key;
    return false;
  }
  virtual bool ReadOnly(const CMySQLSession& session) const = 0;
  // kSessionReadOnly when the session's read-only mode refuses the
  // statement, else kOk.
  virtual int32_t CheckReadOnly(const CMySQLSession& session, const StatementToRun& statement) const {
    return RefusedOnReadOnlySession(statement.statement_class, statement.first_word) && ReadOnly(session)
               ? kSessionReadOnly
               : kOk;
  }
  // Whether a run of the statement that failed with `code` runs again
  // (`regrowths`: the work area's growths so far for the statement).
  virtual StatementRetry RetryAfter(const StatementToRun& statement, int32_t code, int regrowths) const {
    return RetryOf({statement.statement_class, code, statement.attempt, regrowths, statement.arena});
  }
  virtual bool InTransaction(const CMySQLSession& session) const = 0;
};

}  // namespace trelun::mysql
