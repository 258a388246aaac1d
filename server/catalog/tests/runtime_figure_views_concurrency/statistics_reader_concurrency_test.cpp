// A reader of V$STATISTICS whose row sink stalls never holds back the
// statements that finish meanwhile: their entries go into the list while
// the reader sits in its sink.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/views/runtime_figure_views.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_manage.h"

namespace trelun {
namespace {

// A sink that stops at its first row until released.
class StalledScan final : public SystemViewScan {
 public:
  std::promise<void> entered;
  std::shared_future<void> release;
  int rows = 0;

  bool HasCondition() const override { return false; }
  int32_t CheckRow(const SystemViewRow&, RowOutcome& outcome) override {
    outcome = RowOutcome::kTrue;
    return kOk;
  }
  int32_t FindEqualValue(int32_t, ValueCell&, bool& found) override {
    found = false;
    return kOk;
  }
  bool ReferencesColumn(int32_t) const override { return false; }
  int32_t AppendRow(const SystemViewRow&) override {
    if (rows++ == 0) {
      entered.set_value();
      release.wait();
    }
    return kOk;
  }
};

TEST(StatisticsReaderConcurrency, StatementsFinishWhileTheSinkStalls) {
  CSystemManage manage;
  const auto record = [&manage](uint32_t object, const std::string& text) {
    StatementTiming statement;
    statement.object_id = object;
    statement.hash = object;
    statement.text = text;
    statement.run_time_us = 1000 + object;
    statement.statement_class = 3;
    manage.statement_statistics().Record(statement, 0);
  };
  for (uint32_t n = 1; n <= 3; ++n) record(n, "before " + std::to_string(n));

  SessionInfo session;
  session.kind = kSessionSystem;
  StalledScan scan;
  std::promise<void> release;
  scan.release = release.get_future().share();
  std::thread reader([&] {
    SystemViewContext context;
    context.session = &session;
    context.manage = &manage;
    std::vector<ValueCell> cells(13, ValueCell{});
    SystemViewRow row{13, cells.data()};
    EXPECT_EQ(FillStatisticsView(context, row, scan), kOk);
  });
  scan.entered.get_future().wait();
  // The reader is inside its sink: statements still finish and are kept.
  for (uint32_t n = 10; n < 60; ++n) record(n, "during " + std::to_string(n));
  EXPECT_EQ(manage.statement_statistics().Copy().size(), 53u);
  release.set_value();
  reader.join();
  // The reader saw the list as it was when it copied it.
  EXPECT_EQ(scan.rows, 3);
}

}  // namespace
}  // namespace trelun
