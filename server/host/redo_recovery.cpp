#include "server/host/redo_recovery.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/service/service_dispatcher.h"
#include "server/storage/transaction/redo_recovery_plan.h"

namespace trelun {
namespace {

constexpr const char* kName = "RecoverByRedo";

void LogPoints(const RedoPoints& p) {
  Trace(kName, kLogCacheTableTimestamp,
        static_cast<long long>(p.cache_table), static_cast<long long>(p.cache_index),
        static_cast<long long>(p.memory), static_cast<long long>(p.redo));
}

int32_t ReadFailed(int32_t code) {
  Trace(kName, kLogRedoLogCouldNotRead, code);
  return kRedoRecoveryFailed;
}

// Every statement of the plan, newest first: what a save may have put on
// disk beyond the points is taken back whatever its transaction's end.
std::vector<RedoPlanItem> NewestFirst(const RedoRecoveryPlan& plan) {
  std::vector<RedoPlanItem> all(plan.revert);
  all.insert(all.end(), plan.apply.begin(), plan.apply.end());
  std::sort(all.begin(), all.end(),
            [](const RedoPlanItem& a, const RedoPlanItem& b) { return a.entry->sequence > b.entry->sequence; });
  return all;
}

int32_t StatementFailed(const RedoPlanItem& item, RedoApplyKind kind, int32_t code) {
  Trace(kName, kLogFailedRecoverDataRedoingLog,
        static_cast<long long>(item.entry->stamp), static_cast<unsigned>(item.entry->number),
        static_cast<unsigned>(kind), code);
  return kRedoRecoveryFailed;
}

// The last mark of each table a TRUNCATE emptied, and which of them lie
// after a statement.
class EmptiedMarks {
 public:
  explicit EmptiedMarks(const std::vector<RedoTableEmptied>& marks) {
    for (const RedoTableEmptied& mark : marks) {
      auto last = std::find_if(last_.begin(), last_.end(),
                               [&](const RedoTableEmptied& seen) { return seen.object_id == mark.object_id; });
      if (last == last_.end()) {
        last_.push_back(mark);
      } else {
        last->sequence = std::max(last->sequence, mark.sequence);
      }
    }
    later_.reserve(last_.size());  // After never grows it
  }
  std::span<const int32_t> After(uint64_t sequence) {
    later_.clear();
    for (const RedoTableEmptied& mark : last_) {
      if (mark.sequence > sequence) later_.push_back(mark.object_id);
    }
    return later_;
  }

