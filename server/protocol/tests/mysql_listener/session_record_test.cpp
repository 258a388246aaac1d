// Each connection's session record in the session table the listener is
// given: admitted and registered before the greeting, whole (attached)
// before the client hears its login succeeded, taken out when the
// connection ends, and killed through the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "platform/tests/support/wait_until.h"
#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/connection_socket.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/tests/mysql_listener/raw_client.h"
#include "server/system/accounts/memory_account_store.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/sessions/session_create.h"

namespace trelun::mysql {
namespace {

using platform::testing::WaitUntil;
using testing::Bytes;
using testing::ErrorNumber;
using testing::RawClient;

constexpr char kPassword[] = "s3cret";

// The system parameters the records take, as each test sets them.
uint32_t g_parameters[60];
uint32_t ReadParameter(int32_t n) { return g_parameters[n]; }

// What the session object held when its command loop began.
struct Attached {
  std::atomic<int> sessions{0};
  std::atomic<size_t> packet_buffer{0};
  std::atomic<uint32_t> memory_limit{0};
  std::atomic<bool> undo_linked{false};
};

void Capture(CMySQLSession& session, void* context) {
  auto* seen = static_cast<Attached*>(context);
  seen->packet_buffer = session.connection().packet_buffer_size();
  seen->memory_limit = session.memory_limit_mb();
  seen->undo_linked = session.record().undo_chain == &session.undo_chain();
  ++seen->sessions;
}

class SessionRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t& value : g_parameters) value = 0;
    g_parameters[14] = 256 * 1024;  // the packet buffer
    g_parameters[39] = 8;           // the private memory limit
    g_parameters[50] = 1;           // unique checks
    MemoryAccountStore::AccountSpec root;
    root.name = "root";
    root.password = kPassword;
    root.privileges = kPrivilegeSuper;
    (void)store_.AddAccount(root);
    dispatcher_.SetSessionHook(Capture, &attached_);
  }
  void TearDown() override {
    if (listener_) listener_->Stop();
    for (SessionInfo*& system : system_sessions_) UnregisterSession(table_, &system);
  }
  // The listener as the server starts it: its limits from parameter 1.
  void Start() {
    MySqlSettings settings;
    settings.listen_ipv4 = kLoopbackIpv4;
    settings.bind_retry_budget_s = 0;
    ApplyConnectionLimitParameter(static_cast<int32_t>(g_parameters[1]), &settings);
    listener_ = std::make_unique<MySqlListener>(settings, &store_, &dispatcher_);
    listener_->UseSessionTable(&table_, ReadParameter);
    ASSERT_EQ(listener_->Start(true), kOk);
  }
  // Sessions that are no connection's (the server's own threads).
  void AddSystemSessions(int count) {
    for (int i = 0; i < count; ++i) {
      SessionInfo* system = nullptr;
      ASSERT_EQ(CreateSystemSession(table_, ReadParameter, 100 + static_cast<uint32_t>(i), "Worker", &system), kOk);
      system_sessions_.push_back(system);
    }
  }
  std::unique_ptr<RawClient> LoggedIn() {
    auto client = std::make_unique<RawClient>();
    Bytes answer;
    EXPECT_TRUE(client->Connect(listener_->port()));
    EXPECT_TRUE(client->Login("root", kPassword, &answer));
    EXPECT_EQ(answer.at(0), kOkHead);
    return client;
  }
  bool Registered(uint32_t id) {
    EpochGuard epoch;
    return table_.FindSession(id) != nullptr;
  }

  CSessionManage table_;
  std::vector<SessionInfo*> system_sessions_;
  MemoryAccountStore store_;
  UnbuiltStatementEngine engine_;
  CommandDispatcher dispatcher_{&engine_, nullptr};
  Attached attached_;
  std::unique_ptr<MySqlListener> listener_;
};

TEST_F(SessionRecords, ARecordIsWholeWhenTheClientHearsItsLoginAndGoesWithTheConnection) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::unique_ptr<RawClient> client = LoggedIn();
  const uint32_t id = client->greeting().connection_id;
  {
    EpochGuard epoch;
    const SessionInfo* record = table_.FindSession(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, kSessionMySql);
    EXPECT_EQ(record->login.connection_id, id);
    EXPECT_EQ(record->login.logged_in, 1);
    EXPECT_STREQ(record->login.user_name, "root");
    EXPECT_EQ(record->login_user_id.load(), record->login.user_id);
    EXPECT_EQ(record->client_address, kLoopbackIpv4);
    EXPECT_GE(record->socket_fd, 0);
    EXPECT_EQ(record->settings.unique_checks, 1);
    EXPECT_EQ(record->settings.private_memory_limit, 8u);
    EXPECT_NE(record->undo_chain, nullptr);
  }
  // The command loop has begun once a command is answered.
  Bytes answer;
  uint8_t sequence = 0;
  ASSERT_TRUE(client->Write({kComPing}, 0));
  ASSERT_TRUE(client->Read(&answer, &sequence));
  EXPECT_EQ(attached_.sessions.load(), 1);
  EXPECT_EQ(attached_.packet_buffer.load(), 256u * 1024u);
  EXPECT_EQ(attached_.memory_limit.load(), 8u);
  EXPECT_TRUE(attached_.undo_linked.load());

  ASSERT_TRUE(client->Write({kComQuit}, 0));
  EXPECT_TRUE(WaitUntil([&] { return !Registered(id); }));
}

