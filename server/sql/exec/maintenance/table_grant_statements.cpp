/*
 * Walks the accounts and their grant lists and writes back, as GRANT text, the grants that match
 * the table's database number and object id and are not role grants. A grant with column 0 gives
 * one statement with its whole privilege list, a column grant one statement per privilege bit.
 * Both lists are followed through acquire loads under one epoch guard, which is held until the
 * texts are built.
 */
#include "server/sql/exec/maintenance/table_grant_statements.h"

#include <cstring>

#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/create_table_text.h"
#include "server/sql/exec/maintenance/table_copy_plan.h"
#include "server/sql/binder/privilege_names.h"
#include "server/system/accounts/loaded_account_store.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"

namespace trelun {
namespace {

std::string PrivilegeList(uint32_t bits) {
  std::string list;
  // Each turn names the lowest set bit, rest & (~rest + 1), then rest & (rest - 1) clears it: 6
  // gives the word for 2, then the one for 4. Bits outside kObjectPrivileges are masked off first,
  // so the list can come out empty.
  for (uint32_t rest = bits & kObjectPrivileges; rest != 0; rest &= rest - 1) {
    if (!list.empty()) list += ", ";
    list += PrivilegeWord(rest & (~rest + 1));
  }
  return list;
}

std::string AccountText(const AccountProfile& profile) {
  return QuotedText(AccountUserName(profile)) + "@" + QuotedText(profile.host);
}

}  // namespace

std::vector<std::string> TableGrantStatements(const LoadedAccountStore& accounts, const ObjectInfo& table,
                                              const std::string& on) {
  std::vector<std::string> statements;
  const uint32_t object_id = static_cast<uint32_t>(table.m_nObjectID);
  EpochGuard guard;
  for (const LoadedAccount* account = accounts.first_account(); account != nullptr;
       account = account->next.load(std::memory_order_acquire)) {
    const std::string to = " TO " + AccountText(account->current());
    for (const GrantNode* grant = account->first_grant(); grant != nullptr;
         grant = grant->next.load(std::memory_order_acquire)) {
      if (grant->role || grant->database != table.m_nDatabaseNo || grant->object_id != object_id) continue;
      // Loaded once, so that the privilege words and the grant option of a statement come from the
      // same value even if the bits change meanwhile.
      const uint32_t bits = grant->bits.load(std::memory_order_acquire);
      if (grant->column == 0) {
        const std::string privileges = PrivilegeList(bits);
        // GRANT needs at least one privilege word, so a grant with no bit of kObjectPrivileges
        // writes nothing.
        if (privileges.empty()) continue;
        const bool grantable = (bits & kPrivilegeGrantOption) != 0;
        statements.push_back("GRANT " + privileges + " ON " + on + to + (grantable ? " WITH GRANT OPTION" : ""));
        continue;
      }
      const FieldInfo* field = ObjectField(table, grant->column);
      if (field == nullptr) continue;
      const std::string column = QuotedName(std::string(ReadTextField(field->m_sFieldName, kFieldNameSize)));
      for (uint32_t rest = bits & kObjectPrivileges; rest != 0; rest &= rest - 1) {
        statements.push_back("GRANT " + std::string(PrivilegeWord(rest & (~rest + 1))) + " (" + column + ") ON " + on + to);
      }
    }
  }
  return statements;
}

}  // namespace trelun
