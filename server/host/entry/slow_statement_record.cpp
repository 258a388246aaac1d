/*
 * Decides by run time whether a finished statement goes to the system manager, and passes on its
 * figures and masked text. The manager is looked up on each call, and without one nothing is
 * recorded.
 */
#include "server/host/entry/slow_statement_record.h"

#include <algorithm>
#include <limits>

#include "server/host/wiring/server_runtime.h"
#include "server/system/system_manage.h"
#include "server/system/system_parameters.h"

namespace trelun {

bool SlowStatementRecord::Takes(uint64_t elapsed_us) const {
  CSystemManage* manage = runtime_.manage();
  if (manage == nullptr || manage->system_file() == nullptr) return false;
  const int32_t threshold = ReadParameterValue(manage->system_file(), kParamExecuteTimeMonitor);
  // A negative threshold counts as 0, which takes every statement. The clamp must precede the
  // cast: -1 as uint64_t would be so large that practically nothing passed.
  return elapsed_us >= static_cast<uint64_t>(std::max(threshold, 0));
}

void SlowStatementRecord::Record(const StatementLogEntry& entry, std::string_view masked_sql) {
  CSystemManage* manage = runtime_.manage();
  if (manage == nullptr) return;
  StatementTiming timing;
  timing.object_id = entry.object_id;
  timing.hash = entry.hash;
  // Held at 4294967295 microseconds, about 71 minutes, so a longer run does not wrap round to a
  // small figure.
  timing.run_time_us =
      static_cast<uint32_t>(std::min<uint64_t>(entry.elapsed_us, std::numeric_limits<uint32_t>::max()));
  timing.begin_file_time = entry.begin_file_time;
  timing.statement_class = entry.statement_class;
  timing.stamps = entry.stamps;
  timing.text = masked_sql;
  (void)manage->RecordStatementStatistics(timing);  // 0 always
}

}  // namespace trelun
