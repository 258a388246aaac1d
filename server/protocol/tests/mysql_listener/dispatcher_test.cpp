// The command dispatcher behind a real listener, talked to at the byte
// level, with a scripted statement engine in place of the query layers.
#include "server/protocol/mysql/command_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "platform/clock.h"
#include "server/protocol/mysql/mysql_connection.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/protocol_counters.h"
#include "server/protocol/tests/mysql_listener/raw_client.h"
#include "server/system/accounts/memory_account_store.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/mysql_login_part.h"
#include "server/system/sessions/session_create.h"

namespace trelun::mysql {
namespace {

using testing::Bytes;
using testing::DeflatedFrame;
using testing::ErrorNumber;
using testing::Packet;
using testing::RawClient;
using testing::SqlState;

constexpr char kPassword[] = "s3cret";

// Statements are words separated by ';':
//   ok        OK, with the word's offset as its affected rows
//   deadlock  the deadlock code; begin opens a transaction first
//   recall    the cluster's recall code
//   partial   one packet of a result, then a failure
//   throw     a C++ exception
//   var       OK with affected rows 1 when @marker exists, else 0
//   option    OK with the multi-statement option as affected rows
//   anything else fails with kFailed
class ScriptedEngine : public UnbuiltStatementEngine {
 public:
  int32_t RunQuery(CMySQLSession& session, StatementRun* run) override {
    const size_t end = std::min(run->text.find(';', run->offset), run->text.size());
    run->next_offset = end == run->text.size() ? end : end + 1;
    const std::string_view word = run->text.substr(run->offset, end - run->offset);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      attempt_ns_.push_back(platform::MonotonicNs());
    }
    if (word == "ok") {
      run->affected_rows = run->offset;
      return kOk;
    }
    if (word == "begin") {
      in_transaction_ = true;
      return kOk;
    }
    if (word == "deadlock") return kDeadlock;
    if (word == "recall") return kSlaveStateException;
    if (word == "partial") {
      run->result_started = true;
      (void)session.connection().SendPacket(Bytes{1});  // a column count
      return kFailed;
    }
    if (word == "throw") throw std::runtime_error("a handler's fault");
    if (word == "var") {
      run->affected_rows = session.FindUserVariable("marker") != nullptr ? 1 : 0;
      return kOk;
    }
    if (word == "option") {
      run->affected_rows = session.part().multi_statement_option;
      return kOk;
    }
    return kFailed;
  }
  bool InTransaction(const CMySQLSession&) const override { return in_transaction_; }
  void RollbackTransaction(CMySQLSession&) override {
    in_transaction_ = false;
    rollbacks_.fetch_add(1);
  }
  void ResetSession(CMySQLSession&) override {
    in_transaction_ = false;
    resets_.fetch_add(1);
  }

  std::vector<uint64_t> TakeAttempts() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<uint64_t> taken;
    taken.swap(attempt_ns_);
    return taken;
  }
  int rollbacks() const { return rollbacks_.load(); }
  int resets() const { return resets_.load(); }

 private:
  std::mutex mutex_;
  std::vector<uint64_t> attempt_ns_;
  std::atomic<bool> in_transaction_{false};
  std::atomic<int> rollbacks_{0};
  std::atomic<int> resets_{0};
};

