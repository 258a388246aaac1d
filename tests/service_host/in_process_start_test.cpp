// The server's start-up run in this process against the instance's real
// TrelunStorage: every part the host wires is in place once the start has
// run, and a save of the running instance copies the heads the server
// gives.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/status_block.h"
#include "formats/system_parameter_table.h"
#include "platform/service/service_control.h"
#include "platform/thread.h"
#include "server/host/shell/mysql_service.h"
#include "server/host/shell/service_manager.h"
#include "server/host/entry/host_statements.h"
#include "server/system/sessions/session_hooks.h"
#include "server/system/timestamps/transaction_hooks.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

TEST_F(ServiceInstance, EveryPartTheHostWiresIsInPlaceAfterTheStart) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  ASSERT_TRUE(GlobalConfig().Load(ConfigFilePath()));

  ServerRuntime runtime;
  CGreshMemServiceManage manager(runtime);
  ASSERT_EQ(runtime.CreateMainSession(), kOk);
  ASSERT_EQ(manager.LoadConfiguration({}), kOk);
  CSystemManage* manage = runtime.manage();
  ASSERT_NE(manage, nullptr);
  // Attached, not yet started: the state word says so.
  EXPECT_EQ(manage->status_block().StateByte(), static_cast<uint8_t>(formats::StorageState::kServerAttaching));
  ASSERT_EQ(manager.InitializeSystem(), kOk);
  EXPECT_EQ(manage->status_block().StateByte(), static_cast<uint8_t>(formats::StorageState::kServerRunning));
  EXPECT_EQ(runtime.service_state().Get(), ServiceState::kRunning);
  EXPECT_TRUE(manage->running());

  // The block cache (parameter 44), the rollback zone, the table kinds.
  EXPECT_EQ(ServerRuntime::ReadParameter(kParamBufferCacheSize), 32u);
  EXPECT_NE(manage->cache_manager(), nullptr);
  EXPECT_NE(manage->rollback_zone(), nullptr);
  EXPECT_NE(manage->GetStorageManager(2), nullptr);
  // The system data: the root account, the built-in databases.
  EXPECT_GE(manage->accounts().account_count(), 1u);
  EXPECT_NE(runtime.dictionary().FindDatabase("Trelun"), nullptr);
  MySqlLoginPart part;
  EXPECT_EQ(manage->accounts().UseDatabase("Trelun", &part), kOk);
  EXPECT_STREQ(part.database, "Trelun");
  EXPECT_EQ(manage->accounts().UseDatabase("nowhere", &part), kUnknownDatabaseOnUse);
  // Sessions: the main thread's and the system thread's, found through the
  // hooks the stamps and lock queues use.
  ASSERT_NE(runtime.main_session(), nullptr);
  EXPECT_EQ(runtime.main_session()->id(), kMainSessionId);
  EXPECT_TRUE(runtime.system_thread().running());
  ASSERT_TRUE(WaitUntil([&] { return runtime.system_thread().session() != nullptr; }));
  SessionTransaction* system = runtime.session_hooks().FindSession(static_cast<int32_t>(kSystemThreadSessionId));
  ASSERT_NE(system, nullptr);
  EXPECT_STREQ(SessionOf(system)->thread_name, "SystemThread");
  EXPECT_EQ(runtime.session_hooks().CheckSessionState(&runtime.main_session()->transaction), kOk);
  EXPECT_EQ(manage->session_table(), &runtime.sessions());
  EXPECT_EQ(manage->timestamps(), &runtime.stamps());
  EXPECT_NE(runtime.stamps().GetTimestamp(nullptr), 0);
  EXPECT_NE(runtime.transaction_logic(), nullptr);

  // A save with every cached block written: the persistence service asks
  // the system thread for the heads and gets them.
  EXPECT_EQ(manage->FlushAllToDisk(), kOk);

  // The MySQL listener on parameter 47, logging in against the loaded accounts.
  HostStatements statements(runtime);
  MySqlService mysql(&manage->accounts(), runtime.dictionary(), &statements.engine(), &runtime.sessions(),
                     &ServerRuntime::ReadParameter);
  const mysql::MySqlSettings settings =
      BuildMySqlSettings(GlobalConfig(), &ServerRuntime::ReadParameter, manage->system_file());
  EXPECT_EQ(settings.port, ServerRuntime::ReadParameter(kParamMySqlPort));
  ASSERT_EQ(mysql.Start(settings), kOk);
  MYSQL* client = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), "Trelun", port_, nullptr, 0), nullptr)
      << mysql_error(client);
  EXPECT_EQ(mysql_ping(client), 0);
  ASSERT_EQ(mysql_query(client, "select 1"), 0) << mysql_error(client);
  MYSQL_RES* result = mysql_store_result(client);
  ASSERT_NE(result, nullptr) << mysql_error(client);
  ASSERT_EQ(mysql_num_rows(result), 1u);
  MYSQL_ROW row = mysql_fetch_row(result);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "1");
  mysql_free_result(result);

  // Every logged-in client has its session record in the server's table:
  // found by the connection id the client was given, bound to its account.
  MYSQL* more[2] = {mysql_init(nullptr), mysql_init(nullptr)};
  for (MYSQL* other : more) {
    ASSERT_NE(mysql_real_connect(other, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0), nullptr)
        << mysql_error(other);
  }
  std::vector<uint32_t> ids;
  for (MYSQL* each : {client, more[0], more[1]}) {
    const auto id = static_cast<uint32_t>(mysql_thread_id(each));
    ids.push_back(id);
    EpochGuard epoch;
    const SessionInfo* record = runtime.sessions().FindSession(id);
    ASSERT_NE(record, nullptr) << id;
    EXPECT_EQ(record->kind, kSessionMySql);
    EXPECT_EQ(record->login.connection_id, id);
    EXPECT_EQ(record->login.logged_in, 1);
    EXPECT_STREQ(record->login.user_name, "root");
    EXPECT_EQ(record->login_user_id.load(), record->login.user_id);
    EXPECT_GE(record->socket_fd, 0);
    EXPECT_NE(record->undo_chain, nullptr);
    EXPECT_EQ(record->settings.unique_checks, ServerRuntime::ReadParameter(kParamUniqueChecks) != 0 ? 1 : 0);
    EXPECT_EQ(record->settings.private_memory_limit, ServerRuntime::ReadParameter(kParamPgaMaxSize));
  }
  mysql_close(client);
  for (MYSQL* other : more) mysql_close(other);

  runtime.RaiseStopping();
  EXPECT_TRUE(mysql.StopWithin(60000));
  // The connections' threads have ended and their records have left the table.
  for (uint32_t id : ids) {
    EpochGuard epoch;
    EXPECT_EQ(runtime.sessions().FindSession(id), nullptr) << id;
  }
  manager.Stop();
  manager.Release();
  EXPECT_EQ(runtime.manage(), nullptr);
  EXPECT_EQ(runtime.main_session(), nullptr);
}

TEST(ThreadStacks, TheDefaultStackSizeReachesNewThreads) {
  const size_t before = platform::DefaultThreadStackSize();
  ASSERT_TRUE(platform::SetDefaultThreadStackSize(3u << 20));
  EXPECT_EQ(platform::DefaultThreadStackSize(), 3u << 20);
  ASSERT_TRUE(platform::SetDefaultThreadStackSize(before));
}

}  // namespace
}  // namespace trelun::e2e
