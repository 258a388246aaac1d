// The native listener over real TCP connections: binding, the per-
// connection trace line, a failed thread start, logins through the
// listener and many sessions ending together.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "platform/tests/support/wait_until.h"
#include "server/protocol/native/native_listener.h"
#include "server/protocol/tests/support/native_client.h"
#include "server/system/accounts/memory_account_store.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::native::testing {
namespace {

using platform::testing::WaitUntil;

// Starts a NativeListener on the loopback and talks to it through NativeClient, with sessions on
// threads of their own. A test fills in the settings of a ListenerRig, then calls Make and Start,
// in that order, since Make hands the settings to the listener. Start(true) opens a port that the
// test reads back with port(). Because the server runs beside the test, a state is checked after a
// reply, a close seen by the client or a bounded wait has shown that the server got there.
constexpr const char* kPassword = "s3cret";

// Counts rather than searches, so that a line written twice fails a test as well.
size_t CountCode(trelun::testing::TraceCapture& trace, int32_t code) {
  size_t n = 0;
  for (const auto& line : trace.Lines()) n += line.code == code ? 1 : 0;
  return n;
}

struct ListenerRig {
  ListenerRig() {
    settings.listen_ipv4 = kLoopbackIpv4;
    // Sessions wait in slices; short ones let a kill or a stop be noticed quickly.
    settings.slice_ms = 20;
    settings.default_database = "Trelun";
    MemoryAccountStore::AccountSpec alice;
    alice.name = "alice";
    alice.password = kPassword;
    store.AddAccount(alice);
    store.AddDatabase("Trelun");
    store.AddDatabase("Other");
  }
  NativeListener& Make() {
    listener = std::make_unique<NativeListener>(settings, &store, &gate, nullptr, &table, nullptr);
    return *listener;
  }

