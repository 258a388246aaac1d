#pragma once
// What runs a session's statements: the seam between the command
// dispatcher and the query, prepared-statement and transaction layers.
// Until those exist, UnbuiltStatementEngine answers every statement with
// "under development" (kUnderDevelopment).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/protocol/mysql/command_arguments.h"
#include "server/protocol/mysql/statement_splitter.h"

namespace trelun::mysql {

class CMySQLSession;

// One statement of a command's text (COM_QUERY) or one execution of a
// prepared statement (COM_STMT_EXECUTE).
struct StatementRun {
  // In: the command's whole text, and where this statement starts.
  std::string_view text;
  size_t offset = 0;
  // Out: where the next statement starts (text.size() when none follows).
  size_t next_offset = 0;
  // Out, on success: the engine sent the statement's result set itself
  // (its closing packet carries MORE_RESULTS_EXISTS when another statement
  // follows); otherwise the dispatcher answers OK with these figures.
  bool result_sent = false;
  uint64_t affected_rows = 0;
  std::string info;  // the OK packet's information text, empty none
  bool schema_changed = false;
  // Out, also on failure: some packets of a result already went out, so the
  // statement can neither be tried again nor answered from the start.
  bool result_started = false;
  // Kept by the engine across the statements of one text: the delimiter a
  // DELIMITER line set, and the cleaned copy of the statement running.
  SplitterState splitter;
  std::string statement_copy;
};

class StatementEngine {
 public:
  virtual ~StatementEngine() = default;
  // The statement of `run` from run->offset on.
  [[nodiscard]] virtual int32_t RunQuery(CMySQLSession& session, StatementRun* run) = 0;
  // COM_STMT_PREPARE: sends its reply on success.
  [[nodiscard]] virtual int32_t Prepare(CMySQLSession& session, std::string_view text) = 0;
  // COM_STMT_EXECUTE of arguments.id.
  [[nodiscard]] virtual int32_t Execute(CMySQLSession& session, const CommandArguments& arguments,
                                        StatementRun* run) = 0;
  [[nodiscard]] virtual int32_t ResetStatement(CMySQLSession& session, uint32_t id) = 0;
  virtual void CloseStatement(CMySQLSession& session, uint32_t id) = 0;
  virtual void AppendLongData(CMySQLSession& session, const CommandArguments& arguments) = 0;
  // COM_FIELD_LIST of a table that exists: sends the column definitions and
  // the closing EOF on success.
  [[nodiscard]] virtual int32_t ListFields(CMySQLSession& session, std::string_view table) = 0;
  // COM_PROCESS_INFO, after its right check: sends the process list.
  [[nodiscard]] virtual int32_t ListProcesses(CMySQLSession& session) = 0;
  // COM_REFRESH's log switch, after its right check: as FLUSH LOGS. An
  // engine without logs answers "not supported".
  [[nodiscard]] virtual int32_t SwitchLogs(CMySQLSession& session);

  virtual bool InTransaction(const CMySQLSession& session) const = 0;
  virtual void RollbackTransaction(CMySQLSession& session) = 0;
  // The one hook of a session reset (COM_RESET_CONNECTION, a changed user)
  // and of a session's end: rolls back its transaction and releases its
  // table and user-level locks and its prepared statements.
  virtual void ResetSession(CMySQLSession& session) = 0;
  // After a command failed with an exception: undoes the failed statement
  // and releases what it held.
  virtual void AbandonStatement(CMySQLSession& session) = 0;
};

class UnbuiltStatementEngine : public StatementEngine {
 public:
  [[nodiscard]] int32_t RunQuery(CMySQLSession& session, StatementRun* run) override;
  [[nodiscard]] int32_t Prepare(CMySQLSession& session, std::string_view text) override;
  [[nodiscard]] int32_t Execute(CMySQLSession& session, const CommandArguments& arguments, StatementRun* run) override;
  [[nodiscard]] int32_t ResetStatement(CMySQLSession& session, uint32_t id) override;
  void CloseStatement(CMySQLSession& session, uint32_t id) override;
  void AppendLongData(CMySQLSession& session, const CommandArguments& arguments) override;
  [[nodiscard]] int32_t ListFields(CMySQLSession& session, std::string_view table) override;
  [[nodiscard]] int32_t ListProcesses(CMySQLSession& session) override;
  bool InTransaction(const CMySQLSession& session) const override;
  void RollbackTransaction(CMySQLSession& session) override;
  void ResetSession(CMySQLSession& session) override;
  void AbandonStatement(CMySQLSession& session) override;
};

// Where COM_FIELD_LIST looks a table up.
class TableCatalog {
 public:
  virtual ~TableCatalog() = default;
  // name: upper-cased.
  virtual bool TableExists(uint8_t database_number, const char* name) const = 0;
};

}  // namespace trelun::mysql
