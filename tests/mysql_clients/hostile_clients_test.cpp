// Clients that try to hold the server's threads before they log in, against
// the stand-in server in a process of its own, over real sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "server/protocol/mysql/mysql_settings.h"
#include "server/protocol/tests/mysql_listener/raw_client.h"
#include "tests/mysql_clients/client_connection.h"
#include "tests/mysql_clients/stand_in_server.h"

namespace trelun::e2e {
namespace {

using mysql::testing::Bytes;
using mysql::testing::ErrorNumber;
using mysql::testing::RawClient;

// Safety nets only: the tests wait on states, and these bound the wait.
constexpr uint64_t kSafetyMs = 60000;

// A client that sends its handshake response a byte at a time. The
// response announces 4000 bytes, so at a byte every 20 ms it would take
// 80 s, longer than the safety net: only the server can end it.
class Trickler {
 public:
  bool Start(uint16_t port) {
    mysql::testing::Greeting greeting;
    if (!client_.Connect(port) || !client_.ReadGreeting(&greeting)) return false;
    wire_ = {0xA0, 0x0F, 0x00, 0x01};  // 4000 bytes, sequence number 1
    wire_.resize(4 + 4000, 'x');
    return true;
  }
  // One more byte; false once the server has ended the connection.
  bool Step() {
    if (cut_) return false;
    Drain();
    if (!cut_ && at_ < wire_.size() && !client_.SendRaw(Bytes{wire_[at_++]})) cut_ = true;
    return !cut_;
  }
  bool cut() const { return cut_; }
  // What the server sent after its greeting.
  const Bytes& answer() const { return answer_; }

 private:
  void Drain() {
    uint8_t buffer[256];
    for (;;) {
      size_t got = 0;
      const platform::SocketStatus status = client_.socket().Receive(buffer, sizeof buffer, &got, 0);
      if (status == platform::SocketStatus::kOk) {
        answer_.insert(answer_.end(), buffer, buffer + got);
        continue;
      }
      if (status != platform::SocketStatus::kWouldBlock && status != platform::SocketStatus::kTimeout) cut_ = true;
      return;
    }
  }

  RawClient client_;
  Bytes wire_;
  size_t at_ = 0;
  bool cut_ = false;
  Bytes answer_;
};

// Polls the server until its connections still logging in are `count`.
StandInServer::Stats WaitForLoggingIn(StandInServer& server, int count) {
  const uint64_t end = platform::MonotonicMs() + kSafetyMs;
  StandInServer::Stats stats = server.ReadStats();
  while (stats.logging_in != count && platform::MonotonicMs() < end) {
    platform::SleepMs(10);
    stats = server.ReadStats();
  }
  return stats;
}

TEST(HostileClients, TrickledHandshakesAreCutAtTheLoginDeadline) {
  StandInServer server({"--connect-ms", "3000"});
  ASSERT_NE(server.port(), 0);
  std::vector<Trickler> tricklers(100);
  for (Trickler& trickler : tricklers) ASSERT_TRUE(trickler.Start(server.port()));

  // While they trickle, a client of the library logs in. The login has the
  // same short deadline: a loaded machine may make one attempt miss it.
  bool logged_in = false;
  for (int attempt = 0; attempt < 5 && !logged_in; ++attempt) {
    for (Trickler& trickler : tricklers) (void)trickler.Step();
    Connection normal;
    logged_in = normal.Open("127.0.0.1", server.port()) && mysql_ping(normal.get()) == 0;
  }
  EXPECT_TRUE(logged_in);

  const uint64_t end = platform::MonotonicMs() + kSafetyMs;
  size_t open = tricklers.size();
  while (open > 0 && platform::MonotonicMs() < end) {
    open = 0;
    for (Trickler& trickler : tricklers) open += trickler.Step() ? 1 : 0;
    platform::SleepMs(20);
  }
  EXPECT_EQ(open, 0u) << "trickled handshakes still held after " << kSafetyMs << " ms";
  for (const Trickler& trickler : tricklers) {
    // The reason, when it arrived before the close: a time-out.
    if (trickler.answer().size() > 4) {
      EXPECT_EQ(ErrorNumber(Bytes(trickler.answer().begin() + 4, trickler.answer().end())), 1159u);
    }
  }
  const StandInServer::Stats stats = WaitForLoggingIn(server, 0);
  EXPECT_EQ(stats.logging_in, 0);
  EXPECT_GE(stats.aborted, tricklers.size());
  EXPECT_LE(stats.most_logging_in, 2 * mysql::kDefaultMaxConnections);  // the default limit
}

TEST(HostileClients, AFullPreLoginPoolEndsItsOldestForEachNewcomer) {
  // The deadline is long here: the held connections stay until the pool
  // ends them, so that the counts are states, not races.
  StandInServer server({"--connect-ms", "60000", "--pre-login-limit", "8"});
  ASSERT_NE(server.port(), 0);
  std::vector<RawClient> held(8);
  for (RawClient& client : held) {
    mysql::testing::Greeting greeting;
    ASSERT_TRUE(client.Connect(server.port()));
    ASSERT_TRUE(client.ReadGreeting(&greeting));
  }
  EXPECT_EQ(server.ReadStats().logging_in, 8);

  // Each newcomer is greeted, and the oldest held one is closed for it.
  std::vector<RawClient> newcomers(3);
  for (size_t i = 0; i < newcomers.size(); ++i) {
    mysql::testing::Greeting greeting;
    ASSERT_TRUE(newcomers[i].Connect(server.port()));
    ASSERT_TRUE(newcomers[i].ReadGreeting(&greeting));
    EXPECT_TRUE(held[i].ClosedWithin(kSafetyMs)) << i;
  }
  StandInServer::Stats stats = WaitForLoggingIn(server, 8);
  EXPECT_EQ(stats.logging_in, 8);
  EXPECT_LE(stats.most_logging_in, 16);  // never past twice the pool
  EXPECT_EQ(stats.refused, 0u);
  // A library client logs in while the pool is full.
  Connection library;
  ASSERT_TRUE(library.Open("127.0.0.1", server.port())) << mysql_error(library.get());
  EXPECT_EQ(mysql_ping(library.get()), 0);
  EXPECT_TRUE(held[3].ClosedWithin(kSafetyMs));
}

}  // namespace
}  // namespace trelun::e2e