// Every new session gets @marker through the session's own interface.
void SetMarker(CMySQLSession& session, void*) {
  ValueCell value{};
  value.SetIntFrom16(7);
  ASSERT_EQ(session.SetUserVariable("marker", value), kOk);
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryAccountStore::AccountSpec root;
    root.name = "root";
    root.password = kPassword;
    root.privileges = kPrivilegeSuper | kPrivilegeShutdown | kPrivilegeProcess | kPrivilegeReload;
    (void)store_.AddAccount(root);
    MemoryAccountStore::AccountSpec plain = root;
    plain.name = "plain";
    plain.privileges = 0;
    (void)store_.AddAccount(plain);
    store_.AddDatabase("Trelun");
    store_.AddDatabase("testdb");
    dispatcher_.SetSessionHook(SetMarker, nullptr);
    MySqlSettings settings;
    settings.listen_ipv4 = kLoopbackIpv4;
    settings.bind_retry_budget_s = 0;
    settings.enable_compress = true;  // for the clients that ask for it
    listener_ = std::make_unique<MySqlListener>(settings, &store_, &dispatcher_);
    ASSERT_EQ(listener_->Start(true), kOk);
  }
  void TearDown() override { listener_->Stop(); }

  // A logged-in client.
  std::unique_ptr<RawClient> Connect(const std::string& user = "root", uint32_t extra_capabilities = 0) {
    auto client = std::make_unique<RawClient>();
    Bytes answer;
    EXPECT_TRUE(client->Connect(listener_->port()));
    EXPECT_TRUE(client->Login(user, kPassword, &answer, extra_capabilities));
    EXPECT_EQ(answer.at(0), kOkHead);
    return client;
  }
  // Sends a command and reads one reply packet (its sequence number must
  // follow the command's).
  static Bytes Ask(RawClient& client, const Bytes& command) {
    Bytes answer;
    uint8_t sequence = 0xFF;
    EXPECT_TRUE(client.Write(command, 0));
    EXPECT_TRUE(client.Read(&answer, &sequence));
    EXPECT_EQ(sequence, 1);
    return answer;
  }
  static Bytes Query(std::string_view text) {
    Bytes command{kComQuery};
    command.insert(command.end(), text.begin(), text.end());
    return command;
  }
  static std::string Message(const Bytes& err) { return std::string(err.begin() + 9, err.end()); }
  static uint16_t OkStatus(const Bytes& ok) {
    // head, then two one-byte length-encoded numbers in these tests
    return static_cast<uint16_t>(Load16(ok.data() + 3));
  }

  MemoryAccountStore store_;
  ScriptedEngine engine_;
  CommandDispatcher dispatcher_{&engine_, nullptr};
  std::unique_ptr<MySqlListener> listener_;
};

TEST_F(DispatcherTest, EachCommandGetsItsReply) {
  auto client = Connect();
  struct Case {
    Bytes command;
    uint8_t head;
    uint16_t error;  // for ERR
    const char* sqlstate;
  };
  const Case cases[] = {
      {{kComPing}, kOkHead, 0, ""},
      {{kComCreateDb, 'x'}, kErrHead, 1047, "08S01"},
      {{kComDropDb, 'x'}, kErrHead, 1047, "08S01"},
      {{0x40}, kErrHead, 1047, "08S01"},
      {{kComSleep}, kErrHead, 1105, "HY000"},
      {{kComTime}, kErrHead, 1105, "HY000"},
      {{kComStmtFetch, 1, 0, 0, 0, 1, 0, 0, 0}, kErrHead, 1105, "HY000"},
      // Pending: these answer "under development" (1235) until replication,
      // prepared statements and the process list are built; the work that
      // builds each replaces its rows.
      {{kComBinlogDump, 0, 0, 0, 0}, kErrHead, 1235, "42000"},
      {{kComBinlogDumpGtid}, kErrHead, 1235, "42000"},
      {{kComStmtPrepare, 's'}, kErrHead, 1235, "42000"},
      {{kComStmtExecute, 1, 0, 0, 0, 0, 1, 0, 0, 0}, kErrHead, 1235, "42000"},
      {{kComStmtReset, 1, 0, 0, 0}, kErrHead, 1235, "42000"},
      {{kComProcessInfo}, kErrHead, 1235, "42000"},
      // Internal commands are unknown to a session no peer forwarded.
      {{kComSetInsertId, 1, 0, 0, 0, 0, 0, 0, 0}, kErrHead, 1047, "08S01"},
      {{kComSetNextStatementId, 1, 0, 0, 0}, kErrHead, 1047, "08S01"},
      {{kComInitDb}, kErrHead, 1046, "3D000"},
      {{kComInitDb, 'n', 'o', 'p', 'e'}, kErrHead, 1049, "42000"},
      {{kComInitDb, 't', 'e', 's', 't', 'd', 'b'}, kOkHead, 0, ""},
      {{kComRefresh, 1}, kOkHead, 0, ""},
      {{kComRefresh, kRefreshLog}, kErrHead, 1235, "42000"},  // the engine here keeps no log to switch
      {{kComProcessKill, 0xEE, 0xEE, 0, 0}, kErrHead, 1094, "HY000"},  // no such session
      {{kComSetOption, 1, 0}, kEofHead, 0, ""},
      {{kComDebug}, kEofHead, 0, ""},
  };
  for (const Case& c : cases) {
    const Bytes answer = Ask(*client, c.command);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], c.head) << "command " << int(c.command[0]);
    if (c.head == kErrHead) {
      EXPECT_EQ(ErrorNumber(answer), c.error) << "command " << int(c.command[0]);
      EXPECT_EQ(SqlState(answer), c.sqlstate) << "command " << int(c.command[0]);
    }
  }
  // Closing a prepared statement has no reply: the next reply is the ping's.
  ASSERT_TRUE(client->Write({kComStmtClose, 1, 0, 0, 0}, 0));
  const Bytes answer = Ask(*client, {kComPing});
  EXPECT_EQ(answer[0], kOkHead);
  EXPECT_EQ(OkStatus(answer), kStatusAutocommit);
}

