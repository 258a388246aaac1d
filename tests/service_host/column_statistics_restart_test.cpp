// The column statistics ANALYZE builds are found again, value by value,
// after both services were killed right after ANALYZE answered, and after
// a clean restart of both. The statistics themselves are only seen inside
// the server, so the later runs start the server in this process against
// the instance's real TrelunStorage and read them from its dictionary.
#include <gtest/gtest.h>
#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "platform/service/service_control.h"
#include "platform/tests/support/service_processes.h"
#include "server/catalog/dictionary/column_statistics.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/statistics_data.h"
#include "server/host/entry/host_statements.h"
#include "server/host/entry/host_system_kind.h"
#include "server/host/shell/mysql_service.h"
#include "server/host/shell/service_manager.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

// Fills a table, has ANALYZE build its column statistics, and compares the copies taken from the
// dictionary before and after the server goes down. The setup runs against the separate service
// processes; once those are stopped, StartInProcess hosts the server here on the same instance and
// port, and Current copies what its dictionary holds. Each copy is owned by the test, so it can be
// compared after the runtime it came from is gone. StartInProcess needs the database "shop" to
// exist, and StopInProcess must come before another StartInProcess.
struct StatisticsDeleter {
  void operator()(TableStatistics* stats) const { FreeTableStatistics(stats); }
};
using OwnedStatistics = std::unique_ptr<TableStatistics, StatisticsDeleter>;

class ColumnStatisticsRestart : public ServiceInstance {
 protected:
  // Also runs when an assertion ended the test early, so the in-process server is down before the
  // base class clears up the instance.
  void TearDown() override {
    StopInProcess();
    ServiceInstance::TearDown();
  }

  // Returns 0 or the client's error number. A result set is read and freed, because the connection
  // takes no further statement while one is pending.
  static unsigned Run(MYSQL* client, const std::string& statement) {
    if (mysql_query(client, statement.c_str()) != 0) return mysql_errno(client);
    if (MYSQL_RES* rows = mysql_store_result(client)) mysql_free_result(rows);
    return 0;
  }
  // The first row's Msg_type and Msg_text joined, so success reads "status OK"; a failed statement
  // gives its error text instead.
  static std::string Analyze(MYSQL* client) {
    if (mysql_query(client, "ANALYZE TABLE shop.st") != 0) return mysql_error(client);
    MYSQL_RES* rows = mysql_store_result(client);
    if (rows == nullptr) return "no result";
    MYSQL_ROW row = mysql_fetch_row(rows);
    std::string answer = row != nullptr ? std::string(row[2]) + " " + row[3] : "no row";
    mysql_free_result(rows);
    return answer;
  }

  // A server in this process, TrelunStorage started first, with its MySQL
  // listener and a client.
  void StartInProcess() {
    runtime_ = std::make_unique<ServerRuntime>();
    manager_ = std::make_unique<CGreshMemServiceManage>(*runtime_);
    ASSERT_NO_FATAL_FAILURE(StartServerInProcess(*runtime_, *manager_));
    // Set only after the start succeeded: StopInProcess stops the server and TrelunStorage only
    // when this is true.
    started_ = true;
    CSystemManage* manage = runtime_->manage();
    ASSERT_NE(manage, nullptr);
    system_kind_ = std::make_unique<HostSystemKind>(*runtime_);
    system_kind_->Register();
    statements_ = std::make_unique<HostStatements>(*runtime_);
    statements_->executor().MarkStarted();
    mysql_ = std::make_unique<MySqlService>(&manage->accounts(), runtime_->dictionary(), &statements_->engine(),
                                            &runtime_->sessions(), &ServerRuntime::ReadParameter);
    ASSERT_EQ(mysql_->Start(BuildMySqlSettings(GlobalConfig(), &ServerRuntime::ReadParameter, manage->system_file())),
              kOk);
    client_ = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr, 0), nullptr)
        << mysql_error(client_);
  }
  // The server stopped, then TrelunStorage.
  void StopInProcess() {
    // Takes down in reverse order of StartInProcess, since the listener holds pointers into the
    // statements, the runtime and its manager. Each member is null or false afterwards, so a
    // second call, as from TearDown, does nothing.
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    if (mysql_ != nullptr) {
      runtime_->RaiseStopping();
      EXPECT_TRUE(mysql_->StopWithin(60000));
      mysql_.reset();
    }
    statements_.reset();
    system_kind_.reset();
    if (started_) {
      StopServer(*runtime_, *manager_);
      EXPECT_EQ(platform::StopService("TrelunStorage"), platform::ServiceResult::kOk);
    }
    started_ = false;
    manager_.reset();
    runtime_.reset();
  }

  // A copy of the table's statistics as the server holds them now.
  OwnedStatistics Current() {
    // Null when the database, the table or its statistics are missing, or when a conversion fails.
    const DatabaseInfo* database = runtime_->dictionary().FindDatabase("shop");
    if (database == nullptr) return nullptr;
    const ObjectInfo* table = runtime_->dictionary().FindObject("st", database->m_nDatabaseNo);
    if (table == nullptr || table->m_pStatistics == nullptr) return nullptr;
    // Writing the statistics out and reading them back gives a separate object, which a later
    // ANALYZE or the end of the runtime leaves alone.
    std::vector<uint8_t> data(StatisticsDataSize(*table->m_pStatistics));
    if (SerializeStatisticsData(*table, *table->m_pStatistics, data) != kOk) return nullptr;
    TableStatistics* copy = nullptr;
    if (ReadStatisticsData(*table, data, table->m_pStatistics->record_id, &copy) != kOk) return nullptr;
    return OwnedStatistics(copy);
  }

  // Declared in the order they are built, so that implicit destruction too runs from the listener
  // back to the runtime.
  std::unique_ptr<ServerRuntime> runtime_;
  std::unique_ptr<CGreshMemServiceManage> manager_;
  bool started_ = false;
  std::unique_ptr<HostSystemKind> system_kind_;
  std::unique_ptr<HostStatements> statements_;
  std::unique_ptr<MySqlService> mysql_;
  MYSQL* client_ = nullptr;
};

