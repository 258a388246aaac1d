#pragma once
// The start's clean-up of the hidden tables a stop left: the work tables of
// an ALTER TABLE killed during its row copy (the new table before the swap,
// the old one after it) and the temporary tables of the sessions that ran
// then, dropped whole, storage and records, before any session runs.
#include <cstdint>

#include "server/catalog/schema/drop_table.h"

namespace trelun {

// Drops every work table and temporary table of every database: kOk with
// *dropped counting them, or the first drop's failure (the tables after it
// stay).
[[nodiscard]] int32_t DropAlterWorkTables(const SchemaServices& services, const SchemaCall& call, int32_t* dropped);

}  // namespace trelun
