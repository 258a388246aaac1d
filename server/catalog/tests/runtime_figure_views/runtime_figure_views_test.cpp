// V$STATISTICS, V$WORKLOAD and V$PARAMETER over a system manager that is
// not attached: its slow-statement list and workload records are its own,
// the parameters come from a header image of the test's.
#include "server/catalog/views/runtime_figure_views.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/tests/support/shared_system_file.h"
#include "platform/clock.h"
#include "server/catalog/views/local_day_number.h"
#include "server/system/cache_workload_counters.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_manage.h"
#include "server/system/system_parameters.h"

namespace trelun {
namespace {

// Each kept row as texts, numbers in decimal; a DATETIME as its day number.
class RecordingScan final : public SystemViewScan {
 public:
  // Empty means the scan has no condition and keeps all rows.
  std::function<bool(const SystemViewRow&)> keep;
  std::vector<std::vector<std::string>> rows;
  std::vector<double> days;  // of the first DATETIME cell of each row

  bool HasCondition() const override { return static_cast<bool>(keep); }
  // Calling an empty keep would throw, so this relies on HasCondition having been asked first.
  int32_t CheckRow(const SystemViewRow& row, RowOutcome& outcome) override {
    outcome = keep(row) ? RowOutcome::kTrue : RowOutcome::kFalse;
    return kOk;
  }
  int32_t FindEqualValue(int32_t, ValueCell&, bool& found) override {
    found = false;
    return kOk;
  }
  bool ReferencesColumn(int32_t) const override { return false; }
  // Copies the cells out, because the row lies in the one buffer that Scan lends to the producer
  // for the whole call.
  int32_t AppendRow(const SystemViewRow& row) override {
    std::vector<std::string> copy;
    bool dated = false;
    for (uint32_t i = 0; i < row.cell_count; ++i) {
      const ValueCell& cell = row.cells[i];
      switch (cell.type) {
        // A Varchar length counts one byte more than the text: "0" comes with length 2.
        case ValueType::Varchar: copy.emplace_back(cell.Text(), cell.length - 1); break;
        case ValueType::Int: copy.push_back(std::to_string(cell.Int())); break;
        case ValueType::DateTime:
          copy.push_back("date");
          // One day number per row at most, so days lines up with rows by index as long as all
          // rows hold a DATETIME.
          if (!dated) days.push_back(cell.Double());
          dated = true;
          break;
        default: copy.push_back("NULL");
      }
    }
    rows.push_back(copy);
    return kOk;
  }
};

std::string Text(const ValueCell& cell) {
  return cell.type == ValueType::Varchar ? std::string(cell.Text(), cell.length - 1) : std::string();
}

class RuntimeFigureViewsTest : public ::testing::Test {
 protected:
  RuntimeFigureViewsTest() {
    // The pair {4, 3319} puts the value into the header that the TCP_LISTEN_PORT row shows later.
    const auto header = formats::testing::NewSharedSystemFileHeader(false, {{4, 3319}});
    bytes_.assign(formats::testing::kSharedSystemFileSize, 0);
    std::memcpy(bytes_.data(), header.data(), header.size());
    // The image is built over bytes_, which must keep its size and place from here on.
    image_ = SystemFileImage(bytes_.data(), bytes_.size());
    // Tests start as a system session; the statistics test switches the kind to see a client's
    // view.
    session_.kind = kSessionSystem;
    context_.session = &session_;
    context_.system_file = &image_;
    context_.manage = &manage_;
  }
  ~RuntimeFigureViewsTest() override { manage_.ReleaseWorkload(); }

  // The column count has to match the producer's view: 2 for the parameters, 13 for the workload
  // and the statistics. The cells live just for this call, so a scan may not keep pointers to
  // them.
  int32_t Scan(SystemViewProducer producer, uint32_t columns, RecordingScan& scan) {
    std::vector<ValueCell> cells(columns, ValueCell{});
    SystemViewRow row{columns, cells.data()};
    return producer(context_, row, scan);
  }