TEST_F(SessionRecords, TheLimitCountsLoggedInSessionsAndTheFullPoolEndsItsOldest) {
  // Parameter 1 = 1, a pool of two: connections not logged in and the
  // server's own sessions never count against the limit; one slot beyond it
  // is kept for SUPER.
  g_parameters[1] = 1;
  MemoryAccountStore::AccountSpec app;
  app.name = "app";
  app.password = kPassword;
  (void)store_.AddAccount(app);
  MySqlSettings settings;
  settings.listen_ipv4 = kLoopbackIpv4;
  settings.bind_retry_budget_s = 0;
  settings.bounds.connect_ms = 600000;  // the pool, not the time bound, ends them here
  settings.pre_login_limit = 2;
  settings.pre_login_configured = true;
  ApplyConnectionLimitParameter(1, &settings);
  listener_ = std::make_unique<MySqlListener>(settings, &store_, &dispatcher_);
  listener_->UseSessionTable(&table_, ReadParameter);
  ASSERT_EQ(listener_->Start(true), kOk);
  ASSERT_NO_FATAL_FAILURE(AddSystemSessions(3));

  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 2; ++i) {
    silent.push_back(std::make_unique<RawClient>());
    testing::Greeting greeting;
    ASSERT_TRUE(silent.back()->Connect(listener_->port()));
    ASSERT_TRUE(silent.back()->ReadGreeting(&greeting));
  }
  // A third takes the place of the oldest, which the server closes.
  Bytes answer;
  RawClient first_app;
  ASSERT_TRUE(first_app.Connect(listener_->port()));
  ASSERT_TRUE(first_app.Login("app", kPassword, &answer));
  EXPECT_EQ(answer.at(0), kOkHead);
  EXPECT_TRUE(silent[0]->ClosedWithin(60000));
  // The limit is reached: a second app is refused, root gets the extra
  // slot, and the next root is refused too.
  RawClient second_app;
  ASSERT_TRUE(second_app.Connect(listener_->port()));
  ASSERT_TRUE(second_app.Login("app", kPassword, &answer));
  EXPECT_EQ(ErrorNumber(answer), 1040u);
  std::unique_ptr<RawClient> root = LoggedIn();
  RawClient second_root;
  ASSERT_TRUE(second_root.Connect(listener_->port()));
  ASSERT_TRUE(second_root.Login("root", kPassword, &answer));
  EXPECT_EQ(ErrorNumber(answer), 1040u);
  EXPECT_EQ(table_.login_slots().taken(), 2);
  // Once the app leaves, root's session is the one counted: at the limit
  // still, for all but SUPER. When root leaves too, the app gets in.
  ASSERT_TRUE(first_app.Write({kComQuit}, 0));
  EXPECT_TRUE(first_app.ClosedWithin(60000));
  EXPECT_TRUE(WaitUntil([&] { return table_.login_slots().taken() == 1; }));
  RawClient third_app;
  ASSERT_TRUE(third_app.Connect(listener_->port()));
  ASSERT_TRUE(third_app.Login("app", kPassword, &answer));
  EXPECT_EQ(ErrorNumber(answer), 1040u);
  ASSERT_TRUE(root->Write({kComQuit}, 0));
  EXPECT_TRUE(root->ClosedWithin(60000));
  EXPECT_TRUE(WaitUntil([&] { return table_.login_slots().taken() == 0; }));
  RawClient fourth_app;
  ASSERT_TRUE(fourth_app.Connect(listener_->port()));
  ASSERT_TRUE(fourth_app.Login("app", kPassword, &answer));
  EXPECT_EQ(answer.at(0), kOkHead) << ErrorNumber(answer);
}

TEST_F(SessionRecords, AKillReachesTheConnectionThroughTheTableButADeadlockMarkDoesNot) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::unique_ptr<RawClient> client = LoggedIn();
  const uint32_t id = client->greeting().connection_id;
  // A deadlock victim's mark is for its statement: the connection stays.
  table_.KillSession(id, -3);
  Bytes answer;
  uint8_t sequence = 0;
  ASSERT_TRUE(client->Write({kComPing}, 0));
  ASSERT_TRUE(client->Read(&answer, &sequence));
  EXPECT_EQ(answer.at(0), kOkHead);
  // The system's sessions are not the clients' to kill.
  ASSERT_NO_FATAL_FAILURE(AddSystemSessions(1));
  const uint32_t system_id = system_sessions_[0]->id();
  Bytes kill{kComProcessKill, static_cast<uint8_t>(system_id), static_cast<uint8_t>(system_id >> 8), 0, 0};
  ASSERT_TRUE(client->Write(kill, 0));
  ASSERT_TRUE(client->Read(&answer, &sequence));
  EXPECT_EQ(ErrorNumber(answer), 1094u);
  EXPECT_EQ(system_sessions_[0]->kill_state.load(), kKillNone);
  // A connection kill ends it within a wait slice of its idle read.
  std::unique_ptr<RawClient> other = LoggedIn();
  table_.KillSession(id, kKillConnection);
  EXPECT_TRUE(client->ClosedWithin(60000));
  EXPECT_TRUE(WaitUntil([&] { return !Registered(id); }));
  ASSERT_TRUE(other->Write({kComPing}, 0));
  ASSERT_TRUE(other->Read(&answer, &sequence));
  EXPECT_EQ(answer.at(0), kOkHead);
}

}  // namespace
}  // namespace trelun::mysql
