#pragma once
// ALTER INDEX … REBUILD: a key's data made again from its table's rows.
// The new keys go under a second entry of the key's file while the key
// itself stays whole and in use (reads pass the build as they pass a new
// key's); only a complete build replaces the key's tree, so a failed one
// (a row's key refused, the client gone, a file full) leaves the key as it
// was, its rule with it. The key keeps its id, name, visibility and
// record; the file's changed blocks and directory are made durable before
// the statement answers. A kill during the build leaves a second entry no
// saved record names, which the next start removes.
#include <cstdint>

#include "core/session/ddl_records.h"
#include "server/catalog/schema/create_table.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

// One bound rebuild: the index and its table by id. kOk; the codes of
// BoundIndexScope; kInvalidIndexType for a key kind without a build;
// kUnderDevelopment for a key in a file that keeps no second entry (the
// memory files); the build's failure (1062 for rows a unique key no
// longer takes), with the key unchanged.
[[nodiscard]] int32_t RebuildIndex(const SchemaServices& services, const SchemaCall& call,
                                   const IndexDefinition& index);

}  // namespace trelun
