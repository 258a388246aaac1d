#pragma once
// RENAME INDEX: the index record's name written and saved first, then the
// descriptor renamed in the dictionary. A failed save changes nothing. A
// name longer than the record's 32-byte field is kept whole in a 64-byte
// area of the record's block (the first 32 bytes in the field too).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/session/ddl_records.h"
#include "server/catalog/schema/create_table.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

// One bound RENAME INDEX: the table by id, the index by id (or by name when
// the id is 0), the new name in `index.new_name`. kOk; what
// BoundIndexScope refuses; kIndexNameExists (the new name as the error's
// text) when the table has another index of that name; kBadArgument for an
// empty name; kBlockDataLocationIncorrect when a long name would need an
// area and the record's one extension offset names a JSON key path;
// kBufferTooSmall when the record's block has no room for the area;
// kObjectDataIncorrect for an extension offset outside the block's
// variable area. Nothing is written on any refusal.
[[nodiscard]] int32_t RenameIndex(const SchemaServices& services, const SchemaCall& call,
                                  const IndexDefinition& index);

// The primary key is named PRIMARY and nothing else is, as in MySQL: a
// rename from or to PRIMARY answers kWrongIndexName; `named` gets the name
// the error shows. kOk for any other rename.
[[nodiscard]] int32_t CheckPrimaryKeyRename(std::string_view from, std::string_view to, std::string* named);

}  // namespace trelun
