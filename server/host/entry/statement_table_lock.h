#pragma once
// The exclusive table lock a schema statement holds while it drops or
// empties a table, taken for the running statement's transaction the way a
// statement locks its tables: it waits for the transactions that use the
// table. A table no statement has opened has no lock manager and no holder;
// outside a running statement nothing is taken.
#include <atomic>
#include <cstdint>

#include "server/catalog/schema/schema_call.h"

namespace trelun {

class CLockQueueManage;
struct CExecuteContext;

class StatementTableLock final : public SchemaObjectLock {
 public:
  // Where the locks wait: the server's lock queues and its stop flag.
  StatementTableLock(CLockQueueManage& queues, const std::atomic<uint8_t>& stop) : queues_(queues), stop_(stop) {}
  [[nodiscard]] int32_t LockObject(ObjectInfo& table) override;
  void UnlockObject(ObjectInfo& table) override;

 private:
  CLockQueueManage& queues_;
  const std::atomic<uint8_t>& stop_;
};

// Waits until no other transaction holds or waits for `table`'s lock: the
// exclusive lock is taken for the context's stamp and given back at once.
// A statement that keeps new users out by other means (LOCK TABLES' write
// lock) knows afterwards that no open transaction still has changes on the
// table. kOk, or the lock's failure (27 after the wait).
[[nodiscard]] int32_t WaitForTableUsers(CExecuteContext& context, ObjectInfo& table, CLockQueueManage& queues,
                                        const std::atomic<uint8_t>& stop);

}  // namespace trelun
