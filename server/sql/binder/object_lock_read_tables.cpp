#include "server/sql/binder/object_lock_read_tables.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {

int32_t ObjectLockReadTables::LockForStatement(ObjectInfo& table, uint8_t mode) {
  auto* manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
  if (manager == nullptr) return kNullArgument;
  const int32_t rc = LockTableObject(&context_, manager, &table, table.m_nObjectID, mode, kWaitMs, calls_);
  if (rc == kOk && after_lock_ != nullptr) after_lock_(context_);
  return rc;
}

}  // namespace trelun
