#pragma once
// The frame every statement that changes one existing index runs in: the
// table's object lock, then the dictionary lock, then the index the
// binder named found again on that table: by id, or by name when the
// binder left the id 0 (an index an earlier clause of the same ALTER
// TABLE adds or renames). Both locks are held while the
// scope lives and released on every path.
#include <cstdint>
#include <optional>

#include "core/session/ddl_records.h"
#include "server/catalog/schema/create_table.h"
#include "server/catalog/schema/dictionary_lock.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

struct IndexInfo;
struct ObjectInfo;

class BoundIndexScope {
 public:
  BoundIndexScope(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& definition);
  BoundIndexScope(const BoundIndexScope&) = delete;
  BoundIndexScope& operator=(const BoundIndexScope&) = delete;

  // kOk with table() and index() set; kTableNotFound for a table id the
  // dictionary does not know; the object lock's failure; kLockWaitTimeout;
  // kNullArgument for an index id the dictionary does not know;
  // kDropIndexNotFound (the index name as the error's text) when the
  // table no longer has it.
  int32_t result() const { return result_; }
  ObjectInfo& table() const { return *table_; }
  IndexInfo& index() const { return *index_; }
  // Lets the dictionary go before a long step; the object lock stays, so
  // the table and its keys stay as they are.
  void LeaveDictionary() { dictionary_lock_.reset(); }

 private:
  int32_t Enter(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& definition);

  ObjectInfo* table_ = nullptr;
  IndexInfo* index_ = nullptr;
  std::optional<ObjectLockScope> object_lock_;
  std::optional<DictionaryLock> dictionary_lock_;
  int32_t result_;
};

}  // namespace trelun
