#pragma once
// The server's table locks of SERIALIZABLE reads: each table a query reads
// is locked for the statement through its object manager, waiting at most
// three minutes, and the session then takes the transaction manager's
// current stamp (the caller's `after_lock`).
#include <cstdint>

#include "server/sql/binder/binder_session.h"
#include "server/storage/transaction/object_lock_holder.h"

namespace trelun {

class ObjectLockReadTables final : public ReadTableLocker {
 public:
  static constexpr uint32_t kWaitMs = 180000;

  ObjectLockReadTables(CExecuteContext& context, const TableLockCalls& calls, void (*after_lock)(CExecuteContext&))
      : context_(context), calls_(calls), after_lock_(after_lock) {}

  [[nodiscard]] int32_t LockForStatement(ObjectInfo& table, uint8_t mode) override;

 private:
  CExecuteContext& context_;
  TableLockCalls calls_;
  void (*after_lock_)(CExecuteContext&);
};

}  // namespace trelun