TEST_F(ColumnStatisticsRestart, FoundAgainAfterAKillAndAfterARestartOfBothServices) {
  ASSERT_EQ(Config("start").exit_code, 0);
  MYSQL* client = mysql_init(nullptr);
  // No database is named, as "shop" does not exist yet; the statements before the restart
  // therefore write shop.st.
  ASSERT_NE(mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0), nullptr)
      << mysql_error(client);
  const char* create_table =
      "CREATE TABLE shop.st (id INT PRIMARY KEY, k INT, name VARCHAR(300), price DECIMAL(10,2), d DATE, "
      "t DATETIME, x DOUBLE, e ENUM('red','green','blue'), b BLOB)";
  const char* setup[] = {
      "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
      "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
      "CREATE DATABASE shop",
      create_table,
  };
  for (const char* statement : setup) ASSERT_EQ(Run(client, statement), 0u) << statement << ": " << mysql_error(client);
  // Skewed values, repeated ones, NULLs and long texts.
  for (int part = 0; part < 4; ++part) {
    std::string insert = "INSERT INTO shop.st VALUES ";
    for (int i = 0; i < 500; ++i) {
      // Ids run from 0 to 1999 without a gap over the four inserts. Id 20 gives k 400 % 301 = 99,
      // 'a' 20 times, price 20.20, 2024-01-21, 04:05:30, x -90 and 'blue'. Every 11th k is NULL,
      // and every 7th name has 280 characters.
      const int id = part * 500 + i;
      if (i != 0) insert += ",";
      insert += "(" + std::to_string(id) + "," + (id % 11 == 0 ? "NULL" : std::to_string((id * id) % 301)) +
                ",REPEAT('" + static_cast<char>('a' + id % 5) + "'," + std::to_string(id % 7 == 0 ? 280 : id % 40) +
                ")," + std::to_string(id % 97) + "." + std::to_string(id % 100) + ",'2024-01-" +
                std::to_string(1 + id % 28) + "','2024-02-03 04:05:" + std::to_string(10 + id % 50) + "'," +
                std::to_string(id * 0.5 - 100) + ",'" + (id % 3 == 0 ? "red" : id % 3 == 1 ? "green" : "blue") +
                "','blob')";
    }
    ASSERT_EQ(Run(client, insert), 0u) << mysql_error(client);
  }
  EXPECT_EQ(Analyze(client), "status OK");
  // Killed at once: the answer came after the record was durable.
  mysql_close(client);
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_EQ(Config("start").exit_code, 0);
  // Stopped again so that the in-process server can take over the port and the storage.
  ASSERT_EQ(Config("stop").exit_code, 0);

  ASSERT_NO_FATAL_FAILURE(StartInProcess());
  const OwnedStatistics loaded = Current();
  ASSERT_NE(loaded, nullptr) << "no statistics after the kill";
  // Indexes count from 0: 0 to 7 are id to e, and 8 is b.
  for (uint8_t k = 0; k < 8; ++k) EXPECT_NE(loaded->columns[k], nullptr) << "column " << k + 1;
  EXPECT_EQ(loaded->columns[8], nullptr) << "a BLOB has none";
  // The same rows build the same statistics again, bucket by bucket.
  EXPECT_EQ(Analyze(client_), "status OK");
  const OwnedStatistics built = Current();
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(SameStatistics(*built, *loaded));
  EXPECT_EQ(built->record_id, loaded->record_id) << "rewritten in place";
  // Changed rows, analysed and found again after a clean restart of both.
  ASSERT_EQ(Run(client_, "UPDATE shop.st SET k = k * 3, name = REPEAT('z', 200) WHERE id < 700"), 0u)
      << mysql_error(client_);
  EXPECT_EQ(Analyze(client_), "status OK");
  const OwnedStatistics changed = Current();
  ASSERT_NE(changed, nullptr);
  // Without this difference the last comparison would also pass on the old statistics.
  EXPECT_FALSE(SameStatistics(*changed, *built));
  StopInProcess();
  ASSERT_NO_FATAL_FAILURE(StartInProcess());
  // Read through a new runtime, so these values come from storage and not from memory left by the
  // run before.
  const OwnedStatistics again = Current();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(SameStatistics(*changed, *again));
}

}  // namespace
}  // namespace trelun::e2e
