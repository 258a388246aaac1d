#pragma once
// ALTER INDEX VISIBLE / INVISIBLE: the index record's state byte written
// and saved first, then the descriptor's. Plans never choose an invisible
// index; row changes keep maintaining it, so VISIBLE finds every row.
#include <cstdint>

#include "core/session/ddl_records.h"
#include "server/catalog/schema/create_table.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

// One bound ALTER INDEX: the index and its table by id, the new state in
// `index.state`. kOk; kNullArgument for an id the dictionary does not
// know; kDropIndexNotFound (the name as the error's text) when the table
// no longer has it; a failed save changes nothing.
[[nodiscard]] int32_t AlterIndexState(const SchemaServices& services, const SchemaCall& call,
                                      const IndexDefinition& index);

}  // namespace trelun
