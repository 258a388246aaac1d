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

// One bound DROP INDEX: the index and its table by id. kOk; kNullArgument
// for an id the dictionary does not know; kDropIndexNotFound (with the
// name as the error's text) when the table no longer has it.
[[nodiscard]] int32_t DropIndex(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& index);

}  // namespace trelun
