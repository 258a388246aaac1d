// Clients that try to take a running server's connection slots or to get
// round an account's checks, over raw sockets and libmariadb on both ports
// of a real instance.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/native_command_header.h"
#include "platform/clock.h"
#include "server/protocol/tests/mysql_listener/raw_client.h"
#include "server/protocol/tests/support/native_client.h"
#include "tests/hostile_logins/shared_instance.h"

namespace trelun::e2e {
namespace {

using mysql::testing::RawClient;
using native::testing::NativeClient;
using native::testing::NativeReply;

constexpr int kAnonymousPerPort = 1000;
// A MySQL connection must log in within connect_timeout (10 s on a new
// instance) of its accept; within this much of the greetings the test can
// still see every anonymous one open.
constexpr uint64_t kSeenOpenWithinMs = 8000;
// The native codes of a refused login.
constexpr uint32_t kNativeDenied = 1560;
constexpr uint32_t kNativeExpired = 1565;
constexpr uint32_t kNativeLocked = 1562;
constexpr uint32_t kNativeTooMany = 77;

// The test process holds both ends' worth of descriptors for a moment: the
// services it starts inherit the raised limit too.
void RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= wanted) return;
  ASSERT_GE(limit.rlim_max, wanted) << "the hard limit of open files is too small for the test";
  limit.rlim_cur = wanted;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

bool StillOpen(platform::Socket& socket) {
  uint8_t byte = 0;
  size_t received = 0;
  const platform::SocketStatus status = socket.Receive(&byte, 1, &received, 0);
  return status == platform::SocketStatus::kTimeout || status == platform::SocketStatus::kWouldBlock;
}

// 0 when the native login succeeded, else its code (or UINT32_MAX when the
// connection ended).
uint32_t NativeLogin(uint16_t port, const std::string& user, const std::string& password) {
  NativeClient client;
  NativeReply reply;
  if (!client.Connect(port) || !client.Login(user, password, &reply)) return UINT32_MAX;
  return reply.header.command == formats::kNativeReplySuccess ? 0 : reply.header.value;
}

// A command with a text argument; the first byte of its answer.
uint8_t RawCommand(RawClient& client, uint8_t command, const std::string& text) {
  mysql::testing::Bytes packet{command};
  packet.insert(packet.end(), text.begin(), text.end());
  mysql::testing::Bytes answer;
  uint8_t sequence = 0;
  if (!client.Write(packet, 0) || !client.Read(&answer, &sequence) || answer.empty()) return 0xEE;
  return answer[0];
}

// The first column of the one row of a text result of one column (with
// the EOF packets of a client that did not ask to do without them).
std::string RawFirstValue(RawClient& client, const std::string& query) {
  mysql::testing::Bytes packet{mysql::kComQuery};
  packet.insert(packet.end(), query.begin(), query.end());
  if (!client.Write(packet, 0)) return "<send failed>";
  mysql::testing::Bytes answer;
  uint8_t sequence = 0;
  for (int i = 0; i < 3; ++i) {  // column count, column, EOF
    if (!client.Read(&answer, &sequence) || answer.empty() || answer[0] == mysql::kErrHead) return "<error>";
  }
  if (!client.Read(&answer, &sequence) || answer.empty() || answer[0] >= 0xFB) return "<no row>";
  const std::string value(answer.begin() + 1, answer.begin() + 1 + answer[0]);
  if (!client.Read(&answer, &sequence)) return "<no end>";  // the closing EOF
  return value;
}

// COM_CHANGE_USER answered with the greeting's challenge, naming `database`
// (empty: none) and the native method.
mysql::testing::Bytes ChangeUserPacket(RawClient& client, const std::string& user, const std::string& password,
                                       const std::string& database) {
  const mysql::testing::Bytes auth = ScrambleNativePassword(password, client.greeting().challenge);
  mysql::testing::Bytes packet{mysql::kComChangeUser};
  packet.insert(packet.end(), user.begin(), user.end());
  packet.push_back(0);
  packet.push_back(static_cast<uint8_t>(auth.size()));
  packet.insert(packet.end(), auth.begin(), auth.end());
  packet.insert(packet.end(), database.begin(), database.end());
  packet.push_back(0);
  packet.push_back(33);  // utf8_general_ci
  packet.push_back(0);
  const std::string method = mysql::kNativePasswordMethod;
  packet.insert(packet.end(), method.begin(), method.end());
  packet.push_back(0);
  return packet;
}

class HostileLogins : public SharedInstanceTest {
 protected:
  static void SetUpTestSuite() {
    RaiseDescriptorLimit(4 * kAnonymousPerPort + 512);
    if (::testing::Test::HasFatalFailure()) return;
    // The native bound is long here so that the anonymous connections of a
    // test stay for it; its own test shortens it.
    StartShared("NativeAnonymousSeconds=600\n");
  }
};

// Runs first in a run of the whole program: no other logged-in session
// but the suite's root connection holds a slot.
TEST_F(HostileLogins, TheLimitKeepsOneSlotForSuperOnBothPorts) {
  Root("CREATE USER 'slot_app'@'%' IDENTIFIED BY 'pw'");
  const std::string before = root_->Value("SELECT @@GLOBAL.max_connections");
  ASSERT_FALSE(before.empty());
  Root("SET GLOBAL max_connections = 2");
  {
    Session app;
    ASSERT_TRUE(app.Open(MySqlPort(), "slot_app", "pw")) << app.message();
    Session refused;
    EXPECT_FALSE(refused.Open(MySqlPort(), "slot_app", "pw"));
    EXPECT_EQ(refused.error(), 1040u);
    EXPECT_EQ(NativeLogin(NativePort(), "slot_app", "pw"), kNativeTooMany);
    Session super;
    ASSERT_TRUE(super.Open(MySqlPort(), "root", RootPassword())) << super.message();
    Session past;
    EXPECT_FALSE(past.Open(MySqlPort(), "root", RootPassword()));
    EXPECT_EQ(past.error(), 1040u);
    EXPECT_EQ(NativeLogin(NativePort(), "root", RootPassword()), kNativeTooMany);
  }
  Root("SET GLOBAL max_connections = " + before);
  Root("DROP USER 'slot_app'@'%'");
}

TEST_F(HostileLogins, RootLogsInWhileAThousandAnonymousConnectionsAreOpenOnEachPort) {
  std::vector<std::unique_ptr<NativeClient>> native(kAnonymousPerPort);
  for (auto& client : native) {
    client = std::make_unique<NativeClient>();
    NativeReply reply;
    ASSERT_TRUE(client->Connect(NativePort()));
    ASSERT_TRUE(client->Ask(0, &reply));  // the session exists and is served
  }
  std::vector<std::unique_ptr<RawClient>> mysql(kAnonymousPerPort);
  const uint64_t first_greeting = platform::MonotonicMs();
  for (auto& client : mysql) {
    client = std::make_unique<RawClient>();
    mysql::testing::Greeting greeting;
    ASSERT_TRUE(client->Connect(MySqlPort()));
    ASSERT_TRUE(client->ReadGreeting(&greeting));
  }

  Session root;
  ASSERT_TRUE(root.Open(MySqlPort(), "root", RootPassword())) << root.error() << " " << root.message();
  EXPECT_EQ(root.Value("SELECT 1"), "1");
  EXPECT_EQ(NativeLogin(NativePort(), "root", RootPassword()), 0u);
  const uint64_t logged_in = platform::MonotonicMs();

  // Nothing of the above closed an anonymous connection: the native ones
  // still answer, the MySQL ones are open unless their time bound has come.
  for (auto& client : native) {
    NativeReply reply;
    EXPECT_TRUE(client->Ask(0, &reply));
  }
  if (logged_in - first_greeting < kSeenOpenWithinMs) {
    int open = 0;
    for (auto& client : mysql) open += StillOpen(client->socket()) ? 1 : 0;
    EXPECT_EQ(open, kAnonymousPerPort);
  } else {
    std::cerr << "the MySQL connections took " << logged_in - first_greeting
              << " ms: their time bound may have ended some, so they are not counted\n";
  }
}

// Two accounts of one name; the client (127.0.0.1, "localhost") matches
// both unless said.
struct AccountPair {
  const char* name;
  const char* host1;
  const char* options1;  // after IDENTIFIED BY 'one'
  const char* host2;     // IDENTIFIED BY 'two'
  const char* password;
  unsigned int mysql_error;  // 0: logged in as the winner
  uint32_t native_code;      // 0: logged in
  const char* winner;        // the account host CURRENT_USER() names
};

TEST_F(HostileLogins, TheMostSpecificMatchingHostDecidesOnBothPorts) {
  const AccountPair pairs[] = {
      {"exact name before %", "localhost", "", "%", "one", 0, 0, "localhost"},
      {"exact name: the wider password is refused", "localhost", "", "%", "two", 1045, kNativeDenied, ""},
      {"locked exact name: no way round", "localhost", " ACCOUNT LOCK", "%", "two", 1045, kNativeDenied, ""},
      // Only the right password learns of the lock, as MySQL tells it.
      {"locked exact name, its own password", "localhost", " ACCOUNT LOCK", "%", "one", 3118, kNativeLocked, ""},
      {"expired exact name: no way round", "localhost", " PASSWORD EXPIRE", "%", "two", 1045, kNativeDenied, ""},
      {"exact address before a pattern", "127.0.0.1", "", "127.0.0.%", "one", 0, 0, "127.0.0.1"},
      {"a pattern before %", "127.0.0.%", "", "%", "two", 1045, kNativeDenied, ""},
      {"netmask before a pattern", "127.0.0.0/255.255.255.0", "", "127.%", "one", 0, 0, "127.0.0.0/255.255.255.0"},
      {"longer pattern first", "127.%", "", "127.0.0.%", "two", 0, 0, "127.0.0.%"},
      {"created later, still more specific", "%", "", "localhost", "two", 0, 0, "localhost"},
      {"a locked account that does not match is no bar", "10.9.9.9", " ACCOUNT LOCK", "%", "two", 0, 0, "%"},
  };
  int number = 0;
  for (const AccountPair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    const std::string user = "pair" + std::to_string(number++);
    Root("CREATE USER '" + user + "'@'" + pair.host1 + "' IDENTIFIED BY 'one'" + pair.options1);
    Root("CREATE USER '" + user + "'@'" + pair.host2 + "' IDENTIFIED BY 'two'");
    {
      Session client;
      const bool opened = client.Open(MySqlPort(), user, pair.password);
      EXPECT_EQ(opened ? 0u : client.error(), pair.mysql_error) << client.message();
      if (opened) EXPECT_EQ(client.Value("SELECT CURRENT_USER()"), user + "@" + pair.winner);
    }
    EXPECT_EQ(NativeLogin(NativePort(), user, pair.password), pair.native_code);
    Root("DROP USER '" + user + "'@'" + pair.host1 + "'");
    Root("DROP USER '" + user + "'@'" + pair.host2 + "'");
  }
}

TEST_F(HostileLogins, AnExpiredMoreSpecificAccountIsRefusedWithItsOwnPassword) {
  Root("CREATE USER 'dave'@'localhost' IDENTIFIED BY 'one' PASSWORD EXPIRE");
  Root("CREATE USER 'dave'@'%' IDENTIFIED BY 'two'");
  Session client;
  EXPECT_FALSE(client.Open(MySqlPort(), "dave", "one"));
  EXPECT_NE(client.error(), 0u);
  EXPECT_NE(client.error(), 1045u) << client.message();  // the password was right: it learns of the expiry
  EXPECT_EQ(NativeLogin(NativePort(), "dave", "one"), kNativeExpired);
  Root("DROP USER 'dave'@'localhost'");
  Root("DROP USER 'dave'@'%'");
}

TEST_F(HostileLogins, WrongPasswordsFromOneAddressDoNotLockTheAccountForAnother) {
  Root("CREATE USER 'gated'@'%' IDENTIFIED BY 'pw'");
  // "MaxPasswordError" is 16: the seventeenth failure closes the gate.
  for (int i = 0; i < 17; ++i) {
    Session guess;
    EXPECT_FALSE(guess.Open(MySqlPort(), "gated", "guess", "127.0.0.2"));
    EXPECT_EQ(guess.error(), 1045u) << i;
  }
  {
    Session blocked;
    EXPECT_FALSE(blocked.Open(MySqlPort(), "gated", "pw", "127.0.0.2"));
    EXPECT_EQ(blocked.error(), 1045u);
  }
  {
    // Another address, either port.
    Session elsewhere;
    EXPECT_TRUE(elsewhere.Open(MySqlPort(), "gated", "pw")) << elsewhere.message();
    EXPECT_EQ(NativeLogin(NativePort(), "gated", "pw"), 0u);
  }
  Root("FLUSH PRIVILEGES");
  {
    Session cleared;
    EXPECT_TRUE(cleared.Open(MySqlPort(), "gated", "pw", "127.0.0.2")) << cleared.message();
  }
  Root("DROP USER 'gated'@'%'");
}

TEST_F(HostileLogins, ChangeUserStartsTheSessionAsANewLoginWould) {
  Root("CREATE DATABASE change_user_db");
  Root("CREATE USER 'changed'@'%' IDENTIFIED BY 'pw'");
  Root("GRANT ALL ON change_user_db.* TO 'changed'@'%'");
  Session session;
  ASSERT_TRUE(session.Open(MySqlPort(), "root", RootPassword())) << session.message();
  const std::string global_mode = session.Value("SELECT @@GLOBAL.sql_mode");
  ASSERT_TRUE(session.Run("USE change_user_db"));
  ASSERT_TRUE(session.Run("SET autocommit = 0"));
  ASSERT_TRUE(session.Run("SET sql_mode = 'ANSI_QUOTES'"));
  ASSERT_EQ(session.Value("SELECT @@autocommit"), "0");
  ASSERT_TRUE(session.ChangeUser("changed", "pw")) << session.message();
  EXPECT_EQ(session.Value("SELECT CURRENT_USER()"), "changed@%");
  EXPECT_EQ(session.Value("SELECT @@autocommit"), "1");
  EXPECT_EQ(session.Value("SELECT @@sql_mode"), global_mode);
  // A database the packet names is the new current one.
  ASSERT_TRUE(session.ChangeUser("changed", "pw", "change_user_db")) << session.message();
  EXPECT_EQ(session.Value("SELECT DATABASE()"), "change_user_db");

  // The client library names its current database in the packet when it is
  // given none: over a raw socket, a packet that names none leaves none.
  RawClient raw;
  mysql::testing::Bytes answer;
  ASSERT_TRUE(raw.Connect(MySqlPort()));
  ASSERT_TRUE(raw.Login("root", RootPassword(), &answer));
  ASSERT_EQ(answer.at(0), mysql::kOkHead);
  ASSERT_EQ(RawCommand(raw, mysql::kComInitDb, "change_user_db"), mysql::kOkHead);
  ASSERT_EQ(RawFirstValue(raw, "SELECT IFNULL(DATABASE(), 'none')"), "change_user_db");
  ASSERT_TRUE(raw.Write(ChangeUserPacket(raw, "changed", "pw", ""), 0));
  uint8_t sequence = 0;
  ASSERT_TRUE(raw.Read(&answer, &sequence));
  ASSERT_EQ(answer.at(0), mysql::kOkHead) << mysql::testing::ErrorNumber(answer);
  EXPECT_EQ(RawFirstValue(raw, "SELECT IFNULL(DATABASE(), 'none')"), "none");
  Root("DROP USER 'changed'@'%'");
  Root("DROP DATABASE change_user_db");
}

TEST_F(HostileLogins, OtherAccountsGrantsNeedSelectOnMysqlNotProcess) {
  Root("CREATE DATABASE sight_db");
  Root("CREATE TABLE sight_db.t (a INT)");
  Root("CREATE USER 'granted'@'%' IDENTIFIED BY 'pw'");
  Root("GRANT SELECT ON sight_db.* TO 'granted'@'%'");
  Root("GRANT INSERT ON sight_db.t TO 'granted'@'%'");
  Root("CREATE USER 'watcher'@'%' IDENTIFIED BY 'pw'");
  Root("GRANT PROCESS ON *.* TO 'watcher'@'%'");
  const std::string of_granted = " WHERE USER = 'granted'";
  {
    Session watcher;
    ASSERT_TRUE(watcher.Open(MySqlPort(), "watcher", "pw")) << watcher.message();
    EXPECT_EQ(watcher.Rows("SHOW GRANTS FOR 'granted'@'%'"), -1);
    EXPECT_EQ(watcher.error(), 1044u) << watcher.message();
    EXPECT_EQ(watcher.Rows("SELECT * FROM information_schema.SCHEMA_PRIVILEGES" + of_granted), 0);
    EXPECT_EQ(watcher.Rows("SELECT * FROM information_schema.TABLE_PRIVILEGES" + of_granted), 0);
    const long db_rows = watcher.Rows("SELECT * FROM mysql.db WHERE User = 'granted'");
    EXPECT_TRUE(db_rows == 0 || (db_rows == -1 && watcher.error() == 1142u)) << db_rows << " " << watcher.message();
    const long table_rows = watcher.Rows("SELECT * FROM mysql.tables_priv WHERE User = 'granted'");
    EXPECT_TRUE(table_rows == 0 || (table_rows == -1 && watcher.error() == 1142u))
        << table_rows << " " << watcher.message();
    // Its own grants it always sees.
    EXPECT_GE(watcher.Rows("SHOW GRANTS"), 1);
  }
  Root("GRANT SELECT ON mysql.* TO 'watcher'@'%'");
  {
    Session watcher;
    ASSERT_TRUE(watcher.Open(MySqlPort(), "watcher", "pw")) << watcher.message();
    EXPECT_GE(watcher.Rows("SHOW GRANTS FOR 'granted'@'%'"), 2) << watcher.message();
    EXPECT_EQ(watcher.Rows("SELECT * FROM information_schema.SCHEMA_PRIVILEGES" + of_granted), 1);
    EXPECT_EQ(watcher.Rows("SELECT * FROM information_schema.TABLE_PRIVILEGES" + of_granted), 1);
    EXPECT_EQ(watcher.Rows("SELECT * FROM mysql.db WHERE User = 'granted'"), 1) << watcher.message();
    EXPECT_EQ(watcher.Rows("SELECT * FROM mysql.tables_priv WHERE User = 'granted'"), 1) << watcher.message();
  }
  Root("DROP USER 'watcher'@'%'");
  Root("DROP USER 'granted'@'%'");
  Root("DROP DATABASE sight_db");
}

// A native connection that never logs in ends at its bound however often
// it probes; the bound is made short here, so the instance is its own.
TEST_F(ServiceInstance, AnAnonymousNativeConnectionIsClosedAtItsBoundWhileItProbes) {
  AddSystemKeys("NativeAnonymousSeconds=2\n");
  const CommandResult started = Config("start");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  NativeClient client;
  ASSERT_TRUE(client.Connect(native_port_));
  const uint64_t opened = platform::MonotonicMs();
  int answered = 0;
  NativeReply reply;
  // The safety net only bounds a server that never closes it.
  while (client.Ask(0, &reply) && platform::MonotonicMs() - opened < 120000) {
    ++answered;
    platform::SleepMs(100);
  }
  EXPECT_TRUE(client.ClosedByServer());
  EXPECT_GE(platform::MonotonicMs() - opened, 2000u);  // not before its bound
  EXPECT_GE(answered, 1);
  // A login on a new connection is not bound so.
  EXPECT_EQ(NativeLogin(native_port_, "root", password_), 0u);
  (void)Config("stop");
}

}  // namespace
}  // namespace trelun::e2e
