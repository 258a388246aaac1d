#pragma once
// The views SHOW and DESCRIBE select from, and information_schema's tables
// and columns: V$TABLES (SHOW [FULL] TABLES), V$TABLE (SHOW TABLE STATUS),
// V$PARTITIONS, V$INDEXES (SHOW INDEX), V$FIELDS (SHOW COLUMNS, DESCRIBE)
// and V$COLUMNS. Each lists only what the session's account may see; a
// SHOW that names one table needs the Select right on it.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

struct IndexInfo;
class ViewTextBuilder;

[[nodiscard]] int32_t FillTablesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillTableView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillPartitionsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillIndexesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillFieldsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillColumnsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// The rows of one index of `object`, one per key column.
[[nodiscard]] int32_t FillIndexesRows(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan,
                                      const IndexInfo& index, const ObjectInfo& object);
// The text of key column `k` of `index` (its column's name, or the JSON
// path it keys) appended to `text`, and whether the column takes NULL.
[[nodiscard]] int32_t KeyColumnText(const IndexInfo& index, const ObjectInfo& object, int k, ViewTextBuilder& text,
                                    bool& nullable);
// The Sub_part cell of key column `k`: its prefix length written into
// `text`, or NULL for a part over the whole column.
[[nodiscard]] int32_t SetSubPartCell(const IndexInfo& index, const ObjectInfo& object, int k, ViewTextBuilder& text,
                                     ValueCell& cell);
// "BTREE", "FULLTEXT" or "KV" for an index type.
const char* IndexTypeText(uint8_t key_type);
// information_schema.STATISTICS and KEY_COLUMN_USAGE: one row per key
// column of every index (KEY_COLUMN_USAGE: primary and unique keys only,
// and the columns of every foreign key) of every table the session may
// see.
[[nodiscard]] int32_t FillIndexStatisticsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillKeyColumnUsageView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
// TABLE_CONSTRAINTS: one row per primary or unique key and per foreign key.
[[nodiscard]] int32_t FillConstraintsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
// REFERENTIAL_CONSTRAINTS: one row per foreign key.
[[nodiscard]] int32_t FillReferentialConstraintsView(SystemViewContext& context, SystemViewRow& row,
                                                     SystemViewScan& scan);
// The rows of V$FIELDS for one table or view, one per column.
[[nodiscard]] int32_t FillFieldsRows(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan,
                                     const ObjectInfo& object);

}  // namespace trelun
