// A connect to this machine that finds nothing listening starts the local
// services once, then connects again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "client/connection/native_connection.h"
#include "client/tests/support/scripted_server.h"
#include "core/common/result_codes.h"
#include "platform/paths.h"
#include "platform/tests/support/reserved_port.h"

namespace trelun::client {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedPeer;
using testing::ScriptedServer;

// Nothing listens on this port at first, so a connect to it is refused until a starter sets up a
// server there.
uint16_t ClosedPort() { return platform::testing::ReservePort(); }

class CountingStarter : public LocalServiceStarter {
 public:
  explicit CountingStarter(std::function<bool()> start) : start_(std::move(start)) {}
  bool StartLocalServices() override {
    // The call is counted before the start runs, so a start that fails counts too.
    ++calls;
    return start_();
  }
  int calls = 0;

 private:
  std::function<bool()> start_;
};

TEST(LocalStart, StartsTheServicesOnceThenConnectsAndLogsIn) {
  const uint16_t port = ClosedPort();
  // The pointer is declared before the connection and so destroyed after it; the script can see
  // the connection close before its server goes away.
  std::unique_ptr<ScriptedServer> server;
  auto starter = std::make_shared<CountingStarter>([&] {
    // The server comes into being only inside the starter. The first connect therefore finds
    // nothing, and the second reaches the script.
    server = std::make_unique<ScriptedServer>("127.0.0.1", port);
    server->Play({[port](ScriptedPeer& peer) {
      peer.AnswerOpen(port);
      peer.WaitForClose();
    }});
    return server->port() == port;
  });
  ConnectionOptions options;
  options.local_starter = starter;
  NativeConnection connection(options);
  ASSERT_EQ(connection.OpenAddress("127.0.0.1", port, "u", "p"), kOk);
  EXPECT_EQ(starter->calls, 1);
  // One attempt is refused, and one succeeds after the start.
  EXPECT_EQ(connection.connect_attempts(), 2);
  EXPECT_TRUE(connection.logged_in());
}

// Names are gathered in a set, since a directory is listed in no particular order and two listings
// are to be compared.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(LocalStart, WithoutRegisteredServicesItRetriesAndNeverCreatesTheStatusBlock) {
  const std::string objects = platform::InstanceObjectFolder();
  const std::set<std::string> before = Names(objects);
  // The real starter runs inside the counting one, so the test sees both its result and how often
  // it is asked.
  auto starter = std::make_shared<CountingStarter>([] { return RegisteredServiceStarter(5000).StartLocalServices(); });
  ConnectionOptions options;
  options.local_starter = starter;
  NativeConnection connection(options);
  connection.SetServer(0x7F000001, ClosedPort());
  EXPECT_EQ(connection.Connect(true), kConnectServerFailed);
  // One attempt, a failed start, then four more.
  EXPECT_EQ(connection.connect_attempts(), 5);
  EXPECT_EQ(starter->calls, 1);
  // Equal listings before and after show that neither the connects nor the failed start left an
  // object behind.
  EXPECT_EQ(Names(objects), before);
  // Not again on this connection until a login succeeds.
  EXPECT_EQ(connection.Connect(false), kConnectServerFailed);
  EXPECT_EQ(starter->calls, 1);
}

TEST(LocalStart, OnlyLocalAddressesStartServices) {
  EXPECT_TRUE(IsLocalAddress(0x7F000001));
  EXPECT_FALSE(IsLocalAddress(0xC0000201));  // 192.0.2.1, a documentation address
}

}  // namespace
}  // namespace trelun::client
