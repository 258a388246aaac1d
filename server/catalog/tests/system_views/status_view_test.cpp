#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "server/catalog/views/status_view.h"
#include "server/catalog/views/system_view_frame.h"
#include "server/system/sessions/session_info.h"
#include "server/system/status_counters.h"

namespace trelun {
namespace {

struct StatusRow {
  std::string name;
  ValueType type;
  int64_t value;
};

class CollectingScan : public SystemViewScan {
 public:
  std::vector<StatusRow> rows;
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
  int32_t AppendRow(const SystemViewRow& row) override {
    const ValueCell& v = row.cells[1];
    const int64_t value = v.Is(ValueType::Int) ? v.Int() : v.Is(ValueType::Bigint) ? v.Bigint() : -1;
    rows.push_back({std::string(row.cells[0].Text(), row.cells[0].length - 1), v.type, value});
    return kOk;
  }
  const StatusRow& Row(const std::string& name) const {
    for (const StatusRow& row : rows) {
      if (row.name == name) return row;
    }
    static const StatusRow missing{"missing", ValueType{}, -2};
    return missing;
  }
};

class StatusViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStatusCounters(ServerStatus(), 0); }
  CollectingScan Scan(bool global, const SessionInfo* session) {
    std::vector<ValueCell> cells(2, ValueCell{});
    SystemViewRow row{2, cells.data()};
    SystemViewContext context{session, &pool_, nullptr, nullptr, global};
    CollectingScan scan;
    code_ = FillStatusView(context, row, scan);
    return scan;
  }
  CTrelunBufferPool pool_;
  SessionInfo session_;
  int32_t code_ = -1;
};

TEST_F(StatusViewTest, ListsEveryCounterOnceInOrder) {
  const CollectingScan scan = Scan(false, &session_);
  ASSERT_EQ(code_, kOk);
  ASSERT_EQ(scan.rows.size(), static_cast<size_t>(kStatusRowCount));
  EXPECT_EQ(scan.rows.front().name, "Aborted_clients");
  EXPECT_EQ(scan.rows[7].name, "Com_alter_server");
  EXPECT_EQ(scan.rows[80].name, "Com_update");
  EXPECT_EQ(scan.rows[81].name, "Connections");
  EXPECT_EQ(scan.rows.back().name, "Uptime_since_flush_status");
  EXPECT_EQ(scan.Row("Row_locks_waited_time_max").type, ValueType::Bigint);
  EXPECT_EQ(scan.Row("Connections").type, ValueType::Int);
  // No session has been counted: the time has no value.
  EXPECT_EQ(scan.Row("Max_used_connections_time").type, ValueType{});
}

TEST_F(StatusViewTest, GlobalShowsProcessTotalsAndSessionItsOwn) {
  CountUp(ServerStatus().bytes_sent, 5000);
  session_.login.bytes_sent = 42;
  EXPECT_EQ(Scan(true, &session_).Row("Bytes_sent").value, 5000);
  EXPECT_EQ(Scan(false, &session_).Row("Bytes_sent").value, 42);
  CountCom(ComCounter::kStmtReset);
  EXPECT_EQ(Scan(false, &session_).Row("Com_reset").value, 1);
  EXPECT_EQ(Scan(false, &session_).Row("Com_stmt_reset").value, 1);
}

TEST_F(StatusViewTest, FlushStatusZeroesAllButChangeDb) {
  ServerStatusCounters& status = ServerStatus();
  status.connections.fetch_add(3);
  status.aborted_connects.fetch_add(1);
  CountCom(ComCounter::kChangeDb);
  CountCom(ComCounter::kSelect);
  status.locks[static_cast<int>(LockKind::kRow)].waited_ms.fetch_add(9);
  NoteSessionCount(status, 4, 1700000000);
  NoteSessionCount(status, 2, 1700000500);
  EXPECT_EQ(status.max_used_connections.load(), 4u);
  EXPECT_EQ(status.max_used_connections_at.load(), 1700000000);
  CountUp(status.queries, 7);
  ResetStatusCounters(status, 1700000100);
  const CollectingScan scan = Scan(true, &session_);
  for (const StatusRow& row : scan.rows) {
    if (row.name == "Com_change_db") {
      EXPECT_EQ(row.value, 1);
    } else if (row.name != "Uptime" && row.name != "Uptime_since_flush_status" &&
               row.name != "Max_used_connections_time") {
      EXPECT_EQ(row.value, 0) << row.name;
    }
  }
}

TEST_F(StatusViewTest, StatementsAndHandlersCountedForTheServerAndTheSession) {
  ServerStatusCounters& status = ServerStatus();
  SessionInfo other;
  CountStatementRun(status, session_.variables.status, true);
  CountStatementRun(status, session_.variables.status, false);  // inside a stored program
  CountStatementRun(status, other.variables.status, true);
  CountHandler(status, session_.variables.status, HandlerCounter::kWrite);
  CountHandler(status, other.variables.status, HandlerCounter::kCommit);
  struct Case {
    const char* name;
    int64_t global;
    int64_t session;
  };
  const Case cases[] = {
      {"Queries", 3, 2}, {"Questions", 2, 1}, {"Handler_write", 1, 1}, {"Handler_commit", 1, 0},
  };
  const CollectingScan global = Scan(true, &session_);
  const CollectingScan own = Scan(false, &session_);
  for (const Case& c : cases) {
    EXPECT_EQ(global.Row(c.name).value, c.global) << c.name;
    EXPECT_EQ(own.Row(c.name).value, c.session) << c.name;
  }
}

TEST_F(StatusViewTest, FlushStatusFromASessionZeroesItsOwnCountersToo) {
  CountStatementRun(ServerStatus(), session_.variables.status, true);
  session_.login.bytes_received = 300;
  FlushStatus(ServerStatus(), session_, 1700000200);
  const CollectingScan own = Scan(false, &session_);
  for (const char* name : {"Queries", "Questions", "Bytes_received"}) EXPECT_EQ(own.Row(name).value, 0) << name;
  EXPECT_EQ(ServerStatus().flushed_at.load(), 1700000200);
}

TEST_F(StatusViewTest, WithoutSessionFails) {
  EXPECT_TRUE(Scan(false, nullptr).rows.empty());
  EXPECT_EQ(code_, kNullArgument);
}

}  // namespace
}  // namespace trelun
