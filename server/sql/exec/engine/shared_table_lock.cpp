/*
 * Takes and gives back a table's share lock through the table's own object manager, passing the
 * table's id along when locking; no lock state is kept here.
 */
#include "server/sql/exec/engine/shared_table_lock.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/transaction/object_lock_holder.h"
#include "server/storage/transaction/table_lock.h"

namespace trelun {

int32_t LockTableShared(CExecuteContext* context, ObjectInfo& object, CLockQueueManage* queues, const StopFlag* stop,
                        uint32_t wait_ms) {
  const TableLockCalls calls{queues, stop};
  auto* manage = static_cast<IVirtualObjectManage*>(object.m_pObjectManage);
  return LockTableObject(context, manage, &object, object.m_nObjectID, kTableLockShare, wait_ms, calls);
}

void UnlockTableShared(CExecuteContext* context, ObjectInfo& object, CLockQueueManage* queues) {
  auto* manage = static_cast<IVirtualObjectManage*>(object.m_pObjectManage);
  // A table without a manager is left alone, since the unlock is called through that pointer.
  if (manage != nullptr) manage->UnLockObject(context, &object, nullptr, queues);
}

}  // namespace trelun