  std::vector<uint8_t> bytes_;
  SystemFileImage image_;
  SessionInfo session_;
  CSystemManage manage_;
  SystemViewContext context_;
};

TEST_F(RuntimeFigureViewsTest, TheParameterViewListsAllFiftyNineByNumber) {
  RecordingScan all;
  ASSERT_EQ(Scan(FillParameterView, 2, all), kOk);
  ASSERT_EQ(all.rows.size(), 59u);
  EXPECT_EQ(all.rows[0], (std::vector<std::string>{"SERVICE_PROCESSES", "0"}));
  EXPECT_EQ(all.rows[9][0], "SERVER_EXECUTETIME_MONITOR");
  EXPECT_EQ(all.rows[58][0], "TRELUN_DEVELOP_MODE");

  // With a condition set, the rows the scan rejects must not reach AppendRow, which leaves one of
  // the 59.
  RecordingScan port;
  port.keep = [](const SystemViewRow& row) { return Text(row.cells[0]) == "TCP_LISTEN_PORT"; };
  ASSERT_EQ(Scan(FillParameterView, 2, port), kOk);
  EXPECT_EQ(port.rows, (std::vector<std::vector<std::string>>{{"TCP_LISTEN_PORT", "3319"}}));
}

TEST_F(RuntimeFigureViewsTest, TheWorkloadViewShowsTheLastDayOnly) {
  const int64_t now = 134000000000000000;  // an instant of 2025
  const int64_t minute = kFileTimeMinute;
  // The minute that began 23 h 59 min ago, and the one of 24 h 1 min ago.
  for (const int64_t ago : {(23 * 60 + 59) * minute, (24 * 60 + 1) * minute}) {
    int32_t selects = 3;
    int32_t others = 1;
    const int64_t start = now - ago;
    // A total of 4000 µs over 3 selects and 1 other statement gives the average of 1000; 100 and
    // 2500 are the shortest and the longest run.
    ASSERT_EQ(manage_.WorkloadStatistics(start, start + minute, 4000, 100, 2500, selects, others), 1);
  }
  context_.now_file_time = now;
  RecordingScan scan;
  ASSERT_EQ(Scan(FillWorkloadView, 13, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 1u);
  // RUNTIME 60,000 ms; average 1000 µs; 100 to 2500; 3 queries, 1 update.
  EXPECT_EQ(std::vector<std::string>(scan.rows[0].begin() + 1, scan.rows[0].begin() + 7),
            (std::vector<std::string>{"60000", "1000", "100", "2500", "3", "1"}));
  // The date cell is the start of the record's minute, not its end. It is compared here because
  // the row's text for it is just "date".
  EXPECT_DOUBLE_EQ(scan.days[0], LocalDayNumber(now - (23 * 60 + 59) * minute));

  // A day later than the newer record: nothing.
  context_.now_file_time = now + 2 * minute;
  // Two minutes on, the newer record began 24 h 1 min ago, the same age at which the older one was
  // left out above.
  RecordingScan later;
  ASSERT_EQ(Scan(FillWorkloadView, 13, later), kOk);
  EXPECT_TRUE(later.rows.empty());
}

TEST_F(RuntimeFigureViewsTest, TheCacheWorkBetweenTwoRecordsGoesToTheLater) {
  const int64_t now = 134000000000000000;
  const int64_t minute = kFileTimeMinute;
  int32_t selects = 0;
  int32_t others = 0;
  // The first record sets the mark the next one counts from; its own cache figures stay 0,
  // whatever the process counted before.
  ASSERT_EQ(manage_.WorkloadStatistics(now - 3 * minute, now - 2 * minute, 0, 0, 0, selects, others), 1);
  // A call without a number counts one. The counters take no manager argument: they belong to the
  // process, not to manage_.
  CountCacheWorkload(CacheWorkload::kPhysicalRead);
  CountCacheWorkload(CacheWorkload::kPhysicalWrite);
  CountCacheWorkload(CacheWorkload::kLogicalRead, 3);
  CountCacheWorkload(CacheWorkload::kIndexWrite, 2);
  CountCacheWorkload(CacheWorkload::kAllocation);
  // This record takes what was counted since the first: 1 physical read, 3 logical reads, 1
  // physical write, 2 index writes and 1 allocation.
  ASSERT_EQ(manage_.WorkloadStatistics(now - 2 * minute, now - minute, 0, 0, 0, selects, others), 1);
  context_.now_file_time = now;
  RecordingScan scan;
  ASSERT_EQ(Scan(FillWorkloadView, 13, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 2u);
  // By minute of the day: the earlier record first. Columns 8 to 12:
  // physical reads, logical reads, physical writes, index writes,
  // allocations.
  const auto cache = [](const std::vector<std::string>& row) {
    // Column 8 is cell 7 counted from zero, and the end, cell 12, is not included.
    return std::vector<std::string>(row.begin() + 7, row.begin() + 12);
  };
  EXPECT_EQ(cache(scan.rows[0]), (std::vector<std::string>{"0", "0", "0", "0", "0"}));
  EXPECT_EQ(cache(scan.rows[1]), (std::vector<std::string>{"1", "3", "1", "2", "1"}));
}

// The process's time zone for the life of the object.
class ZoneScope {
 public:
  // The value is copied, since a later setenv may invalidate the pointer getenv returned. had_
  // tells an unset TZ from an empty one, so the destructor can restore either.
  ZoneScope() {
    const char* saved = std::getenv("TZ");
    had_ = saved != nullptr;
    if (had_) saved_ = saved;
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library takes over a changed TZ for certain only after tzset.
    tzset();
  }
  void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST_F(RuntimeFigureViewsTest, DayNumbersReadTheLocalClock) {
  // Declared first, so the zone is put back even if the test leaves early.
  ZoneScope zone;
  const int64_t instant = 134000000000000000;
  zone.Use("UTC0");
  const double utc = LocalDayNumber(instant);
  // 1970-01-01 00:00 UTC is day 25569.
  EXPECT_DOUBLE_EQ(LocalDayNumber(static_cast<int64_t>(platform::kFileTimeOfUnixEpoch)), 25569.0);
  // POSIX zone strings count the offset westward, so -1 lies east of UTC and the local clock reads
  // 1/24 of a day more. The tolerance of 1e-9 day is about 0.09 ms.
  zone.Use("<+01>-1");  // one hour east of UTC
  EXPECT_NEAR(LocalDayNumber(instant) - utc, 1.0 / 24, 1e-9);
}

TEST_F(RuntimeFigureViewsTest, TheStatisticsViewNeedsTheProcessRight) {
  StatementTiming statement;
  statement.object_id = 0;
  statement.hash = 77;
  statement.text = "UPDATE t SET a = 1";
  statement.run_time_us = 2000;
  statement.statement_class = 3;
  statement.begin_file_time = 134000000000000000;
  manage_.statement_statistics().Record(statement, 0);
  // The same statement twice gives one row, with 2 runs and 2 x 2000 = 4000 µs, instead of two
  // rows.
  manage_.statement_statistics().Record(statement, 0);

  RecordingScan system;
  ASSERT_EQ(Scan(FillStatisticsView, 13, system), kOk);
  ASSERT_EQ(system.rows.size(), 1u);
  EXPECT_EQ(system.rows[0][0], "UPDATE t SET a = 1");
  EXPECT_EQ(system.rows[0][1], "2");     // RUNCOUNT
  EXPECT_EQ(system.rows[0][2], "4000");  // RUNTIME
  EXPECT_EQ(system.rows[0][10], "77");   // HASHID
  EXPECT_EQ(system.rows[0][11], "");     // no table
  // Two runs with the same begin time, so the first date of the row can be checked against that
  // single instant.
  EXPECT_DOUBLE_EQ(system.days[0], LocalDayNumber(134000000000000000));

  // A client session whose account cannot be checked sees nothing.
  session_.kind = kSessionMySql;
  // The list still holds the statement, so the empty result comes from the session kind alone. The
  // view answers kOk with no rows, not an error.
  RecordingScan client;
  ASSERT_EQ(Scan(FillStatisticsView, 13, client), kOk);
  EXPECT_TRUE(client.rows.empty());
}

}  // namespace
}  // namespace trelun
