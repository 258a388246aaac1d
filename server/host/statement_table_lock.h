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

}  // namespace trelun
