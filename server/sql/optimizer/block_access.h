#pragma once
// What a bound query block asks of the access plan of one of its tables:
// the table (its object, number, level and index hints) and the request
// (select list, grouping, ORDER BY, the rows the LIMIT needs).
#include <cstdint>

#include "core/session/binder_records.h"
#include "core/session/query_records.h"
#include "server/sql/optimizer/access_plan.h"

namespace trelun {

// `from` is the table's bound FROM item, `table_number` its 1-based place
// in the block, `object` its catalogue object (null: none).
void DescribeBlockTable(const QueryBlock& block, const BoundTableRef& from, const ObjectInfo* object,
                        uint8_t table_number, AccessTable& table, AccessRequest& request);

// The rows the block's LIMIT needs at most: offset + count, or page size
// times page number for the paged form (the size for page 0); 0 for none
// or a limit computed at run time.
int64_t BlockRowLimit(const QueryBlock& block);

}  // namespace trelun
