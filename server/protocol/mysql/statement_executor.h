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

#include "core/parse/keyword_table.h"
#include "core/session/statement_records.h"
#include "server/system/sessions/query_profiles.h"
#include "server/protocol/mysql/record_set_bson.h"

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

// What the OK packet of a statement without rows tells the client.
struct StatementOutcome {
  static constexpr size_t kInfoSize = 96;

  uint64_t affected_rows = 0;
  // The first auto-increment value the statement generated, 0 none
  // (mysql_insert_id()).
  uint64_t last_insert_id = 0;
  // The information text ("Rows matched: 1  Changed: 1  Warnings: 0"),
  // `info_length` bytes, none when 0.
  char info[kInfoSize] = {};
  size_t info_length = 0;

  // The statement traded packets with the client before its answer (a
  // LOCAL INFILE's file): its ERR follows them in sequence, and it is not
  // run again.
  bool packets_exchanged = false;

  std::string_view Info() const { return std::string_view(info, info_length); }
};

// A result column as binding sees it, before any row exists.
struct DescribedColumn {
  std::string name;
  ValueType type = ValueType::None;
  // A stored column alone: its definition as the rows' result gives it,
  // the names behind it owned here (null: an expression).
  std::optional<ColumnDefinition> stored;
  std::string table;
  std::string org_name;
};

class ResultSetStarter {
 public:
  // The writer of the statement's result, with these visible columns (they
  // must stay valid until the statement ends); null without memory. One
  // result per statement: a second call gives the first writer again.
  virtual CRecordSetBson* StartResult(std::span<const ResultColumn> columns) = 0;

 protected:
  ~ResultSetStarter() = default;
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
  virtual bool InTransaction(const CMySQLSession& session) const = 0;
};

}  // namespace trelun::mysql
