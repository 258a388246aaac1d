// Recovery at start-up from the redo log: when it reads the log, what it
// takes back and applies again, and that a statement it cannot run or a
// log it cannot read stops the start.
#include "server/host/start/redo_recovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/redo_record.h"
#include "server/storage/tests/support/redo_group_images.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using formats::RedoGroupState;
using testing::MemoryRedoSource;
using testing::RedoGroupImage;

// Records each statement run as "<kind>:<stamp>.<number>" and each table
// emptied as "empty <id>"; the run given by `fail_at` (1-based) fails. The
// tables each run passes over: "<kind>:<stamp>.<number> <id> <id>...".
class RecordingRunner final : public RedoPlanRunner {
 public:
  std::vector<std::string> runs;
  std::vector<std::string> passed_over;
  size_t fail_at = 0;
  bool ready = true;
  int32_t gone = -1;  // the table that was dropped since
  bool Ready() const override { return ready; }
  int32_t Run(std::span<const uint8_t> entry, RedoApplyKind kind, std::span<const int32_t> emptied_later) override {
    formats::RedoRecordHead head{};
    EXPECT_GE(entry.size(), sizeof head);
    std::memcpy(&head, entry.data(), sizeof head);
    EXPECT_EQ(head.length, entry.size()) << "the whole entry is handed over";
    runs.push_back(std::to_string(static_cast<int>(kind)) + ":" + std::to_string(head.stamp) + "." +
                   std::to_string(head.value12));
    if (!emptied_later.empty()) {
      std::string line = runs.back();
      for (const int32_t id : emptied_later) line += " " + std::to_string(id);
      passed_over.push_back(line);
    }
    return runs.size() == fail_at ? kDuplicateEntry : kOk;
  }
  int32_t EmptyTable(int32_t object_id) override {
    runs.push_back("empty " + std::to_string(object_id));
    if (object_id == gone) return kTableNotFound;
    return runs.size() == fail_at ? kLockWaitTimeout : kOk;
  }
};

using Runs = std::vector<std::string>;

// One open group: transaction 50 began before the points and committed
// after them; 100 committed; 200 was open at the crash; 300 rolled back;
// 400's commit wait failed (its rollback follows the commit).
// `fill` is the group's fill number: the log's first fill by default.
MemoryRedoSource CrashedLog(int64_t group_start = 40, int32_t fill = formats::kFirstRedoFill) {
  MemoryRedoSource source;
  source.groups.assign(3, RedoGroupImage::Make(RedoGroupState::kUnused, 0));
  RedoGroupImage& g = source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, group_start);
  formats::RedoLogHeader header = g.header();
  header.sequence = fill;
  g.set_header(header);
  g.Data(50, 1);
  g.Data(100, 1).Control(kRedoKindCommit, 100);
  g.Data(50, 2).Control(kRedoKindCommit, 50);
  g.Data(200, 1);
  g.Data(300, 1).Control(kRedoKindRollback, 300);
  g.Data(400, 1).Control(kRedoKindCommit, 400).Control(kRedoKindRollback, 400, 0, 1);
  g.PadTo(4096);
  return source;
}

bool Logged(testing::TraceCapture& trace, int32_t code) {
  for (const auto& line : trace.Lines()) {
    if (line.code == code) return true;
  }
  return false;
}

