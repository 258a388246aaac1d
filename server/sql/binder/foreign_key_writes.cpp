/*
 * Lets a write pass when the table has no foreign keys and none refer to it, or when the session
 * has turned the checks off.
 */
#include "server/sql/binder/foreign_key_writes.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

int32_t RefuseUncheckedKeyWrites(const CExecuteContext& context, const ObjectInfo& table) {
  if (table.m_pForeignKeys == nullptr && table.m_pReferencedBy == nullptr) return kOk;
  // Without a session the checks count as on.
  const SessionInfo* session = context.session != nullptr ? SessionOf(context.session) : nullptr;
  if (session != nullptr && session->variables.foreign_key_checks == 0) return kOk;
  return kForeignKeyNotSupported;
}

}  // namespace trelun