TEST_F(DispatcherTest, MalformedArgumentsEndTheConnectionWithoutAReply) {
  Bytes long_name(1 + 193 + 1, 'a');
  long_name[0] = kComFieldList;
  long_name.back() = 0;
  Bytes unterminated(1 + 20, 'a');
  unterminated[0] = kComFieldList;
  const Bytes cases[] = {
      long_name, unterminated, {kComProcessKill, 1, 0, 0}, {kComSetOption, 1}, {kComRefresh}, {kComStmtSendLongData, 1, 0},
  };
  for (const Bytes& command : cases) {
    auto client = Connect();
    ASSERT_TRUE(client->Write(command, 0));
    Bytes answer;
    uint8_t sequence = 0;
    EXPECT_FALSE(client->Read(&answer, &sequence)) << "command " << int(command[0]);
  }
  // 192 bytes is still a name: the table is looked up (and missing).
  Bytes longest(1 + 192 + 1, 'a');
  longest[0] = kComFieldList;
  longest.back() = 0;
  auto client = Connect();
  const Bytes answer = Ask(*client, longest);
  EXPECT_EQ(ErrorNumber(answer), 1146u);
  EXPECT_EQ(SqlState(answer), "42S02");
  EXPECT_NE(Message(answer).find("Table '" + std::string(192, 'A') + "' doesn't exist,Schema: (6)Trelun"),
            std::string::npos)
      << Message(answer);
}