 private:
  std::vector<RedoTableEmptied> last_;
  std::vector<int32_t> later_;
};

int32_t RunItem(const RedoPlanItem& item, RedoApplyKind kind, RedoPlanRunner& runner, EmptiedMarks& marks,
                int64_t* done) {
  const int32_t code = runner.Run(item.bytes(), kind, marks.After(item.entry->sequence));
  if (code != kOk) return StatementFailed(item, kind, code);
  ++*done;
  platform::ReportServiceStartProgress();  // a long replay keeps the starter waiting
  return kOk;
}

int32_t EmptyAtMark(const RedoTableEmptied& mark, RedoPlanRunner& runner, int64_t* done) {
  const int32_t code = runner.EmptyTable(mark.object_id);
  if (code == kTableNotFound) {
    // Dropped since the mark: nothing of it is left to serve.
    Trace(kName, kLogTableTRUNCATEEmptiedNoLongerExists, mark.object_id);
    return kOk;
  }
  if (code != kOk) {
    Trace(kName, kLogRecoveryCouldNotEmptyTableTRUNCATE, mark.object_id, code);
    return kRedoRecoveryFailed;
  }
  ++*done;
  return kOk;
}

int32_t RevertPass(const std::vector<RedoPlanItem>& items, RedoPlanRunner& runner, EmptiedMarks& marks,
                   int64_t* done) {
  for (const RedoPlanItem& item : items) {
    if (const int32_t code = RunItem(item, RedoApplyKind::kRollback, runner, marks, done); code != kOk) return code;
  }
  return kOk;
}

// The committed statements oldest first, each table mark in its place
// among them.
int32_t ApplyPass(const RedoRecoveryPlan& plan, RedoPlanRunner& runner, EmptiedMarks& marks,
                  RedoRecoveryReport* report) {
  auto mark = plan.emptied.begin();
  for (const RedoPlanItem& item : plan.apply) {
    for (; mark != plan.emptied.end() && mark->sequence < item.entry->sequence; ++mark) {
      if (const int32_t code = EmptyAtMark(*mark, runner, &report->emptied); code != kOk) return code;
    }
    if (const int32_t code = RunItem(item, RedoApplyKind::kApply, runner, marks, &report->applied); code != kOk) {
      return code;
    }
  }
  for (; mark != plan.emptied.end(); ++mark) {
    if (const int32_t code = EmptyAtMark(*mark, runner, &report->emptied); code != kOk) return code;
  }
  return kOk;
}

}  // namespace

bool PointsLag(const RedoPoints& points) {
  return points.redo != 0 && std::min({points.memory, points.cache_table, points.cache_index}) < points.redo;
}

int32_t RecoverByRedo(const RedoPoints& points, const RedoReadSetup& setup, RedoGroupSource& source,
                      RedoPlanRunner& runner, RedoRecoveryReport* report) {
  *report = RedoRecoveryReport{};
  LogPoints(points);
  if (points.redo == 0) return kOk;  // nothing was ever logged
  const int64_t lowest = std::min({points.memory, points.cache_table, points.cache_index});
  if (!PointsLag(points)) {
    TraceText(kName, kLogDataAgreesRedoLog);
    return kOk;
  }
  CTrelunRedoParse parse(setup, source);
  // The log must reach back to the points; what lies between them and the
  // oldest online group is lost to recovery. A point of 0 was never
  // recorded: the online log is all there is to go by. Nothing is lost when
  // the oldest group is the log's first fill: a save before the first entry
  // leaves points below it.
  bool first_fill = false;
  const int64_t first = parse.GetFirstTimestamp(lowest, &first_fill);
  if (lowest != 0 && first > lowest && first - lowest > 1 && !first_fill) {
    Trace(kName, 0, kRedoStampTooOld,
          LocalText("持久化时间戳(%lld)早于第一个日志文件的时间戳(%lld)，无法恢复数据！",
                    "The persisted timestamp (%lld) is earlier than the first log file timestamp (%lld); the data "
                    "cannot be recovered!"),
          static_cast<long long>(lowest), static_cast<long long>(first));
    return kRedoRecoveryFailed;
  }
  // A transaction open at the points has statements logged before them:
  // the whole online log is read, from the oldest group's first entry.
  report->ran = true;
  report->start = 0;
  if (const int32_t code = parse.LoadEntries(0); code != kOk) {
    return code == kOutOfMemory ? code : ReadFailed(code);
  }
  // At and below the lowest point the save holds every transaction as it
  // ended: what it holds undone there is not taken back again.
  RedoRecoveryPlan plan;
  if (const int32_t code = BuildRedoRecoveryPlan(parse, lowest, &plan); code != kOk) return code;
  report->committed = plan.committed;
  report->rolled_back = plan.rolled_back;
  report->open = plan.open;
  if (!runner.Ready() && !(plan.apply.empty() && plan.revert.empty() && plan.emptied.empty())) {
    Trace(kName, kLogRedoLogHoldsStatementsBeyondSaved, static_cast<long long>(plan.apply.size() + plan.revert.size()));
    return kRedoRecoveryFailed;
  }
  std::vector<RedoPlanItem> back;
  std::optional<EmptiedMarks> marks;
  try {
    back = NewestFirst(plan);
    marks.emplace(plan.emptied);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  int32_t code = RevertPass(back, runner, *marks, &report->taken_back);
  if (code == kOk) code = ApplyPass(plan, runner, *marks, report);
  Trace(kName, kLogRecoveredDataRedoingLog,
        static_cast<long long>(report->taken_back), static_cast<long long>(report->applied),
        static_cast<long long>(report->emptied),
        static_cast<long long>(report->committed), static_cast<long long>(report->rolled_back),
        static_cast<long long>(report->open));
  return code;
}

}  // namespace trelun
