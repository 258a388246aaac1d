/*
 * Runs the autoincrement rebuild, the NULL/zero fill, the index-key refresh and the index metadata
 * recycler against in-memory fakes. FakeTable hands its rows to the scan one at a time and keeps
 * the counter, so a test reads the outcome from the rows, the recorded raises and the shared
 * ServerProgress. FakeIndexes supplies largest keys to the refresh, which raises the counter
 * through the same FakeTable. FakeRecycler replays scripted answers and counts steps, transactions
 * and file releases. The fakes hold state from call to call, so each case builds fresh ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/language.h"
#include "server/system/sessions/auto_increment_rebuild.h"
#include "server/system/tests/support/session_fixtures.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using Kind = CounterValue::Kind;

CounterValue Null() { return {}; }
CounterValue Int(int64_t v) { return {Kind::kInteger, v, 0}; }
CounterValue Real(double v) { return {Kind::kReal, 0, v}; }

// Rows in blocks of two; the counter starts at `counter`.
struct FakeTable : IAutoIncrementTable {
  std::vector<CounterValue> rows;
  int64_t counter = 1;
  // Holds each RaiseCounter argument in call order, including one too small to move the counter.
  std::vector<int64_t> raised;
  int32_t fail_at = -1;
  // Index of the current row. It starts before the first row because NextRow advances before it
  // looks, and it is not rewound, so one FakeTable serves one scan.
  int32_t at = -1;
  ServerProgress* progress = nullptr;
  std::string title_seen;

  const char* Name() override { return "orders"; }
  // Rounds up so that a half-filled last block counts: 5 rows give (5 + 1) / 2 = 3 blocks, and no
  // rows give 0.
  uint32_t BlockCount() override { return static_cast<uint32_t>((rows.size() + 1) / 2); }
  int32_t NextRow(bool* end, bool* new_block) override {
    ++at;
    // The failing call returns before it writes `end` or `new_block`, so a caller has to check the
    // result code first.
    if (at == fail_at) return kOutOfMemory;
    *end = at >= static_cast<int32_t>(rows.size());
    *new_block = !*end && at % 2 == 0;
    // Sampled inside the scan, since this is where the title can be seen while the operation is
    // still running.
    if (progress != nullptr) title_seen = progress->Read().title;
    return kOk;
  }
  int32_t ColumnValue(CounterValue* value) override {
    *value = rows[at];
    return kOk;
  }
  int32_t WriteColumnValue(int64_t value) override {
    // Overwrites the row in place, so a test finds the filled values in `rows` after the call.
    rows[at] = Int(value);
    return kOk;
  }
  int32_t TakeNextValue(int64_t* value) override {
    *value = counter++;
    return kOk;
  }
  void RaiseCounter(int64_t value) override {
    raised.push_back(value);
    // The counter moves up only. From 1, a raise to 17 makes the next value 18, and a later raise
    // to 5 would leave it at 18.
    if (value >= counter) counter = value + 1;
  }
};

// Values (rows or index keys) and the counter raises they give.
struct CounterCase {
  const char* name;
  std::vector<CounterValue> values;
  // An empty list means that the counter must not be touched.
  std::vector<int64_t> raised;
};

class AutoIncrementTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;
  ServerProgress progress;
};

TEST_F(AutoIncrementTest, SetFromDataRaisesPastTheLargest) {
  // The integers 3, NULL, 17 and 5 must give the single raise 17, so raising at every row would
  // fail the comparison. The real 41.5 has to arrive as 42, since cutting it to 41 would leave the
  // counter below the stored value.
  const std::vector<CounterCase> cases = {
      {"only NULLs keep the counter", {Null(), Null(), Null()}, {}},
      {"largest integer", {Int(3), Null(), Int(17), Int(5)}, {17}},
      {"reals round", {Real(2.0), Real(41.5)}, {42}},
      {"empty table", {}, {}},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTable table;
    table.rows = c.values;
    table.progress = &progress;
    // A nonzero time, so that the zero expected in reported_at cannot be a plain clock reading.
    clock.file_time = 555;
    ASSERT_EQ(SetAutoIncrementFromData(table, progress, clock), kOk);
    EXPECT_EQ(table.raised, c.raised);
    ProgressReading after = progress.Read();
    EXPECT_EQ(after.reported_at, 0u);  // the operation is over
    // Progress is measured in blocks, not rows: three rows end with total and position both at 2,
    // the empty table with both at 0.
    EXPECT_EQ(after.total, table.BlockCount());
    EXPECT_EQ(after.position, table.BlockCount());
    if (!c.values.empty()) {
      EXPECT_EQ(table.title_seen, "orders set autoincrement ...");
    }
  }
}

TEST_F(AutoIncrementTest, InsertFillsOnlyNullAndZero) {
  FakeTable table;
  table.rows = {Int(7), Null(), Int(0), Int(9), Null()};
  // With the counter at 20, the second, third and fifth rows take 20, 21 and 22 in scan order. The
  // rows holding 7 and 9 use up no value.
  table.counter = 20;
  ASSERT_EQ(InsertAutoIncrementField(table, progress, clock), kOk);
  std::vector<int64_t> values;
  for (const CounterValue& v : table.rows) values.push_back(v.integer);
  EXPECT_EQ(values, (std::vector<int64_t>{7, 20, 21, 9, 22}));
}

TEST_F(AutoIncrementTest, ScanErrorsEndTheRebuild) {
  FakeTable table;
  table.rows = {Int(1), Int(2), Int(3)};
  // Rows 1 and 2 are read, then the third NextRow fails. The rebuild must return that code
  // unchanged, must not raise the counter from the partial maximum of 2, and must still close its
  // progress report.
  table.fail_at = 2;
  EXPECT_EQ(SetAutoIncrementFromData(table, progress, clock), kOutOfMemory);
  EXPECT_TRUE(table.raised.empty());
  EXPECT_EQ(progress.Read().reported_at, 0u);
}

struct FakeIndexes : IAutoIncrementIndexes {
  std::vector<CounterValue> keys;  // NULL: the index has no key
  int32_t Count() override { return static_cast<int32_t>(keys.size()); }
  bool LargestKey(int32_t index, CounterValue* key) override {
    // An index without a key answers false and leaves `key` as it was.
    if (keys[index].kind == Kind::kNull) return false;
    *key = keys[index];
    return true;
  }
};

TEST_F(AutoIncrementTest, RefreshUsesTheFirstUsefulIndex) {
  // In the second case 0 is passed over, NULL has no key, and 12 ends the search, so 99 is not
  // used although it is larger. A decimal key carries its value in the integer member, hence 8.
  const std::vector<CounterCase> cases = {
      {"a real key", {Real(41.5)}, {42}},
      {"a zero key passes to the next index", {Int(0), Null(), Int(12), Int(99)}, {12}},
      {"a decimal key", {CounterValue{Kind::kDecimal, 8, 0}}, {8}},
      {"no key at all", {Null(), Int(0)}, {}},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTable table;
    FakeIndexes indexes;
    indexes.keys = c.values;
    // The return value has to say whether the counter was raised, so it must be false when no
    // index gave a useful key.
    EXPECT_EQ(RefreshTableAutoIncrement(table, indexes), !c.raised.empty());
    EXPECT_EQ(table.raised, c.raised);
  }
}

struct FakeRecycler : IMetaBlockRecycler {
  bool ready = true;
  bool has_blocks = true;
  std::vector<int32_t> answers;  // one per recycle step; the last repeats
  int32_t steps = 0;
  // Comes back to zero only if each StartTransaction is matched by an EndTransaction.
  int32_t transactions_open = 0;
  int32_t transactions = 0;
  int32_t releases = 0;

  bool Ready() override { return ready; }
  bool Stopping() override { return false; }
  bool HasMetaBlocksToRecycle() override { return has_blocks; }
  int32_t StartTransaction() override {
    ++transactions_open;
    ++transactions;
    return kOk;
  }
  void EndTransaction() override { --transactions_open; }
  int32_t RecycleMetaBlocks() override {
    // Clamping the index makes the last answer repeat: {-3} stays busy for as long as it is asked.
    // `answers` must not be empty, because size() - 1 would then wrap around.
    int32_t answer = answers[std::min<size_t>(steps, answers.size() - 1)];
    ++steps;
    return answer;
  }
  void ReleaseModifiedFiles() override { ++releases; }
  const char* ObjectName() override { return "idx_orders"; }
};

TEST_F(AutoIncrementTest, RecycleRetriesBusyAnswers) {
  SetLanguageFlag(0);
  testing::SessionTableFixture fixture;
  // Retries must not cost real time, so sleeping does nothing.
  fixture.services.sleep = [](uint32_t) {};
  IndexLockState state;
  IndexLockView index{&state, 4300, "orders", "idx_orders"};
  struct Case {
    const char* name;
    std::vector<int32_t> answers;
    bool unlimited;
    // For the unlimited case this counts the busy answers only; the final successful step is added
    // in the check.
    int32_t steps;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"done at once", {0}, false, 1, false},
      {"busy, then done", {-3, -3, 0}, false, 3, false},
      {"busy beyond ten stops", {-3}, false, 11, false},
      {"unlimited goes on", std::vector<int32_t>(15, -3), true, 15, false},
      {"a failure is logged", {-3, 7}, false, 2, true},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    // The closing 0 ends the unlimited loop after 15 busy answers, making 16 steps. Without it the
    // last -3 would repeat and the loop would not finish. `c` is a copy, so the table of cases
    // stays unchanged.
    if (c.unlimited) c.answers.push_back(0);
    testing::TraceCapture capture;
    FakeRecycler recycler;
    recycler.answers = c.answers;
    // The result is kOk even where a step answers 7; that failure shows only in the trace.
    EXPECT_EQ(RecycleMetaBlock(recycler, index, &fixture.queues, c.unlimited, fixture.services), kOk);
    EXPECT_EQ(recycler.steps, c.unlimited ? c.steps + 1 : c.steps);
    // Files are released after every step, the busy and failing ones included.
    EXPECT_EQ(recycler.releases, recycler.steps);
    EXPECT_EQ(recycler.transactions_open, 0);
    EXPECT_EQ(capture.Has(100220001, "Failed to reclaim index metadata (7), object name: idx_orders"), c.logged);
  }

  FakeRecycler recycler;
  recycler.answers = {0};
  // Each of the three calls below meets one obstacle: a held mutex, a recycler that is not ready,
  // or nothing to recycle. The earlier obstacle is lifted before the next is set, so each is
  // tested by itself, and not even a transaction may be opened.
  state.state = kIndexLockMutex;
  (void)RecycleMetaBlock(recycler, index, &fixture.queues, false, fixture.services);
  state.state = kIndexLockFree;
  recycler.ready = false;
  (void)RecycleMetaBlock(recycler, index, &fixture.queues, false, fixture.services);
  recycler.ready = true;
  recycler.has_blocks = false;
  (void)RecycleMetaBlock(recycler, index, &fixture.queues, false, fixture.services);
  EXPECT_EQ(recycler.steps, 0);
  EXPECT_EQ(recycler.transactions, 0);
}

}  // namespace
}  // namespace trelun