TEST_F(DispatcherTest, ProtocolFaultsAndRefusalsGetMySqlsNumbers) {
  const Bytes ping = Packet({kComPing}, 0);
  Bytes trailing = DeflatedFrame(ping);
  trailing.insert(trailing.end(), {0x5A, 0x5A});  // after the zlib stream, inside the frame
  Store24(trailing.data(), Load24(trailing.data()) + 2);
  const Bytes response = RawClient::Response(RawClient::kCapabilities, "root", Bytes(20, 1), kNativePasswordMethod);
  struct Case {
    const char* name;
    const char* user;  // who logs in first; null: nobody (before the login)
    bool compressed;
    Bytes wire;
    uint16_t error;
    const char* sqlstate;
    const char* message;  // a part of the message
    bool closes;
  };
  const Case cases[] = {
      {"a handshake response out of turn", nullptr, false, Packet(response, 2), 1156, "08S01", "Got packets out of order",
       true},
      {"a command out of turn", "root", false, Packet({kComPing}, 1), 1156, "08S01", "Got packets out of order", true},
      {"a compressed frame out of turn", "root", true, DeflatedFrame(ping, 1), 1156, "08S01",
       "Got packets out of order", true},
      {"bytes after the end of a zlib stream", "root", true, trailing, 1157, "08S01",
       "Couldn't uncompress communication packet", true},
      {"KILL of an unknown connection id", "root", false, Packet({kComProcessKill, 0xEE, 0xEE, 0, 0}, 0), 1094, "HY000",
       "Unknown thread id: 61166", false},
      {"COM_REFRESH without the RELOAD privilege", "plain", false, Packet({kComRefresh, 1}, 0), 1227, "42000",
       "Access denied; you need (at least one of) the RELOAD privilege(s) for this operation", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RawClient> client;
    if (c.user != nullptr) {
      client = Connect(c.user, c.compressed ? kClientCompress : 0);
    } else {
      client = std::make_unique<RawClient>();
      testing::Greeting greeting;
      ASSERT_TRUE(client->Connect(listener_->port())) << c.name;
      ASSERT_TRUE(client->ReadGreeting(&greeting)) << c.name;
    }
    ASSERT_TRUE(client->SendRaw(c.wire)) << c.name;
    Bytes answer;
    uint8_t sequence = 0;
    ASSERT_TRUE(c.compressed ? client->ReadFramed(&answer, &sequence) : client->Read(&answer, &sequence)) << c.name;
    EXPECT_EQ(ErrorNumber(answer), c.error) << c.name;
    EXPECT_EQ(SqlState(answer), c.sqlstate) << c.name;
    EXPECT_NE(Message(answer).find(c.message), std::string::npos) << c.name << ": " << Message(answer);
    if (c.closes) {
      EXPECT_TRUE(client->ClosedWithin(5000)) << c.name;
    } else {
      EXPECT_EQ(Ask(*client, {kComPing})[0], kOkHead) << c.name << ": the session goes on";
    }
  }
}

TEST_F(DispatcherTest, ShutdownNeedsItsRightAndStopsTheListener) {
  auto plain = Connect("plain");
  Bytes answer = Ask(*plain, {kComShutdown});
  EXPECT_EQ(ErrorNumber(answer), 1227u);
  EXPECT_EQ(SqlState(answer), "42000");
  EXPECT_FALSE(listener_->stop_requested());

  auto root = Connect();
  answer = Ask(*root, {kComShutdown, 0});
  EXPECT_EQ(answer[0], kOkHead);
  EXPECT_TRUE(listener_->stop_requested());
  // Its sessions end without waiting for their clients.
  EXPECT_TRUE(plain->ClosedWithin(5000));
  EXPECT_TRUE(root->ClosedWithin(5000));
}

TEST_F(DispatcherTest, KillingAnotherAccountsSessionNeedsSuper) {
  auto root = Connect();
  auto plain = Connect("plain");
  const auto kill = [](uint32_t id) {
    Bytes command{kComProcessKill, 0, 0, 0, 0};
    Store32(command.data() + 1, id);
    return command;
  };
  // A session joins the registry when its command loop starts, just after
  // the login's OK: once it has answered a command it is there.
  ASSERT_EQ(Ask(*root, {kComPing})[0], kOkHead);
  Bytes answer = Ask(*plain, kill(root->greeting().connection_id));
  EXPECT_EQ(ErrorNumber(answer), 1095u);
  EXPECT_EQ(Ask(*root, {kComPing})[0], kOkHead) << "the refused kill changed nothing";

  answer = Ask(*root, kill(plain->greeting().connection_id));
  EXPECT_EQ(answer[0], kOkHead);
  EXPECT_TRUE(plain->ClosedWithin(5000));

  // A session may end itself: the OK goes out first.
  answer = Ask(*root, kill(root->greeting().connection_id));
  EXPECT_EQ(answer[0], kOkHead);
  EXPECT_TRUE(root->ClosedWithin(5000));
}

TEST_F(DispatcherTest, DeadlocksAreRetriedOutsideATransactionOnly) {
  auto client = Connect();
  Bytes answer = Ask(*client, Query("deadlock"));
  EXPECT_EQ(ErrorNumber(answer), 1213u);
  EXPECT_EQ(SqlState(answer), "40001");
  std::vector<uint64_t> attempts = engine_.TakeAttempts();
  ASSERT_EQ(attempts.size(), 3u);
  for (size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i] - attempts[i - 1], 1000000u);

  answer = Ask(*client, Query("recall"));
  EXPECT_EQ(ErrorNumber(answer), 1105u);
  EXPECT_EQ(engine_.TakeAttempts().size(), 10u);

  // Inside a transaction: rolled back and answered at once.
  ASSERT_EQ(Ask(*client, Query("begin"))[0], kOkHead);
  (void)engine_.TakeAttempts();
  answer = Ask(*client, Query("deadlock"));
  EXPECT_EQ(ErrorNumber(answer), 1213u);
  EXPECT_EQ(engine_.TakeAttempts().size(), 1u);
  EXPECT_EQ(engine_.rollbacks(), 1);
}

