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

[[nodiscard]] int32_t FillTablesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillTableView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillPartitionsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillIndexesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillFieldsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillColumnsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// The rows of one index of `object`, one per key column.
[[nodiscard]] int32_t FillIndexesRows(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan,
                                      const IndexInfo& index, const ObjectInfo& object);
// The rows of V$FIELDS for one table or view, one per column.
[[nodiscard]] int32_t FillFieldsRows(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan,
                                     const ObjectInfo& object);

}  // namespace trelun