TEST(RecoverByRedo, StartsThatFindNothingToDoChangeNothing) {
  struct Case {
    const char* name;
    RedoPoints points;
    bool nothing_line;
  };
  const Case cases[] = {
      {"nothing logged yet", {90, 90, 90, 0}, false},
      {"points at the newest stamp", {400, 400, 400, 400}, true},
      {"points past it", {500, 450, 401, 400}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRedoSource source = CrashedLog();
    RecordingRunner runner;
    testing::TraceCapture trace;
    RedoRecoveryReport report;
    EXPECT_EQ(RecoverByRedo(c.points, testing::ThreeGroupSetup(4096), source, runner, &report), kOk);
    EXPECT_FALSE(report.ran);
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_EQ(source.opens, 0) << "the log is not read";
    EXPECT_TRUE(Logged(trace, kRecoveryPointsLogged));
    EXPECT_EQ(Logged(trace, kRecoveryNothingToDo), c.nothing_line);
    EXPECT_FALSE(Logged(trace, kRecoveryDone));
  }
}

TEST(RecoverByRedo, EverythingIsTakenBackNewestFirstAndCommittedWorkAppliedOldestFirst) {
  // Any point below the newest stamp reads the whole online log: the
  // statement 50.1 lies before the points, its commit after them. A point
  // just below the oldest group's start (40) is still covered by the log;
  // points never recorded (0) leave the online log as the only guide; a
  // log whose oldest group is its first fill holds everything ever logged,
  // however far before its first entry the points lie (a save before the
  // first change after the files were made).
  struct Case {
    RedoPoints points;
    int64_t group_start;
    int32_t fill;
  };
  for (const Case& c : {Case{{150, 150, 120, 400}, 40, 7}, Case{{39, 60, 39, 400}, 40, 7},
                        Case{{0, 0, 0, 400}, 40, 7}, Case{{10, 10, 120, 400}, 40, formats::kFirstRedoFill}}) {
    const RedoPoints points = c.points;
    MemoryRedoSource source = CrashedLog(c.group_start, c.fill);
    RecordingRunner runner;
    testing::TraceCapture trace;
    RedoRecoveryReport report;
    ASSERT_EQ(RecoverByRedo(points, testing::ThreeGroupSetup(4096), source, runner, &report), kOk);
    EXPECT_EQ(runner.runs, (Runs{"1:400.1", "1:300.1", "1:200.1", "1:50.2", "1:100.1", "1:50.1",  // back
                                 "4:50.1", "4:100.1", "4:50.2"}));                                 // again
    EXPECT_TRUE(report.ran);
    EXPECT_EQ(report.taken_back, 6);
    EXPECT_EQ(report.applied, 3);
    EXPECT_EQ(report.committed, 2);
    EXPECT_EQ(report.rolled_back, 2);
    EXPECT_EQ(report.open, 1);
    EXPECT_TRUE(Logged(trace, kRecoveryDone));
  }
}

// Rows of one value each, changed by statements known by stamp and
// number: taking one back puts its old value back, applying it its new.
class RowModelRunner final : public RedoPlanRunner {
 public:
  struct Change {
    int64_t stamp;
    uint16_t number;
    char row;
    int before;
    int after;
  };
  std::vector<Change> changes;
  std::map<char, int> rows;
  int32_t Run(std::span<const uint8_t> entry, RedoApplyKind kind, std::span<const int32_t>) override {
    formats::RedoRecordHead head{};
    std::memcpy(&head, entry.data(), sizeof head);
    for (const Change& c : changes) {
      if (c.stamp != head.stamp || c.number != head.value12) continue;
      rows[c.row] = kind == RedoApplyKind::kRollback ? c.before : c.after;
      return kOk;
    }
    ADD_FAILURE() << "no such statement " << head.stamp << "." << head.value12;
    return kOk;
  }
  int32_t EmptyTable(int32_t) override { return kOk; }
};

TEST(RecoverByRedo, ATransactionThatRolledBackBeforeThePointsKeepsItsRowsAsTheSaveHoldsThem) {
  // Transaction 60 changed row x from 1 to 2 (statement 2, in a group
  // reused since), then to 3 (statement 5, taken back by a rollback to
  // savepoint 5), and y from 10 to 11 (statement 6); its commit wait failed
  // and it rolled back in full, before the points passed it. 70 committed
  // z 20 -> 21 before the points; 200 committed y 10 -> 12 after them; 300
  // was open at the crash (z 21 -> 22), and a save cut short wrote both.
  MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  RedoGroupImage& older = source.groups[2] = RedoGroupImage::Make(RedoGroupState::kArchived, 60);
  formats::RedoLogHeader header = older.header();
  header.sequence = formats::kFirstRedoFill + 1;
  older.set_header(header);
  older.Data(60, 5).Control(kRedoKindRollback, 60, 5).Data(60, 6);
  older.Data(70, 1).Control(kRedoKindCommit, 70);
  older.Control(kRedoKindCommit, 60).Control(kRedoKindRollback, 60);
  older.Seal(70);
  RedoGroupImage& open = source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 200);
  open.Data(200, 1).Control(kRedoKindCommit, 200).Data(300, 1);
  open.PadTo(4096);
  RowModelRunner runner;
  runner.changes = {{60, 5, 'x', 2, 3}, {60, 6, 'y', 10, 11}, {70, 1, 'z', 20, 21}, {200, 1, 'y', 10, 12},
                    {300, 1, 'z', 21, 22}};
  runner.rows = {{'x', 1}, {'y', 12}, {'z', 22}};  // as the save left them
  RedoRecoveryReport report;
  ASSERT_EQ(RecoverByRedo({150, 150, 150, 300}, testing::ThreeGroupSetup(4096), source, runner, &report), kOk);
  EXPECT_EQ(runner.rows, (std::map<char, int>{{'x', 1}, {'y', 12}, {'z', 21}}))
      << "nothing of 60 or 300 is left, and all of 70 and 200";
  EXPECT_EQ(report.taken_back, 3);  // 300.1, 200.1, 70.1
  EXPECT_EQ(report.applied, 2);
  EXPECT_EQ(report.rolled_back, 1);
  EXPECT_EQ(report.open, 1);
}

