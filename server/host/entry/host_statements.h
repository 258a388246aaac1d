#pragma once
// What runs the statements of the server's MySQL sessions, made and wired
// in one place: the redo control records and durable waits of commits, the
// release of what transactions held, the table-kind services the handlers
// reach, the transactions, the statement executor and the statement engine
// the MySQL service takes.
#include "server/host/entry/host_statement_executor.h"
#include "server/host/transactions/host_statement_release.h"
#include "server/sql/exec/engine/host_step_records.h"
#include "server/sql/exec/engine/host_table_binder.h"
#include "server/host/transactions/host_undo_rows.h"
#include "server/host/transactions/host_transaction_resources.h"
#include "server/host/entry/host_statement_engine.h"
#include "server/host/transactions/transaction_control.h"
#include "server/host/transactions/transaction_log.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

class ServerRuntime;

class HostStatements {
 public:
  explicit HostStatements(ServerRuntime& runtime);
  HostStatements(const HostStatements&) = delete;
  HostStatements& operator=(const HostStatements&) = delete;

  mysql::StatementEngine& engine() { return engine_; }
  HostStatementExecutor& executor() { return executor_; }
  TransactionControl& transactions() { return transactions_; }
  const TableKindServices& services() const { return services_; }

 private:
  CIndexKeyWriter index_keys_;
  TableKindServices services_;
  SystemTransactionLog log_;
  HostTransactionResources resources_;
  TransactionControl transactions_;
  HostStatementExecutor executor_;
  HostStatementEngine engine_;
  HostStatementRelease release_;
  HostTableBinder tables_;
  HostUndoRows undo_rows_;
  HostStepRecords step_records_;
};

}  // namespace trelun
