#pragma once
// The system table kind's services as the server gives them: the schema
// services, the session table, the data-file commands of ALTER SYSTEM,
// the tables' exclusive lock for DROP and TRUNCATE, TRUNCATE's mark in the
// redo log, SET's assignments over
// the session and the system parameters, and the SUPER check of KILL.
// Registered once the attach has made the system manager, withdrawn before
// it goes.
#include <memory>

#include "server/host/wiring/host_auto_increment_store.h"
#include "server/host/transactions/table_emptied_redo.h"
#include "server/host/transactions/transaction_log.h"
#include "server/sql/tablekinds/system_kind_services.h"

namespace trelun {

struct CoreSessionContext;
class ManagerFileCommands;
class ServerRuntime;
class StatementTableLock;

class HostSystemKind {
 public:
  explicit HostSystemKind(ServerRuntime& runtime);
  ~HostSystemKind();
  HostSystemKind(const HostSystemKind&) = delete;
  HostSystemKind& operator=(const HostSystemKind&) = delete;

  // After the attach: the services registered with the system kind.
  void Register();
  // Withdraws them (before the attach is undone); safe when not registered.
  void Withdraw();

 private:
  ServerRuntime& runtime_;
  std::unique_ptr<ManagerFileCommands> files_;
  std::unique_ptr<StatementTableLock> lock_;
  HostAutoIncrementStore auto_increment_;
  SystemTransactionLog log_;
  TableEmptiedRedo emptied_{log_};
  SystemKindServices services_;
  bool registered_ = false;
};

// SET's assignments of the running statement: every value evaluated, then
// assigned to the session record, user variables into the ring of
// `user_variables` (null: the record's own), SET GLOBAL through the system
// parameters (none without the system manager).
[[nodiscard]] int32_t RunSetStatement(ServerRuntime& runtime, CExecuteContext& context, uint32_t first,
                                      CoreSessionContext* user_variables);

// ALTER SYSTEM SET of system parameters: each value evaluated, then each
// parameter written (the binder checked the names and the right).
[[nodiscard]] int32_t RunAlterSystemSet(ServerRuntime& runtime, CExecuteContext& context, uint32_t first);

}  // namespace trelun
