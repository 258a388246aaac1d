#pragma once
// The server's TransactionResources: undo through the table-kind handler,
// the retained table locks given back through each table's object
// manager, changed blocks handed to the cache, and the transaction-end
// queue woken.
#include <cstdint>

#include "server/host/transactions/transaction_resources.h"

namespace trelun {

class ServerRuntime;
struct TableKindServices;

class HostTransactionResources final : public TransactionResources {
 public:
  HostTransactionResources(ServerRuntime& runtime, TableKindServices* services)
      : runtime_(runtime), services_(services) {}

  [[nodiscard]] int32_t Undo(SessionInfo& session, int64_t stamp, uint16_t position) override;
  void UnlockSessionTables(SessionInfo& session, int64_t stamp) override;
  void ReleaseModifiedList(SessionInfo& session) override;
  void WakeWaiters(int64_t stamp) override;

 private:
  ServerRuntime& runtime_;
  TableKindServices* services_;
};

}  // namespace trelun
