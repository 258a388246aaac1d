#pragma once
// DROP INDEX: the index record marked deleted and saved first, then the
// key's entry and blocks released in its index file, then the descriptor
// out of the dictionary (its primary-key marks cleared). A failed save
// changes nothing; a crash after it leaves an index-file entry that no
// saved record names, which the next start drops.
#include <cstdint>

#include "core/session/ddl_records.h"
#include "server/catalog/schema/create_table.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

struct IndexInfo;
struct ObjectInfo;

// One bound DROP INDEX: the index and its table by id. kOk; kNullArgument
// for an id the dictionary does not know; kDropIndexNotFound (with the
// name as the error's text) when the table no longer has it.
[[nodiscard]] int32_t DropIndex(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& index);

// The index a bound statement names, on `table`, both locks held: kOk with
// `index` set; kNullArgument for an id the dictionary does not know;
// kDropIndexNotFound (the name as the error's text) when the table no
// longer has it.
[[nodiscard]] int32_t FindBoundIndex(const SchemaServices& services, const SchemaCall& call,
                                     const ObjectInfo& table, const IndexDefinition& definition, IndexInfo** index);

}  // namespace trelun
