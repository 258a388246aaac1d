#pragma once
// RENAME INDEX: the index record's name written and saved first, then the
// descriptor renamed in the dictionary. A failed save changes nothing.
#include <cstdint>

#include "core/session/ddl_records.h"
#include "server/catalog/schema/create_table.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

// One bound RENAME INDEX: the table by id, the index by id (or by name when
// the id is 0), the new name in `index.new_name`. kOk; what
// BoundIndexScope refuses; kIndexNameExists (the new name as the error's
// text) when the table has another index of that name; kUnderDevelopment
// when the old or the new name is longer than the record's name field
// (such names live in the record's extension, which is not rewritten).
[[nodiscard]] int32_t RenameIndex(const SchemaServices& services, const SchemaCall& call,
                                  const IndexDefinition& index);

}  // namespace trelun