TEST(RecoverByRedo, ATableTruncateEmptiedIsEmptiedAgainAtItsPlaceAmongTheStatements) {
  // Table 7 emptied after 100's work, table 0x10009 (both halves of the id
  // used) after 200's; table 11 at the very end, after the open 400.
  MemoryRedoSource source;
  source.groups.assign(3, RedoGroupImage::Make(RedoGroupState::kUnused, 0));
  RedoGroupImage& g = source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 40);
  g.Data(100, 1).Control(kRedoKindCommit, 100).Emptied(7, 150);
  g.Data(200, 1).Control(kRedoKindCommit, 200).Emptied(0x10009, 250);
  g.Data(300, 1).Control(kRedoKindCommit, 300).Data(400, 1).Emptied(11, 450);
  g.PadTo(4096);
  RecordingRunner runner;
  RedoRecoveryReport report;
  ASSERT_EQ(RecoverByRedo({120, 120, 120, 450}, testing::ThreeGroupSetup(4096), source, runner, &report), kOk);
  EXPECT_EQ(runner.runs, (Runs{"1:400.1", "1:300.1", "1:200.1", "1:100.1",                       // back
                               "4:100.1", "empty 7", "4:200.1", "empty 65545", "4:300.1", "empty 11"}));  // again
  EXPECT_EQ(report.emptied, 3);
  EXPECT_EQ(report.applied, 3);
  // A statement leaves alone, both ways, each table a later mark empties:
  // the rows it changed went with that TRUNCATE, and may be gone from the
  // disk with work the log no longer holds.
  EXPECT_EQ(runner.passed_over, (Runs{"1:400.1 11", "1:300.1 11", "1:200.1 65545 11", "1:100.1 7 65545 11",
                                      "4:100.1 7 65545 11", "4:200.1 65545 11", "4:300.1 11"}));
  // A table dropped since has nothing to empty: the start goes on, and the
  // count says what was emptied.
  {
    RecordingRunner dropped;
    dropped.gone = 0x10009;
    testing::TraceCapture trace;
    ASSERT_EQ(RecoverByRedo({120, 120, 120, 450}, testing::ThreeGroupSetup(4096), source, dropped, &report), kOk);
    EXPECT_EQ(dropped.runs, runner.runs);
    EXPECT_EQ(report.emptied, 2);
    EXPECT_TRUE(Logged(trace, kRecoveryEmptiedTableGone));
  }
  // A table that cannot be emptied stops the start: its old rows would be
  // served.
  for (size_t fail_at : {6u, 10u}) {
    SCOPED_TRACE(fail_at);
    RecordingRunner failing;
    failing.fail_at = fail_at;
    testing::TraceCapture trace;
    EXPECT_EQ(RecoverByRedo({120, 120, 120, 450}, testing::ThreeGroupSetup(4096), source, failing, &report),
              kRedoRecoveryFailed);
    EXPECT_EQ(failing.runs.size(), fail_at);
    EXPECT_TRUE(Logged(trace, kRecoveryEmptyFailed));
  }
  // A log holding only a mark still empties the table, and a runner that
  // cannot replay refuses it.
  MemoryRedoSource mark_only;
  mark_only.groups.assign(3, RedoGroupImage::Make(RedoGroupState::kUnused, 0));
  mark_only.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 40);
  mark_only.groups[0].Emptied(5, 300).PadTo(4096);
  RecordingRunner alone;
  ASSERT_EQ(RecoverByRedo({150, 150, 150, 300}, testing::ThreeGroupSetup(4096), mark_only, alone, &report), kOk);
  EXPECT_EQ(alone.runs, Runs{"empty 5"});
  alone.ready = false;
  alone.runs.clear();
  EXPECT_EQ(RecoverByRedo({150, 150, 150, 300}, testing::ThreeGroupSetup(4096), mark_only, alone, &report),
            kRedoRecoveryFailed);
  EXPECT_TRUE(alone.runs.empty());
}

