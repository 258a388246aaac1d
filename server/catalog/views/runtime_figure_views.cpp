#include "server/catalog/views/runtime_figure_views.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "core/values/cell/fresh_cells.h"
#include "platform/clock.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/local_day_number.h"
#include "server/catalog/views/session_views.h"
#include "server/system/statement_statistics.h"
#include "server/system/system_manage.h"
#include "server/system/system_parameters.h"
#include "server/system/system_thread_workload.h"
#include "server/system/view_value.h"

namespace trelun {
namespace {

enum StatisticsColumn : uint32_t {
  kSqlText,
  kRunCount,
  kRunTime,
  kPrepareTime,
  kApplyResourceTime,
  kIndexSearchTime,
  kExecuteTime,
  kLogTime,
  kReleaseResourceTime,
  kWorkload,
  kHashId,
  kObjectName,
  kFirstTime,
  kStatisticsColumns
};

enum WorkloadColumn : uint32_t {
  kBeginTime,
  kWorkloadRunTime,
  kAverageTime,
  kMinimumTime,
  kMaximumTime,
  kQueryCount,
  kUpdateCount,
  kCachePhysicalRead,
  kCacheLogicalRead,
  kCachePhysicalWrite,
  kCacheIndexWrite,
  kCacheAlloc,
  kLatchWaitedCount,
  kWorkloadColumns
};

constexpr int64_t kFileTimeDay = 864000000000;

void SetDays(ValueCell& cell, int64_t file_time) {
  ReplaceValue(cell, DoubleCell(LocalDayNumber(file_time), ValueType::DateTime));
}

// The names of the entries' tables, looked up while no descriptor can be
// freed; "" for a table that is gone.
std::vector<std::string> ObjectNames(const CDictionaryManage* dictionary,
                                     const std::vector<StatementStatistics>& entries) {
  std::vector<std::string> names(entries.size());
  if (dictionary == nullptr) return names;
  EpochGuard epoch;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].object_id == 0) continue;
    const ObjectInfo* object = dictionary->FindObjectByID(static_cast<int32_t>(entries[k].object_id));
    if (object != nullptr) {
      names[k].assign(ReadTextField(object->m_sObjectName));
    }
  }
  return names;
}

}  // namespace

int32_t FillStatisticsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kStatisticsColumns) return kInvalidDataType;
  if (context.manage == nullptr || !SeesEverySession(context)) return kOk;
  const std::vector<StatementStatistics> entries = context.manage->statement_statistics().Copy();
  const std::vector<std::string> names = ObjectNames(context.dictionary, entries);
  for (size_t k = 0; k < entries.size(); ++k) {
    const StatementStatistics& e = entries[k];
    ValueCell* cells = row.cells;
    SetViewText(cells[kSqlText], e.text);
    SetViewValueInt(cells[kRunCount], e.run_count);
    SetViewValueInt(cells[kRunTime], static_cast<int32_t>(e.run_time));
    SetViewValueInt(cells[kPrepareTime], e.prepare_time);
    SetViewValueInt(cells[kApplyResourceTime], e.apply_resource_time);
    SetViewValueInt(cells[kIndexSearchTime], e.index_search_time);
    SetViewValueInt(cells[kExecuteTime], e.execute_time);
    SetViewValueInt(cells[kLogTime], e.log_time);
    SetViewValueInt(cells[kReleaseResourceTime], e.release_resource_time);
    SetViewValueInt(cells[kWorkload], e.workload);
    SetViewValueInt(cells[kHashId], static_cast<int32_t>(e.hash));
    SetViewText(cells[kObjectName], names[k]);
    SetDays(cells[kFirstTime], e.first_time);
    if (int32_t code = OfferViewRow(scan, row); code != kOk) return code;
  }
  return kOk;
}

int32_t FillWorkloadView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kWorkloadColumns) return kInvalidDataType;
  if (context.manage == nullptr) return kOk;
  std::vector<WorkloadRecord> records(kWorkloadMinutes);
  if (!context.manage->CopyWorkload(records.data())) return kOk;
  const int64_t now =
      context.now_file_time != 0 ? context.now_file_time : static_cast<int64_t>(platform::FileTimeNow());
  for (const WorkloadRecord& r : records) {
    if (r.start_time == 0 || now - r.start_time > kFileTimeDay) continue;
    ValueCell* cells = row.cells;
    SetDays(cells[kBeginTime], r.start_time);
    const int32_t values[] = {r.duration_ms,      r.average_time,     r.minimum_time, r.maximum_time,
                              r.retrievals,       r.modifications,    r.cache_counter_32, r.cache_counter_36,
                              r.io_counter_40,    r.io_counter_44,    r.cache_counter_48, r.lock_contentions};
    for (uint32_t c = 0; c < std::size(values); ++c) SetViewValueInt(cells[kWorkloadRunTime + c], values[c]);
    if (int32_t code = OfferViewRow(scan, row); code != kOk) return code;
  }
  return kOk;
}

int32_t FillParameterView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  constexpr uint32_t kColumns = 2;
  if (row.cell_count < kColumns) return kInvalidDataType;
  for (int32_t n = 1; n <= kSystemParameterCount; ++n) {
    SetViewText(row.cells[0], ParameterName(n));
    // Without a header every value reads 0 (and nothing is logged 59 times).
    SetViewValueInt(row.cells[1], context.system_file != nullptr ? ReadParameterValue(context.system_file, n) : 0);
    if (int32_t code = OfferViewRow(scan, row); code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
