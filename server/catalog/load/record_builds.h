#pragma once
// The descriptors the start-up load makes of one record, for whoever has
// just written that record (schema management builds a new table's
// descriptors from the records it wrote, so that they equal what the next
// load makes). None of them registers anything.
#include <cstdint>

#include "formats/system_file_image.h"
#include "server/catalog/load/check_record.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/load/load_context.h"
#include "server/catalog/load/record_range.h"
#include "server/catalog/load/view_record.h"

namespace trelun {

struct CheckConstraintInfo;
struct IndexInfo;
struct ObjectInfo;

// A table of the single-piece form from its record data. kOk with *table
// (null when the record holds no table); the loader's failures.
[[nodiscard]] int32_t BuildTableFromData(const RecordRange& data, DataID data_id, int32_t block_number,
                                         int32_t record_number, const TableLoadContext& context, ObjectInfo** table);

// The index of `record` in `block`, described from its owner's columns and
// linked to it (not put on its list). kOk with *index (null when a key on
// the JSON column has no path); kOutOfMemory; 15 for a part outside the
// block.
[[nodiscard]] int32_t BuildIndexFromRecord(const SystemBlockRef& block, const IndexRecord& record,
                                           ObjectInfo* owner, IndexInfo** index);

// The check of `record` in `block`: kOk with *check; kOutOfMemory; 15 when
// the condition's piece lies outside the block.
[[nodiscard]] int32_t BuildCheckFromRecord(uint8_t* block, const StoredCheckRecord& record,
                                           CheckConstraintInfo** check);

// The view of `record` from its variable data (`length` bytes): kOk with
// *view; kOutOfMemory; 15 when a part lies outside the data.
[[nodiscard]] int32_t BuildViewFromRecord(const ViewRecord& record, const uint8_t* data, int64_t length,
                                          DataID data_id, ObjectInfo** view);

}  // namespace trelun
