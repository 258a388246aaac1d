#pragma once
// A table's column statistics kept in the system file (kind 15), so that
// the plans after a restart see what ANALYZE saw: the first storage writes
// a slot and its data, a later one rewrites the data piece by piece, and
// the change is durable before the statement answers.
#include <cstdint>

#include "server/catalog/dictionary/column_statistics.h"
#include "server/catalog/schema/create_table.h"

namespace trelun {

struct ObjectInfo;

// Stores `stats`, the statistics of `table`. The caller holds the
// dictionary lock. A record of `stats.record_id` is rewritten in place:
// each piece of its chain takes what fits and pieces past the data's end
// keep 0 bytes; what is left goes into one extra piece in the same block,
// or, when that block has no room, into a new record in place of the old.
// kOk with stats.record_id naming the record; kInvalidMemorySize when the
// data is larger than one system-file write (nothing written); the
// failures of the block allocation and of the save (nothing kept).
[[nodiscard]] int32_t StoreTableStatistics(const SchemaServices& services, int64_t stamp, const ObjectInfo& table,
                                           TableStatistics& stats);

// Marks the statistics record of a table deleted in `change`'s records;
// kOk when it has none.
class SchemaChange;
[[nodiscard]] int32_t MarkStatisticsDeleted(SchemaChange& change, const ObjectInfo& table);

}  // namespace trelun
