#include "server/host/redo_recovery.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "platform/service/service_dispatcher.h"
#include "server/storage/transaction/redo_recovery_plan.h"

namespace trelun {
namespace {

constexpr const char* kName = "RecoverByRedo";

void LogPoints(const RedoPoints& p) {
  Trace(kName, 0, kRecoveryPointsLogged,
        LocalText("缓存表时间戳：%lld，缓存索引时间戳：%lld，内存时间戳：%lld，重做日志时间戳：%lld",
                  "Cache table timestamp: %lld, cache index timestamp: %lld, memory timestamp: %lld, redo log "
                  "timestamp: %lld"),
        static_cast<long long>(p.cache_table), static_cast<long long>(p.cache_index),
        static_cast<long long>(p.memory), static_cast<long long>(p.redo));
}

int32_t ReadFailed(int32_t code) {
  Trace(kName, 0, kRecoveryReadFailed,
        LocalText("读取重做日志失败(%d)，无法恢复数据，服务器不启动！",
                  "The redo log could not be read (%d); the data cannot be recovered and the server does not start!"),
        code);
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
  Trace(kName, 0, kRecoveryStatementFailed,
        LocalText("重做日志恢复数据失败(语句时间戳：%lld，序号：%u，方式：%u，错误码：%d)，服务器不启动！",
                  "Failed to recover data by redoing the log (statement stamp: %lld, number: %u, kind: %u, error "
                  "code: %d); the server does not start!"),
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

// One pass's steps, told to the progress sink as they are done.
class PassSteps {
 public:
  PassSteps(const RedoRecoveryProgress& sink, formats::RecoveryPhase phase, uint64_t total)
      : sink_(sink), phase_(phase), total_(total) {
    if (sink_) sink_(phase_, 0, total_);
  }
  void Step() {
    ++done_;
    if (sink_) sink_(phase_, done_, total_);
  }

 private:
  const RedoRecoveryProgress& sink_;
  formats::RecoveryPhase phase_;
  uint64_t total_;
  uint64_t done_ = 0;
};

int32_t RunItem(const RedoPlanItem& item, RedoApplyKind kind, RedoPlanRunner& runner, EmptiedMarks& marks,
                int64_t* done, PassSteps& steps) {
  const int32_t code = runner.Run(item.bytes(), kind, marks.After(item.entry->sequence));
  if (code != kOk) return StatementFailed(item, kind, code);
  ++*done;
  steps.Step();
  platform::ReportServiceStartProgress();  // a long replay keeps the starter waiting
  return kOk;
}

int32_t EmptyAtMark(const RedoTableEmptied& mark, RedoPlanRunner& runner, int64_t* done) {
  const int32_t code = runner.EmptyTable(mark.object_id);
  if (code == kTableNotFound) {
    // Dropped since the mark: nothing of it is left to serve.
    Trace(kName, 0, kRecoveryEmptiedTableGone,
          LocalText("重做日志中清空的表已不存在(对象号：%d)，无需再清空",
                    "The table a TRUNCATE emptied no longer exists (object id: %d); nothing to empty again"),
          mark.object_id);
    return kOk;
  }
  if (code != kOk) {
    Trace(kName, 0, kRecoveryEmptyFailed,
          LocalText("重做日志恢复数据时无法清空表(对象号：%d，错误码：%d)，服务器不启动！",
                    "Recovery could not empty the table a TRUNCATE emptied (object id: %d, error code: %d); the "
                    "server does not start!"),
          mark.object_id, code);
    return kRedoRecoveryFailed;
  }
  ++*done;
  return kOk;
}

int32_t RevertPass(const std::vector<RedoPlanItem>& items, RedoPlanRunner& runner, EmptiedMarks& marks,
                   int64_t* done, const RedoRecoveryProgress& progress) {
  PassSteps steps(progress, formats::RecoveryPhase::kTakingBack, items.size());
  for (const RedoPlanItem& item : items) {
    if (const int32_t code = RunItem(item, RedoApplyKind::kRollback, runner, marks, done, steps); code != kOk) {
      return code;
    }
  }
  return kOk;
}

// The committed statements oldest first, each table mark in its place
// among them.
int32_t ApplyPass(const RedoRecoveryPlan& plan, RedoPlanRunner& runner, EmptiedMarks& marks,
                  RedoRecoveryReport* report, const RedoRecoveryProgress& progress) {
  PassSteps steps(progress, formats::RecoveryPhase::kApplying, plan.apply.size() + plan.emptied.size());
  auto mark = plan.emptied.begin();
  for (const RedoPlanItem& item : plan.apply) {
    for (; mark != plan.emptied.end() && mark->sequence < item.entry->sequence; ++mark) {
      if (const int32_t code = EmptyAtMark(*mark, runner, &report->emptied); code != kOk) return code;
      steps.Step();
    }
    if (const int32_t code = RunItem(item, RedoApplyKind::kApply, runner, marks, &report->applied, steps);
        code != kOk) {
      return code;
    }
  }
  for (; mark != plan.emptied.end(); ++mark) {
    if (const int32_t code = EmptyAtMark(*mark, runner, &report->emptied); code != kOk) return code;
    steps.Step();
  }
  return kOk;
}

}  // namespace

bool PointsLag(const RedoPoints& points) {
  return points.redo != 0 && std::min({points.memory, points.cache_table, points.cache_index}) < points.redo;
}

int32_t RecoverByRedo(const RedoPoints& points, const RedoReadSetup& setup, RedoGroupSource& source,
                      RedoPlanRunner& runner, RedoRecoveryReport* report, const RedoRecoveryProgress& progress) {
  *report = RedoRecoveryReport{};
  LogPoints(points);
  if (points.redo == 0) return kOk;  // nothing was ever logged
  const int64_t lowest = std::min({points.memory, points.cache_table, points.cache_index});
  if (!PointsLag(points)) {
    TraceText(kName, 0, kRecoveryNothingToDo,
              LocalText("数据已与重做日志一致，无需恢复", "The data agrees with the redo log; nothing to recover"));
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
  if (progress) progress(formats::RecoveryPhase::kReading, 0, 0);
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
    Trace(kName, 0, kRecoveryNotAvailable,
          LocalText("重做日志中有%lld条语句在已保存的数据之后，但表的行无法重做，服务器不启动！",
                    "The redo log holds %lld statements beyond the saved data, but rows of tables cannot be "
                    "replayed; the server does not start!"),
          static_cast<long long>(plan.apply.size() + plan.revert.size()));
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
  int32_t code = RevertPass(back, runner, *marks, &report->taken_back, progress);
  if (code == kOk) code = ApplyPass(plan, runner, *marks, report, progress);
  Trace(kName, 0, kRecoveryDone,
        LocalText("重做日志恢复数据：回滚%lld条语句，重做%lld条语句，清空%lld个表（事务：已提交%lld，已回滚%lld，未结束%lld）",
                  "Recovered data by redoing the log: %lld statements taken back, %lld applied again, %lld tables "
                  "emptied again (transactions: %lld committed, %lld rolled back, %lld open)"),
        static_cast<long long>(report->taken_back), static_cast<long long>(report->applied),
        static_cast<long long>(report->emptied),
        static_cast<long long>(report->committed), static_cast<long long>(report->rolled_back),
        static_cast<long long>(report->open));
  return code;
}

}  // namespace trelun
