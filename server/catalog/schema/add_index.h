#pragma once
// ALTER TABLE ADD INDEX and CREATE INDEX on a table with rows. Every check
// runs before the first byte is written; then the index record is written,
// the key's entry made in its index file, its descriptor registered and the
// key filled from the table's rows, and only once the system file is saved
// does the key join its table's list, where plans and row changes find it.
// A failure at any step leaves nothing: the record taken back, the key's
// entry dropped from its file, the descriptor unregistered.
#include <cstdint>

#include "core/session/ddl_records.h"
#include "server/catalog/schema/create_table.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

// One bound add-index action: the table by id, the key columns by number
// and the key type filled by the binder.
[[nodiscard]] int32_t AddIndex(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& index);

// Failures AddIndex can be made to meet after its first write, for tests.
enum class AddIndexFault : int32_t {
  kNone,
  kStorage,
  kDescriptor,
  kBuild,
  kSave,
};
void InjectAddIndexFault(AddIndexFault fault);

}  // namespace trelun
