#include "server/catalog/views/shown_object.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// The keyword id of RELATION in the SHOW argument.
constexpr int32_t kRelationKind = 186;

bool MaySelect(const SystemViewContext& context, const ObjectInfo& object) {
  const SessionInfo* session = context.session;
  if (session == nullptr || session->kind == kSessionSystem) return true;
  // Built-in views are readable by every account.
  if (object.m_nObjectID < kFirstUserObjectId) return true;
  if (context.accounts == nullptr) return false;
  int32_t granted = 0;
  return context.accounts->CheckTablePrivilege(session->login.user_id, object.m_nDatabaseNo,
                                               static_cast<uint32_t>(object.m_nObjectID), kPrivilegeSelect,
                                               &granted);
}

// The refusal of a session's account (only those are refused), worded as
// the binder words it for a table.
int32_t RefuseSelect(const SystemViewContext& context, const ObjectInfo& object) {
  const MySqlLoginPart& login = context.session->login;
  return RefuseView(context, kTableAccessDenied, "SELECT command denied to user '%.*s'@'%.*s' for table '%.*s'",
                    static_cast<int>(strnlen(login.user_name, sizeof login.user_name)), login.user_name,
                    static_cast<int>(strnlen(login.host_name, sizeof login.host_name)), login.host_name,
                    static_cast<int>(strnlen(object.m_sObjectName, kObjectNameSize)), object.m_sObjectName);
}

}  // namespace

int32_t FindShownObject(const SystemViewContext& context, const ObjectInfo*& object) {
  object = nullptr;
  if (context.dictionary == nullptr || context.show_object == nullptr) return kNullArgument;
  const DatabaseInfo* current =
      context.session != nullptr ? context.session->database.load(std::memory_order_acquire) : nullptr;
  const bool named_database = context.show_database != nullptr && context.show_database[0] != '\0';
  // Without a database named or selected no object is found.
  const ObjectInfo* found = nullptr;
  if (named_database || current != nullptr) {
    found = context.dictionary->FindSessionObject(current != nullptr ? current->m_nDatabaseNo : 0,
                                                  context.show_object, named_database ? context.show_database : nullptr);
  }
  // The table is named as the statement named it, as the rewrite names it.
  if (found == nullptr || IsDropping(*found)) return RefuseView(context, kTableNotFound, "%s", context.show_object);
  if (!MaySelect(context, *found)) return RefuseSelect(context, *found);
  if (context.show_kind == kRelationKind && found->m_nObjectType != static_cast<uint8_t>(ObjectKind::GraphRelation)) {
    found = found->m_pCompanion;
    if (found == nullptr || found->m_nObjectType != static_cast<uint8_t>(ObjectKind::GraphRelation)) return kOk;
  }
  object = found;
  return kOk;
}

}  // namespace trelun
