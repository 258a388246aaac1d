/*
 * Tests the list of slow statements: which runs are recorded, when two runs share an entry, and
 * which entry gives way when a table or the whole list is full. Statement builds a timing with a
 * fixed begin time, Record passes it in with a threshold in microseconds, and Copy returns the
 * entries for checking. Entries normally stand with the longest run first, so the tests can refer
 * to them by position. FillPhaseTimes is tested apart from the list.
 */
#include "server/system/statement_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelun {
namespace {

constexpr uint8_t kSelect = 1;
constexpr uint8_t kUpdate = 3;

StatementTiming Statement(uint32_t object, uint32_t hash, std::string_view text, uint32_t run_us,
                          uint8_t statement_class = kUpdate) {
  StatementTiming t;
  t.object_id = object;
  t.hash = hash;
  t.text = text;
  t.run_time_us = run_us;
  t.statement_class = statement_class;
  t.begin_file_time = 133000000000000000;
  return t;
}

class StatementStatisticsTest : public ::testing::Test {
 protected:
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const StatementStatistics& e : list_.Copy()) out.push_back(e.text);
    return out;
  }
  // Declared before the list, which is constructed with it.
  LockPair lock_;
  StatementStatisticsList list_{lock_};
};

TEST_F(StatementStatisticsTest, AThresholdOfZeroRecordsEveryClassButOne) {
  for (uint8_t statement_class = 0; statement_class <= 34; ++statement_class) {
    const std::string text = "statement of class " + std::to_string(statement_class);
    // The class also serves as object id and hash, so each statement is alone on its table and no
    // entry is displaced. Of the 35 classes only 5 is left out.
    list_.Record(Statement(statement_class, statement_class, text, 0, statement_class), 0);
  }
  const std::vector<std::string> texts = Texts();
  EXPECT_EQ(texts.size(), 34u);
  for (const std::string& text : texts) EXPECT_NE(text, "statement of class 5");
  EXPECT_EQ(list_.recorded(), 34u);
}

TEST_F(StatementStatisticsTest, TheThresholdIsReachedNotPassed) {
  list_.Record(Statement(1, 1, "a", 999), 1000);
  EXPECT_TRUE(list_.Copy().empty());
  list_.Record(Statement(1, 1, "a", 1000), 1000);
  EXPECT_EQ(list_.Copy().size(), 1u);
}

TEST_F(StatementStatisticsTest, OneTextRunTwiceOnATableIsOneEntry) {
  list_.Record(Statement(7, 42, "UPDATE t SET a = 1", 300), 0);
  list_.Record(Statement(7, 42, "UPDATE t SET a = 1", 500), 0);
  // Same hash, other text; same text, other table: entries of their own.
  list_.Record(Statement(7, 42, "UPDATE t SET a = 2", 100), 0);
  // An entry is matched by table, hash and text together; a difference in one of them is enough to
  // make a new entry.
  list_.Record(Statement(8, 42, "UPDATE t SET a = 1", 100), 0);
  const std::vector<StatementStatistics> entries = list_.Copy();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].run_count, 2);
  // The total is 300 + 500 and the longest run is 500, which also puts this entry ahead of the two
  // with 100.
  EXPECT_EQ(entries[0].run_time, 800u);
  EXPECT_EQ(entries[0].longest_run, 500u);
  EXPECT_EQ(entries[0].object_id, 7u);
  EXPECT_EQ(entries[1].run_count, 1);
  EXPECT_EQ(entries[2].run_count, 1);
}

TEST_F(StatementStatisticsTest, ASixthSlowTextReplacesAnEntryBelowHalfItsTimeOrIsDropped) {
  struct Case {
    uint32_t sixth_us;
    std::vector<std::string> kept;
  };
  // Five entries on table 3 whose longest runs are 100 .. 500 µs.
  const Case cases[] = {
      // Nothing below 100: dropped.
      {200, {"e500", "e400", "e300", "e200", "e100"}},
      // 200 is not below half of 400; 100 is: the last such entry goes.
      {400, {"e500", "e400", "e300", "e200", "sixth"}},
      // Every entry below 550: the last of them in list order goes, and
      // the new one keeps its place.
      {1100, {"e500", "e400", "e300", "e200", "sixth"}},
  };
  for (const Case& c : cases) {
    list_.Clear();
    // Recorded from shortest to longest but listed the other way round, so the last entry in list
    // order is e100.
    for (uint32_t us : {100u, 200u, 300u, 400u, 500u}) {
      const std::string text = "e" + std::to_string(us);
      list_.Record(Statement(3, us, text, us), 0);
    }
    // The limit of five applies to a single table, so this entry must neither take a place nor be
    // the one replaced.
    list_.Record(Statement(4, 1, "other table", 1), 0);  // not counted against table 3
    list_.Record(Statement(3, 99, "sixth", c.sixth_us), 0);
    std::vector<std::string> texts = Texts();
    std::erase(texts, "other table");
    EXPECT_EQ(texts, c.kept) << c.sixth_us;
  }
}

