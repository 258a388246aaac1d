#include "server/catalog/schema/bound_index.h"

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {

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
  index_ = services.dictionary->FindIndexByID(definition.index_id);
  if (index_ == nullptr) return kNullArgument;
  bool on_table = false;
  for (const IndexInfo* each = table_->m_pIndexList; each != nullptr && !on_table; each = each->m_pNext) {
    on_table = each == index_;
  }
  // The table may have been dropped and its id reused while the locks were awaited.
  if (services.dictionary->FindObjectByID(definition.object_id) != table_ || !on_table) {
    SetErrorArgument(call, std::string(definition.index_name, strnlen(definition.index_name,
                                                                       sizeof definition.index_name)).c_str());
    return kDropIndexNotFound;
  }
  return kOk;
}

}  // namespace trelun
