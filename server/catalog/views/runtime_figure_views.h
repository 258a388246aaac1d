#pragma once
// The system manager's run-time figures as views:
// - V$STATISTICS: the slow-statement list, one row per entry in list order.
//   It shows other sessions' statements, so a reader without the Process
//   right sees no rows.
// - V$WORKLOAD: the minute records of the last day, by minute of the UTC
//   day; a record older than a day, or never written, is left out.
// - V$PARAMETER: the 59 system parameters by number, read without a lock.
// The list and the records are copied under their lock and the rows
// offered after it is released: a slow reader never holds back the
// statements that finish or the minute writer.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

[[nodiscard]] int32_t FillStatisticsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillWorkloadView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillParameterView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

}  // namespace trelun