TEST_F(StatementStatisticsTest, AStatementWithoutATableIsKeptUnderObjectZero) {
  list_.Record(Statement(0, 5, "SELECT 1", 10, kSelect), 0);
  const std::vector<StatementStatistics> entries = list_.Copy();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].object_id, 0u);
  // The time of the first run comes from the begin time that Statement sets.
  EXPECT_EQ(entries[0].first_time, 133000000000000000);
}

TEST_F(StatementStatisticsTest, PhaseTimesAreSplitByClass) {
  StatementTiming t = Statement(1, 1, "x", 10);
  // 1, 2, 4, 8, 16 and 32 µs between the stamps.
  t.stamps = {1000000, 1001000, 1003000, 1007000, 1015000, 1031000, 1063000};
  struct Case {
    uint8_t statement_class;
    int32_t prepare, apply, index, execute, log, release;
  };
  // The seven stamps are nanoseconds and bound six phases. A select reports the third gap as index
  // search and the fourth as execution, and leaves out the second, fifth and sixth; an update adds
  // the third and fourth together as 12.
  const Case cases[] = {
      {kSelect, 1, 0, 4, 8, 0, 0},
      {kUpdate, 1, 2, 0, 4 + 8, 16, 32},
  };
  for (const Case& c : cases) {
    t.statement_class = c.statement_class;
    StatementStatistics e;
    FillPhaseTimes(t, &e);
    EXPECT_EQ(e.prepare_time, c.prepare);
    EXPECT_EQ(e.apply_resource_time, c.apply);
    EXPECT_EQ(e.index_search_time, c.index);
    EXPECT_EQ(e.execute_time, c.execute);
    EXPECT_EQ(e.log_time, c.log);
    EXPECT_EQ(e.release_resource_time, c.release);
  }
  // A stamp not taken, or one behind its predecessor, counts nothing.
  t.statement_class = kUpdate;
  t.stamps = {1000000, 0, 1003000, 0, 1002000, 1031000, 1063000};
  StatementStatistics e;
  FillPhaseTimes(t, &e);
  EXPECT_EQ(e.prepare_time, 0);
  EXPECT_EQ(e.apply_resource_time, 0);
  EXPECT_EQ(e.execute_time, 0);
  // Only the last two gaps have usable stamps at both ends; the log phase is 1031000 - 1002000 =
  // 29000 ns, or 29 µs.
  EXPECT_EQ(e.log_time, 29);
}

TEST_F(StatementStatisticsTest, ALongTextIsKeptAsFourKibibytesOfWholeCharacters) {
  const std::string megabyte = "INSERT INTO t VALUES " + std::string(1 << 20, 'x');
  list_.Record(Statement(1, 1, megabyte, 10), 0);
  // A two-byte character across the cut is left out whole.
  std::string accented(4095, 'a');
  // The two-byte character takes bytes 4096 and 4097, so a plain cut at 4096 would keep half of
  // it.
  accented += "\xC3\xA9tail";
  list_.Record(Statement(2, 1, accented, 10), 0);
  const std::vector<StatementStatistics> entries = list_.Copy();
  ASSERT_EQ(entries.size(), 2u);
  // Both entries have a run of 10, and equal runs stay in the order they were recorded.
  EXPECT_EQ(entries[0].text, megabyte.substr(0, 4096));
  EXPECT_EQ(entries[1].text, std::string(4095, 'a'));
  // The cut text runs again: one entry.
  list_.Record(Statement(1, 1, megabyte, 10), 0);
  // The full text is longer than the stored one, so a repeated run is matched by its shortened
  // form.
  EXPECT_EQ(list_.Copy()[0].run_count, 2);
}

TEST_F(StatementStatisticsTest, TheListKeepsTheLongestThousand) {
  // Each statement has its own table, so the limit for one table plays no part. Times rise from 1
  // to 1200, and the thousand longest are 201 to 1200.
  for (uint32_t n = 1; n <= 1200; ++n) list_.Record(Statement(n, n, "s", n), 0);
  const std::vector<StatementStatistics> entries = list_.Copy();
  ASSERT_EQ(entries.size(), StatementStatisticsList::kMostEntries);
  EXPECT_EQ(entries.front().longest_run, 1200u);
  EXPECT_EQ(entries.back().longest_run, 201u);
  for (size_t k = 1; k < entries.size(); ++k) EXPECT_GE(entries[k - 1].longest_run, entries[k].longest_run);
}

}  // namespace
}  // namespace trelun
