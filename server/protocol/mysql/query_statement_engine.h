#pragma once
// The query handler: COM_QUERY statement by statement over a statement
// executor. Each statement is cut from the text and parsed in the
// session's work buffer (ParseSql), refused where the session may not run
// it, and run; its rows go out as a text result set whose closing status
// says whether another result follows. A DML statement whose statement
// space ran out is parsed again into a larger buffer and run again (at
// most 8 times), and a REPLACE that met a duplicate key is run again (7
// runs in all). COM_FIELD_LIST is answered from the executor's column
// descriptions, COM_PROCESS_INFO by running the process-list query through
// the executor. Prepared statements (COM_STMT_*) keep their checked text
// and run it as COM_QUERY runs a statement, with the parameter values bound
// into each fresh copy of the parse and the rows in the binary protocol;
// the parse itself is kept between executions while what it read of the
// catalogue and the session stays (kept_parse.h), and so is the bound plan
// of a query (kept_plan.h). SQL PREPARE and EXECUTE keep and run their
// statements the same way, with the values of user variables as
// parameters and text rows.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/values/cell/value_cell.h"
#include "server/protocol/mysql/kept_parse.h"
#include "server/protocol/mysql/kept_plan.h"
#include "server/protocol/mysql/statement_engine.h"
#include "server/protocol/mysql/statement_parse.h"
#include "server/protocol/mysql/statement_executor.h"

namespace trelun {
struct MySqlLoginPart;
}  // namespace trelun

namespace trelun::mysql {

struct PreparedStatement;

class QueryStatementEngine final : public UnbuiltStatementEngine {
 public:
  // The retry rules' bounds (statement_retry.h).
  static constexpr int kMaxRegrowths = kMaxWorkAreaRegrowths;
  static constexpr int kDuplicateRuns = kDuplicateEntryRuns;

  explicit QueryStatementEngine(StatementExecutor& executor) : executor_(executor) {}

  [[nodiscard]] int32_t RunQuery(CMySQLSession& session, StatementRun* run) override;
  [[nodiscard]] int32_t ListFields(CMySQLSession& session, std::string_view table) override;
  [[nodiscard]] int32_t ListProcesses(CMySQLSession& session) override;
  bool InTransaction(const CMySQLSession& session) const override;

  // Prepared statements (prepared_statement_engine.cpp).
  [[nodiscard]] int32_t Prepare(CMySQLSession& session, std::string_view text) override;
  [[nodiscard]] int32_t Execute(CMySQLSession& session, const CommandArguments& arguments, StatementRun* run) override;
  [[nodiscard]] int32_t ResetStatement(CMySQLSession& session, uint32_t id) override;
  void CloseStatement(CMySQLSession& session, uint32_t id) override;
  void AppendLongData(CMySQLSession& session, const CommandArguments& arguments) override;
  // Frees the session's prepared statements.
  void ResetSession(CMySQLSession& session) override;

 private:
  // An execution of a prepared statement: its parameter values, and its
  // rows in the binary protocol.
  struct Parameters {
    std::span<const ValueCell> values;
    std::vector<ValueType>* column_types = nullptr;  // the statement's kept column types
    KeptParse* parse = nullptr;                        // the statement's kept parse
    KeptPlan* plan = nullptr;                          // the statement's kept plan
    // SQL EXECUTE in a text whose next statement follows it.
    bool more_results = false;
  };

  // The checks and the parse of COM_STMT_PREPARE and SQL PREPARE: the
  // statement of `text` with its markers, bound once for its errors and
  // result columns (`described`). kOk with `statement` filled, or the
  // refusal.
  [[nodiscard]] int32_t PrepareText(CMySQLSession& session, std::string_view text, PreparedStatement* statement,
                                    std::vector<DescribedColumn>* described);
  // SQL PREPARE and EXECUTE of the statement parsed into the session's
  // arena (named_statement_engine.cpp). PREPARE replaces the statement of
  // its name (a failed one leaves none, as MySQL does); EXECUTE runs the
  // statement of its name with the variables' values as parameters, its
  // results as COM_QUERY's.
  [[nodiscard]] int32_t PrepareNamed(CMySQLSession& session, StatementRun* run);
  [[nodiscard]] int32_t ExecuteNamed(CMySQLSession& session, StatementRun* run, bool more_results);

  // A prepared statement's document with its values: a copy of its kept
  // plan, or its parse (kept or parsed now) with the values bound into it,
  // the plan then offered for keeping.
  [[nodiscard]] int32_t ReadPrepared(CMySQLSession& session, const ParseRequest& request, StatementRun* run,
                                     const Parameters& parameters, ParsedStatement* parsed);

  // The prepared statement parsed (or its kept parse copied) with the
  // values bound into it, in a work buffer grown until they fit.
  [[nodiscard]] int32_t ParseAndBind(CMySQLSession& session, const ParseRequest& request, StatementRun* run,
                                     const Parameters& parameters, ParsedStatement* parsed);
  // The statement of `run` parsed into the session's arena, or its kept
  // parse copied there.
  [[nodiscard]] int32_t ParseOrRestore(CMySQLSession& session, const ParseRequest& request, StatementRun* run,
                                       KeptParse* kept, ParsedStatement* parsed);
  // What a parse for the session reads; false when the executor cannot
  // tell its catalogue's changes (nothing is kept then).
  bool KeyOfSession(CMySQLSession& session, ParseKey* key) const;

  // RunQuery's work; `only_select` refuses (1) a statement that is not a
  // query, before it runs; `parameters` (null for COM_QUERY) are bound
  // into the parse of a prepared statement.
  [[nodiscard]] int32_t RunStatement(CMySQLSession& session, StatementRun* run, bool only_select,
                                     const Parameters* parameters = nullptr);
  // One run of a parsed statement; fills the run's outputs.
  [[nodiscard]] int32_t RunOnce(CMySQLSession& session, const StatementToRun& statement, StatementRun* run,
                                const Parameters* prepared);
  // 57 when a read-only session may not run the statement, else kOk.

  StatementExecutor& executor_;
};

// The query COM_PROCESS_INFO runs.
inline constexpr std::string_view kProcessListQuery =
    "SELECT Id,User,Host,db,Command,Time,State,LEFT(Info,100) Info FROM V$PROCESSLIST ";

// What the result writers read of a session.
ResultSessionView ResultSessionOf(const CMySQLSession& session);

}  // namespace trelun::mysql
