/*
 * Takes the table's object lock and then the dictionary lock, and settles under both which index
 * of the table a statement means. The constructor does this through Enter and keeps the outcome in
 * result(); after a failure part way, locks already taken stay with the scope until it is
 * destroyed. The table is looked up before either lock is held, because the object lock needs it,
 * so a second lookup at the end must give the same pointer.
 */
#include "server/catalog/schema/bound_index.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {
namespace {

// The table's index of this name, letter case aside; the list is read with
// the table's object lock and the dictionary lock held.
IndexInfo* IndexNamed(const ObjectInfo& table, const char (&name)[kObjectNameField]) {
  const std::string wanted(ReadTextField(name));
  for (IndexInfo* each = table.m_pIndexList; each != nullptr; each = each->m_pNext) {
    // The stored name may fill its field with no NUL, so the length is bounded. Comparing lengths
    // first keeps idx_a from matching idx_ab (5 against 6).
    const size_t length = strnlen(each->m_sIndexName, sizeof each->m_sIndexName);
    if (length == wanted.size() && strncasecmp(each->m_sIndexName, wanted.c_str(), length) == 0) return each;
  }
  return nullptr;
}

}  // namespace

// result_ is the last member declared, so the pointers and both empty optionals exist before Enter
// fills them.
BoundIndexScope::BoundIndexScope(const SchemaServices& services, const SchemaCall& call,
                                 const IndexDefinition& definition)
    : result_(Enter(services, call, definition)) {}

int32_t BoundIndexScope::Enter(const SchemaServices& services, const SchemaCall& call,
                               const IndexDefinition& definition) {
  table_ = services.dictionary->FindObjectByID(definition.object_id);
  if (table_ == nullptr) return kTableNotFound;
  object_lock_.emplace(call, *table_);
  if (object_lock_->result() != kOk) return object_lock_->result();
  dictionary_lock_.emplace(services, call.session);
  if (!dictionary_lock_->entered()) return kLockWaitTimeout;
  bool on_table = false;
  if (definition.index_id != 0) {
    index_ = services.dictionary->FindIndexByID(definition.index_id);
    if (index_ == nullptr) return kNullArgument;
    // An id can name an index of another table, so the pointer must also be found in this table's
    // list.
    for (const IndexInfo* each = table_->m_pIndexList; each != nullptr && !on_table; each = each->m_pNext) {
      on_table = each == index_;
    }
  } else {
    index_ = IndexNamed(*table_, definition.index_name);
    on_table = index_ != nullptr;
  }
  // The table may have been dropped and its id reused while the locks were awaited.
  if (services.dictionary->FindObjectByID(definition.object_id) != table_ || !on_table) {
    SetErrorArgument(call, std::string(ReadTextField(definition.index_name)).c_str());
    return kDropIndexNotFound;
  }
  return kOk;
}

}  // namespace trelun