TEST_F(DispatcherTest, EveryStatementOfATextGetsItsReply) {
  auto client = Connect();
  struct Reply {
    uint8_t head;
    bool more;  // OK with MORE_RESULTS_EXISTS
  };
  struct Case {
    std::string text;
    std::vector<Reply> replies;
  };
  const Case cases[] = {
      {"ok;ok", {{kOkHead, true}, {kOkHead, false}}},
      {"ok;ok;ok", {{kOkHead, true}, {kOkHead, true}, {kOkHead, false}}},
      {"ok;bad;ok", {{kOkHead, true}, {kErrHead, false}}},  // the first error ends the text
      {"ok;", {{kOkHead, false}}},
      // Part of a result went out: an ERR ends it, in sequence.
      {"partial", {{1, false}, {kErrHead, false}}},
      {"ok;partial", {{kOkHead, true}, {1, false}, {kErrHead, false}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(client->Write(Query(c.text), 0));
    uint8_t expected_sequence = 1;
    for (const Reply& reply : c.replies) {
      Bytes answer;
      uint8_t sequence = 0;
      ASSERT_TRUE(client->Read(&answer, &sequence)) << c.text;
      EXPECT_EQ(sequence, expected_sequence++) << c.text;
      ASSERT_EQ(answer[0], reply.head) << c.text;
      if (reply.head == kOkHead) {
        EXPECT_EQ((OkStatus(answer) & kStatusMoreResultsExist) != 0, reply.more) << c.text;
      }
    }
    EXPECT_EQ(Ask(*client, {kComPing})[0], kOkHead) << c.text << ": nothing more was sent";
  }
}

TEST_F(DispatcherTest, AnExceptionIsAnsweredWithErr2AndTheSessionGoesOn) {
  auto client = Connect();
  const Bytes answer = Ask(*client, Query("throw"));
  EXPECT_EQ(ErrorNumber(answer), 1105u);
  EXPECT_EQ(Message(answer).rfind("Trelun error:2,", 0), 0u) << Message(answer);
  EXPECT_EQ(Ask(*client, {kComPing})[0], kOkHead);
}

TEST_F(DispatcherTest, ResetConnectionRestoresTheLoginStateButKeepsTheSchema) {
  auto client = Connect();
  const auto affected = [&](std::string_view text) { return Ask(*client, Query(text)).at(1); };
  ASSERT_EQ(Ask(*client, {kComInitDb, 't', 'e', 's', 't', 'd', 'b'})[0], kOkHead);
  ASSERT_EQ(Ask(*client, {kComSetOption, 0, 0})[0], kEofHead);
  EXPECT_EQ(affected("var"), 1);
  EXPECT_EQ(affected("option"), 0);

  const int resets = engine_.resets();
  EXPECT_EQ(Ask(*client, {kComResetConnection})[0], kOkHead);
  EXPECT_EQ(engine_.resets(), resets + 1) << "the reset reaches the statement layers";
  EXPECT_EQ(affected("var"), 0) << "user variables are gone";
  EXPECT_EQ(affected("option"), 1) << "the option is back at its login value";
  const Bytes answer = Ask(*client, {kComFieldList, 't', 0});
  EXPECT_NE(Message(answer).find(",Schema: (7)testdb"), std::string::npos) << Message(answer);
}

// Threads are the client connections (a server thread's session is not
// one); Questions are the server's, every connection's statements.
TEST_F(DispatcherTest, StatisticsCountClientsAndTheServersStatements) {
  const uint64_t received = ServerStatus().bytes_received.load();
  const uint64_t sent = ServerStatus().bytes_sent.load();
  const uint64_t commands = ServerProtocolCounters().commands.load();
  const uint64_t questions = ServerStatus().questions.load();
  SessionInfo* server_thread = nullptr;
  ASSERT_EQ(CreateSystemSession(listener_->sessions(), nullptr, 0, "ServerThread", &server_thread), kOk);
  auto client = Connect();
  auto other = Connect();
  (void)Ask(*other, Query("ok"));
  (void)Ask(*client, Query("ok"));
  (void)Ask(*client, Query("bad"));  // a failed statement was still asked
  const Bytes answer = Ask(*client, {kComStatistics});
  UnregisterSession(listener_->sessions(), &server_thread);
  const std::string text(answer.begin(), answer.end());
  const std::string counts = "  Threads: 2  Questions: " + std::to_string(questions + 3) + "  Slow queries: ";
  EXPECT_NE(text.find(counts), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Uptime: ", 0), 0u) << text;
  // The server-wide counters: three queries and the statistics' packets.
  EXPECT_GE(ServerProtocolCounters().commands.load() - commands, 3u);
  EXPECT_GE(ServerStatus().bytes_received.load() - received, 3 * (4 + 1 + 2) + 4 + 1u);
  EXPECT_GE(ServerStatus().bytes_sent.load() - sent, 4 + text.size());
}

TEST_F(DispatcherTest, ClientsGoneWithoutQuitAndTheMostOpenAtOnceAreCounted) {
  const uint32_t aborted = ServerStatus().aborted_clients.load();
  {
    auto leaving = Connect();
    auto dropping = Connect();
    EXPECT_GE(ServerStatus().max_used_connections.load(), 2u);
    ASSERT_TRUE(leaving->Write({kComQuit}, 0));
    EXPECT_TRUE(leaving->ClosedWithin(5000));
  }  // the second closes its socket without COM_QUIT
  // Its thread counts it once it has read the end of the stream; a stop
  // before that ends the connection as the server's own doing.
  for (int waited = 0; waited < 30000 && ServerStatus().aborted_clients.load() == aborted; waited += 5) {
    platform::SleepMs(5);
  }
  listener_->Stop();  // the connections' threads have ended
  EXPECT_EQ(ServerStatus().aborted_clients.load() - aborted, 1u);
}

// COM_CHANGE_USER as a client with CLIENT_SECURE_CONNECTION sends it.
Bytes ChangeUser(const std::string& user, const Bytes& auth, const std::string& schema, uint16_t charset) {
  Bytes command{kComChangeUser};
  command.insert(command.end(), user.begin(), user.end());
  command.push_back(0);
  command.push_back(static_cast<uint8_t>(auth.size()));
  command.insert(command.end(), auth.begin(), auth.end());
  command.insert(command.end(), schema.begin(), schema.end());
  command.push_back(0);
  command.push_back(static_cast<uint8_t>(charset));
  command.push_back(static_cast<uint8_t>(charset >> 8));
  const std::string method = kNativePasswordMethod;
  command.insert(command.end(), method.begin(), method.end());
  command.push_back(0);
  return command;
}

TEST_F(DispatcherTest, ChangeUserLogsInAgainOrEndsTheConnection) {
  auto client = Connect("root", kClientSessionTrack);
  const char* challenge = client->greeting().challenge;
  Bytes answer = Ask(*client, ChangeUser("plain", ScrambleNativePassword(kPassword, challenge), "testdb", 45));
  ASSERT_EQ(answer[0], kOkHead) << Message(answer);
  EXPECT_NE(std::string(answer.begin(), answer.end()).find("testdb"), std::string::npos) << "the schema is tracked";
  EXPECT_EQ(Ask(*client, Query("var"))[1], 0) << "a new user starts without variables";
  answer = Ask(*client, {kComShutdown});
  EXPECT_EQ(ErrorNumber(answer), 1227u) << "the new identity's rights hold";

  // An answer without any scramble bytes is an empty password: refused.
  EXPECT_EQ(listener_->gate().size(), 0u);
  answer = Ask(*client, ChangeUser("root", {}, "", 33));
  EXPECT_EQ(ErrorNumber(answer), 1045u);
  EXPECT_EQ(SqlState(answer), "28000");
  EXPECT_TRUE(client->ClosedWithin(5000));
  EXPECT_EQ(listener_->gate().size(), 1u) << "the failure counts at the failed-login gate";
}

}  // namespace
}  // namespace trelun::mysql