  NativeSettings settings;
  MemoryAccountStore store;
  FailedPasswordGate gate;
  CSessionManage table;
  // Declared last and so destroyed first: the listener holds pointers to the store, the gate and
  // the table above.
  std::unique_ptr<NativeListener> listener;
};

TEST(NativeListener, PortZeroStartsNothing) {
  trelun::testing::TraceCapture trace;
  ListenerRig rig;
  // No port is set here, and a plain Start() then reports success with nothing listening. A caller
  // has to ask running() to tell the two apart.
  EXPECT_EQ(rig.Make().Start(), kListenerStarted);
  EXPECT_FALSE(rig.listener->running());
  EXPECT_EQ(CountCode(trace, 10007005), 1u);
}

TEST(NativeListener, BusyPortIsRetriedThenRefused) {
  trelun::testing::TraceCapture trace;
  platform::Socket holder;
  // Port 0 lets the system pick a free port, which the holder keeps busy until Close.
  ASSERT_EQ(platform::Socket::Listen("127.0.0.1", 0, 4, &holder), platform::SocketStatus::kOk);
  ListenerRig rig;
  rig.settings.port = holder.LocalPort();
  rig.settings.bind_tries = 3;
  rig.settings.bind_pause_ms = 1;
  EXPECT_EQ(rig.Make().Start(), kListenerBindFailed);
  EXPECT_FALSE(rig.listener->running());
  // One line for the whole failed start, not one for each of the three tries.
  EXPECT_EQ(CountCode(trace, 10007002), 1u);
  // Freed, the same port binds.
  holder.Close();
  ListenerRig second;
  second.settings.port = rig.settings.port;
  EXPECT_EQ(second.Make().Start(), kListenerStarted);
  EXPECT_TRUE(second.listener->running());
}

TEST(NativeListener, TracesEachConnectionWhenAsked) {
  for (const bool traced : {false, true}) {
    trelun::testing::TraceCapture trace;
    ListenerRig rig;
    rig.settings.trace_connections = traced;
    ASSERT_EQ(rig.Make().Start(true), kListenerStarted);
    for (int i = 0; i < 3; ++i) {
      NativeClient client;
      ASSERT_TRUE(client.Connect(rig.listener->port()));
      NativeReply reply;
      // A finished connect may only mean that the system queued the connection. The reply shows
      // that a session is serving it, so its trace line can be counted without a wait.
      ASSERT_TRUE(client.Ask(0, &reply));
      EXPECT_EQ(+reply.header.command, formats::kNativeReplySuccess);
    }
    EXPECT_EQ(CountCode(trace, 10006001), traced ? 3u : 0u);
  }
}

TEST(NativeListener, ConnectionWithoutAThreadIsClosedAndTheNextServed) {
  trelun::testing::TraceCapture trace;
  ListenerRig rig;
  NativeListener& listener = rig.Make();
  std::atomic<int> starts{0};
  listener.SetThreadStarter([&starts](std::function<void()> fn) {
    // fetch_add returns the old value: the first connection sees 0 and gets no thread, the second
    // sees 1 and is served.
    if (starts.fetch_add(1) == 0) return false;
    std::thread(std::move(fn)).detach();
    return true;
  });
  ASSERT_EQ(listener.Start(true), kListenerStarted);
  NativeClient refused;
  ASSERT_TRUE(refused.Connect(listener.port()));
  EXPECT_TRUE(refused.ClosedByServer());
  EXPECT_EQ(CountCode(trace, 10006002), 1u);
  NativeClient served;
  ASSERT_TRUE(served.Connect(listener.port()));
  NativeReply reply;
  ASSERT_TRUE(served.Login("alice", kPassword, &reply));
  EXPECT_EQ(+reply.header.command, formats::kNativeReplySuccess);
}

TEST(NativeListener, LoginMatchesTheAcceptedPeer) {
  ListenerRig rig;
  MemoryAccountStore::AccountSpec root;
  root.name = "root";
  root.host = "localhost";
  root.password = "pw";
  rig.store.AddAccount(root);
  ASSERT_EQ(rig.Make().Start(true), kListenerStarted);
  NativeClient client;
  ASSERT_TRUE(client.Connect(rig.listener->port()));
  NativeReply reply;
  // True means that a reply came, not that the login worked; the header tells that. The account
  // matches because the client's loopback address counts as localhost.
  ASSERT_TRUE(client.Login("root", "pw", &reply));
  EXPECT_EQ(+reply.header.command, formats::kNativeReplySuccess);
  // The refusal is a reply on a connection that stays open, even though root is already logged in
  // on it.
  ASSERT_TRUE(client.Login("alice", "wrong", &reply));
  EXPECT_EQ(+reply.header.value, static_cast<uint32_t>(kAccessDeniedForUser));
}

TEST(NativeListener, AFullPoolEndsItsOldestAnonymousConnectionAndLoggedInOnesStay) {
  // A pool of two, and a connection limit of one logged-in session.
  ListenerRig rig;
  rig.settings.pre_login_limit = 2;
  rig.settings.connection_limit = 1;
  ASSERT_EQ(rig.Make().Start(true), kListenerStarted);
  NativeClient logged_in;
  ASSERT_TRUE(logged_in.Connect(rig.listener->port()));
  NativeReply reply;
  ASSERT_TRUE(logged_in.Login("alice", kPassword, &reply));
  ASSERT_EQ(+reply.header.command, formats::kNativeReplySuccess);
  NativeClient anonymous[3];
  for (NativeClient& client : anonymous) {
    ASSERT_TRUE(client.Connect(rig.listener->port()));
    // Waiting for the answer makes sure this connection is in the pool before the next one comes,
    // which fixes who is oldest. The pool goes from the first, to the first and second, to the
    // second and third.
    ASSERT_TRUE(client.Ask(0, &reply));
  }
  // The third anonymous one took the place of the first; the logged-in
  // session is in no pool and stays.
  EXPECT_TRUE(anonymous[0].ClosedByServer());
  EXPECT_TRUE(anonymous[1].Ask(0, &reply));
  EXPECT_TRUE(anonymous[2].Ask(0, &reply));
  EXPECT_TRUE(logged_in.Ask(0, &reply));
  // The limit counts logged-in sessions: a second login is refused and
  // its connection stays anonymous.
  ASSERT_TRUE(anonymous[1].Login("alice", kPassword, &reply));
  EXPECT_EQ(+reply.header.value, static_cast<uint32_t>(kTooManyConnections));
  // Frees the single login slot, without which the next login would be refused like the one
  // before.
  ASSERT_TRUE(logged_in.Logout("alice", &reply));
  ASSERT_TRUE(anonymous[2].Login("alice", kPassword, &reply));
  EXPECT_EQ(+reply.header.command, formats::kNativeReplySuccess);
  // The logout put the first one back in the pool, whose oldest it now is.
  EXPECT_TRUE(anonymous[1].Ask(0, &reply));
  // The slot count went 1 at the first login, 1 still after the refused one, 0 at the logout and 1
  // again now.
  EXPECT_EQ(rig.table.login_slots().taken(), 1);
}

// Many sessions log in, switch databases and log out while one is killed
// and the listener stops: every session ends and the table empties.
TEST(NativeListener, SessionsEndTogether) {
  constexpr int kClients = 64;
  ListenerRig rig;
  NativeListener& listener = rig.Make();
  ASSERT_EQ(listener.Start(true), kListenerStarted);
  std::atomic<int> logged_in{0};
  std::atomic<int> done{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&rig, &logged_in, &done, i] {
      NativeClient client;
      if (!client.Connect(rig.listener->port())) return;
      NativeReply reply;
      if (client.Login("alice", kPassword, &reply) && reply.header.command == formats::kNativeReplySuccess) {
        logged_in.fetch_add(1);
      }
      for (int round = 0; round < 20; ++round) {
        if (!client.Use(round % 2 == 0 ? "Other" : "Trelun", &reply)) break;
      }
      // A logout does not end the session, so the half that log out still count in the table
      // below.
      if (i % 2 == 0) (void)client.Logout("alice", &reply);
      // Counted before the blocking wait, so that the test can look at the table while all clients
      // are still connected.
      done.fetch_add(1);
      // Stay connected until the server ends the session.
      (void)client.ClosedByServer();
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return done.load() == kClients; }));
  EXPECT_EQ(logged_in.load(), kClients);
  EXPECT_EQ(rig.table.SessionCount(), static_cast<uint32_t>(kClients));
  // Kill one session, then stop the listener: all end.
  uint32_t victim = 0;
  {
    // The block ends the walk before the kill and carries out the id alone, so no pointer to a
    // record is used once its session may be gone.
    SessionWalk walk(rig.table);
    if (SessionInfo* first = walk.First(); first != nullptr) victim = first->id();
  }
  rig.table.KillSession(victim, 1);
  // The session ends on its own thread some time after the mark, hence the wait for 63.
  EXPECT_TRUE(WaitUntil([&] { return rig.table.SessionCount() == static_cast<uint32_t>(kClients - 1); }));
  EXPECT_TRUE(listener.StopWithin(platform::testing::kStateWaitBoundMs));
  // Checked without a wait: when StopWithin returns true, the sessions have already left the
  // table.
  EXPECT_EQ(rig.table.SessionCount(), 0u);
  // Has to follow the stop, because each client thread blocks until the server closes its
  // connection.
  for (std::thread& t : clients) t.join();
}

}  // namespace
}  // namespace trelun::native::testing
