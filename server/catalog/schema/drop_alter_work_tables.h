#pragma once
// The start's clean-up of what an ALTER TABLE killed during its row copy
// left: its work tables (the new table before the swap, the old one after
// it) are dropped whole, storage and records, before any session runs.
#include <cstdint>

#include "server/catalog/schema/drop_table.h"

namespace trelun {

// Drops every work table of every database: kOk with *dropped counting
// them, or the first drop's failure (the tables after it stay).
[[nodiscard]] int32_t DropAlterWorkTables(const SchemaServices& services, const SchemaCall& call, int32_t* dropped);

}  // namespace trelun
