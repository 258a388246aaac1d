#pragma once
// What ends a write statement's hold on its tables in the server: the
// statement's table lock given back through the table's object manager
// (which keeps it to the transaction's end when the session's isolation or
// LOCK TABLES says so), and, outside a transaction, the files the session
// changed handed their change.
#include <cstdint>

#include "server/host/transactions/transaction_resources.h"
#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

class CLockQueueManage;

class HostStatementRelease final : public IStatementRelease {
 public:
  HostStatementRelease(TransactionResources& resources, CLockQueueManage* queues)
      : resources_(resources), queues_(queues) {}

  // The node's table must be the context's current one (the caller binds
  // it): kNullArgument otherwise. A table without an object manager holds
  // no lock.
  [[nodiscard]] int32_t UnlockTable(CExecuteContext& context, uint8_t* table_node) override;
  bool InTransaction(CExecuteContext& context) override;
  void ReleaseModifiedFiles(CExecuteContext& context) override;

 private:
  TransactionResources& resources_;
  CLockQueueManage* queues_;
};

}  // namespace trelun