TEST(RecoverByRedo, TablesThatCannotReplayStopTheStartAndSaySo) {
  MemoryRedoSource source = CrashedLog();
  RecordingRunner runner;
  runner.ready = false;
  testing::TraceCapture trace;
  RedoRecoveryReport report;
  EXPECT_EQ(RecoverByRedo({150, 150, 150, 400}, testing::ThreeGroupSetup(4096), source, runner, &report),
            kRedoRecoveryFailed);
  EXPECT_TRUE(runner.runs.empty()) << "nothing is taken back that cannot be applied again";
  EXPECT_TRUE(Logged(trace, kRecoveryNotAvailable));
  // A log without statements needs no replay.
  MemoryRedoSource controls;
  controls.groups.assign(3, RedoGroupImage::Make(RedoGroupState::kUnused, 0));
  controls.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 40);
  controls.groups[0].Control(kRedoKindRollback, 300).PadTo(4096);
  ASSERT_EQ(RecoverByRedo({150, 150, 150, 400}, testing::ThreeGroupSetup(4096), controls, runner, &report), kOk);
  EXPECT_TRUE(report.ran);
}

TEST(RecoverByRedo, AStatementThatFailsStopsTheRecoveryAndTheStart) {
  struct Case {
    const char* name;
    size_t fail_at;
    size_t runs;  // statements run, the failing one included
  };
  for (const Case& c : {Case{"taking back", 2, 2}, Case{"applying again", 8, 8}}) {
    SCOPED_TRACE(c.name);
    MemoryRedoSource source = CrashedLog();
    RecordingRunner runner;
    runner.fail_at = c.fail_at;
    testing::TraceCapture trace;
    RedoRecoveryReport report;
    EXPECT_EQ(RecoverByRedo({150, 150, 150, 400}, testing::ThreeGroupSetup(4096), source, runner, &report),
              kRedoRecoveryFailed);
    EXPECT_EQ(runner.runs.size(), c.runs) << "nothing runs after the failure";
    EXPECT_TRUE(Logged(trace, kRecoveryStatementFailed));
    EXPECT_TRUE(Logged(trace, kRecoveryDone)) << "the counts are still written";
  }
}

TEST(RecoverByRedo, ALogThatCannotBeReadOrDoesNotReachThePointsStopsTheStart) {
  struct Case {
    const char* name;
    int64_t group_start;
    int32_t missing_group;
    int32_t logged;
  };
  const Case cases[] = {
      {"oldest group, a later fill, begins after the points", 102, -1, kRedoStampTooOld},
      {"the open group cannot be opened", 40, 0, kRecoveryReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRedoSource source = CrashedLog(c.group_start, formats::kFirstRedoFill + 4);
    source.missing = c.missing_group;
    RecordingRunner runner;
    testing::TraceCapture trace;
    RedoRecoveryReport report;
    EXPECT_EQ(RecoverByRedo({100, 100, 100, 400}, testing::ThreeGroupSetup(4096), source, runner, &report),
              kRedoRecoveryFailed);
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_TRUE(Logged(trace, c.logged));
  }
}

}  // namespace
}  // namespace trelun
