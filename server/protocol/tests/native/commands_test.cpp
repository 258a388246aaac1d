// The session commands: transactions through the seam, USE, the cluster
// status, and the failure path of a handler that throws.
#include <gtest/gtest.h>

#include <thread>

#include "server/protocol/tests/native/native_rig.h"

namespace trelun::native::testing {
namespace {

constexpr uint8_t kOk = formats::kNativeReplySuccess;
constexpr uint8_t kFail = formats::kNativeReplyFailure;

// Replies after the two of the login.
std::vector<NativeCommandHeader> AfterLogin(const NativeRig& rig) {
  std::vector<NativeCommandHeader> replies;
  for (size_t i = 2; i < rig.stream.replies().size(); ++i) replies.push_back(rig.stream.replies()[i].header);
  return replies;
}

TEST(NativeCommands, CommitAndRollbackReportWhetherATransactionEnded) {
  FakeTransactions transactions;
  NativeRig rig;
  rig.transactions = &transactions;
  rig.LogInFirst();
  rig.stream.Push(Request(17, 3));
  rig.stream.Push(Request(18, 4));
  rig.stream.Push(Request(16, 5));
  rig.stream.Push(Request(17, 6));
  rig.stream.Push(Request(16, 7));
  rig.stream.Push(Request(18, 8));
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  const auto replies = AfterLogin(rig);
  ASSERT_EQ(replies.size(), 6u);
  const uint32_t values[] = {0, 0, 0, 1, 0, 1};
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(+replies[i].command, kOk) << i;
    EXPECT_EQ(+replies[i].value, values[i]) << i;
  }
  EXPECT_EQ(transactions.commits, 1);
  EXPECT_EQ(transactions.rollbacks, 1);
}

TEST(NativeCommands, BeginFillsTheStamps) {
  FakeTransactions transactions;
  NativeRig rig;
  rig.transactions = &transactions;
  rig.LogInFirst();
  rig.stream.Push(Request(16, 3));
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  formats::NativeBeginReply reply;
  std::memcpy(&reply, &rig.stream.replies().back().header, sizeof reply);
  EXPECT_EQ(+reply.head.command, kOk);
  EXPECT_EQ(+reply.started, 1);
  EXPECT_EQ(+reply.transaction_stamp, 1001);
  EXPECT_EQ(+reply.first_bound, 1002);
  EXPECT_EQ(+reply.newest_stamp, 1003);
  EXPECT_EQ(+reply.second_bound, 1004);
  // The transaction left open is rolled back when the session ends.
  EXPECT_EQ(transactions.rollbacks, 1);
  EXPECT_FALSE(transactions.open);
}

TEST(NativeCommands, BeginWithoutTheEntryPointsIsNotBuilt) {
  NativeRig rig;
  rig.LogInFirst();
  rig.stream.Push(Request(16, 3));
  rig.stream.Push(Request(17, 4));
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  const auto replies = AfterLogin(rig);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(+replies[0].command, kFail);
  EXPECT_EQ(+replies[0].value, 99u);
  EXPECT_EQ(+replies[1].command, kOk);
  EXPECT_EQ(+replies[1].value, 0u);
}

TEST(NativeCommands, UseSelectsTheDatabase) {
  NativeRig rig;
  rig.LogInFirst();
  rig.stream.Push(UseRequest(3, "Other"));
  rig.stream.Push(UseRequest(4, "Trelun"));
  rig.stream.Push(UseRequest(5, "Missing"));
  rig.stream.Push(UseRequest(6, std::string(100, 'x')));  // no NUL inside the header
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  const auto replies = AfterLogin(rig);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(+replies[0].command, kOk);
  EXPECT_EQ(+replies[0].option, MemoryAccountStore::kFirstUserDatabaseNumber + 1);
  EXPECT_EQ(+replies[1].command, kOk);
  EXPECT_EQ(+replies[1].option, MemoryAccountStore::kFirstUserDatabaseNumber);
  EXPECT_EQ(+replies[2].value, 153u);
  EXPECT_EQ(+replies[3].value, 66u);
  EXPECT_STREQ(rig.record->login.database, "Trelun");
}

TEST(NativeCommands, ClusterStatusNamesThisNodeAloneToALoggedInSession) {
  {
    // Anonymous: refused, and the session goes on (to its login).
    NativeRig rig;
    rig.settings.listen_ipv4 = 0x0A000005;
    rig.stream.Push(Request(65, 9));
    rig.stream.Push(Request(0, 10));
    EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
    ASSERT_EQ(rig.stream.replies().size(), 2u);
    EXPECT_EQ(+rig.stream.replies()[0].header.command, kFail);
    EXPECT_EQ(+rig.stream.replies()[0].header.value, static_cast<uint32_t>(kUserDidNotLogIn));
    EXPECT_EQ(+rig.stream.replies()[0].header.body_length, 0u);
    EXPECT_EQ(+rig.stream.replies()[1].header.command, kOk);
  }
  NativeRig rig;
  rig.settings.listen_ipv4 = 0x0A000005;
  rig.LogInFirst();
  rig.stream.Push(Request(65, 9));
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  ASSERT_EQ(rig.stream.replies().size(), 3u);
  const SentReply& reply = rig.stream.replies()[2];
  EXPECT_EQ(+reply.header.command, kOk);
  EXPECT_EQ(+reply.header.serial, 9);
  ASSERT_EQ(+reply.header.body_length, 44u);
  ASSERT_EQ(reply.body.size(), 44u);
  formats::NativeSingleNodeStatus status;
  std::memcpy(&status, reply.body.data(), sizeof status);
  EXPECT_EQ(+status.head.entry_count, 1);
  EXPECT_EQ(+status.head.advised_ipv4, 0x0A000005u);
  EXPECT_EQ(+status.head.advised_port, 3307);
  EXPECT_EQ(+status.self.ipv4, 0x0A000005u);
  EXPECT_EQ(+status.self.port, 3307);
  EXPECT_EQ(+status.self.member_state, formats::kNativeMasterMemberState);
  EXPECT_EQ(+status.self.session_count, 1u);
}

TEST(NativeCommands, ProbeWhileStoppingSaysSo) {
  NativeRig rig;
  rig.stream.Push(Request(0, 9));
  // The stop comes while the probe is served; the next wait sees it.
  rig.stream.on_step_received = [&rig] { rig.stop.store(true); };
  EXPECT_EQ(rig.Run(), SessionEnd::kStopping);
  ASSERT_EQ(rig.stream.replies().size(), 1u);
  EXPECT_EQ(+rig.stream.replies()[0].header.command, kFail);
  EXPECT_EQ(+rig.stream.replies()[0].header.value, static_cast<uint32_t>(kNodeStopping));
}

TEST(NativeCommands, ExceptionInAHandlerIsAnsweredAndTheLoopGoesOn) {
  FakeTransactions transactions;
  transactions.throw_on_begin = true;
  NativeRig rig;
  rig.transactions = &transactions;
  rig.LogInFirst();
  rig.stream.Push(Request(16, 3));
  // What the peer sent before the failure reply is drained; the peer's
  // next request after it is served.
  rig.stream.Push(Bytes(50, 0xEE));
  auto login = rig.stream.responder;
  rig.stream.responder = [login](const SentReply& reply, ScriptedStream& s) {
    login(reply, s);
    if (reply.header.option == formats::kNativeOptionException) s.Push(Request(22, 4));
  };
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  const auto replies = AfterLogin(rig);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(+replies[0].command, kFail);
  EXPECT_EQ(+replies[0].option, formats::kNativeOptionException);
  EXPECT_EQ(+replies[0].value, 2u);
  EXPECT_EQ(+replies[0].serial, 3);
  EXPECT_EQ(+replies[1].command, kOk);
  EXPECT_EQ(transactions.releases, 1);
}

// Whether another thread can take the session's command guard now.
bool GuardFreeElsewhere(SessionInfo* record) {
  bool taken = false;
  std::thread([&] {
    if (!record->command_guard.try_lock()) return;
    taken = true;
    record->command_guard.unlock();
  }).join();
  return taken;
}

// A transaction another thread rolls back while the session waits for its
// client, as the server does to one holding the redo log other sessions
// need: that thread finds the command guard held while a command runs and
// free between commands; the next request that would work in the
// transaction or end it answers the rollback, once (a probe does not take
// it), and the requests after it run as before.
TEST(NativeCommands, ATransactionRolledBackWhileIdleIsAnsweredOnce) {
  FakeTransactions transactions;
  NativeRig rig;
  rig.transactions = &transactions;
  rig.LogInFirst();
  rig.stream.Push(Request(16, 3));  // BEGIN
  rig.stream.Push(Request(0, 4));   // probe
  rig.stream.Push(Request(17, 5));  // COMMIT: the rollback
  rig.stream.Push(Request(17, 6));  // COMMIT: nothing to end
  rig.stream.Push(Request(16, 7));  // BEGIN
  rig.stream.Push(Request(18, 8));  // ROLLBACK
  SessionInfo* record = rig.record;
  bool rolled_back = false;
  std::vector<bool> free_while_answering;
  rig.stream.on_step_received = [&] {
    if (!transactions.open || rolled_back) return;
    // The request after BEGIN has arrived and is not served yet.
    std::thread([&] {
      const std::lock_guard<std::mutex> guard(record->command_guard);
      transactions.open = false;
      record->rolled_back_while_idle = 1;
      rolled_back = true;
    }).join();
  };
  auto login = rig.stream.responder;
  rig.stream.responder = [&, login](const SentReply& reply, ScriptedStream& s) {
    login(reply, s);
    if (reply.header.serial >= 3) free_while_answering.push_back(GuardFreeElsewhere(record));
  };
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  EXPECT_TRUE(rolled_back);
  const auto replies = AfterLogin(rig);
  ASSERT_EQ(replies.size(), 6u);
  const uint8_t kinds[] = {kOk, kOk, kFail, kOk, kOk, kOk};
  const uint32_t values[] = {0, 0, static_cast<uint32_t>(kRolledBackHoldingRedoWhileIdle), 0, 0, 1};
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(+replies[i].serial, static_cast<int>(i + 3));
    EXPECT_EQ(+replies[i].command, kinds[i]) << i;
    EXPECT_EQ(+replies[i].value, values[i]) << i;
  }
  EXPECT_EQ(transactions.commits, 0);
  EXPECT_EQ(transactions.rollbacks, 1);
  EXPECT_EQ(record->rolled_back_while_idle, 0);
  EXPECT_EQ(free_while_answering, std::vector<bool>(6, false));
}

TEST(NativeCommands, NodeSessionListNeedsAClusterLink) {
  NativeRig rig;
  rig.LogInFirst();
  rig.stream.Push(Request(66, 3));
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  EXPECT_EQ(+rig.stream.replies().back().header.value, 5002u);
}

Bytes NodeSessionQuestion(uint8_t serial, int64_t stamp) {
  formats::NativeNodeSessionRequest ask{};
  ask.head = formats::MakeHead(serial, kCommandNodeSessionList);
  ask.head.option = 1;
  ask.stamp = stamp;
  return BytesOf(ask);
}

TEST(NativeCommands, NodeSessionListOnAClusterLink) {
  FakeTransactions transactions;
  transactions.open_elsewhere = {501, 502, 503};
  NativeRig rig;
  rig.transactions = &transactions;
  rig.settings.body_limit = 2 * sizeof(int64_t);  // the list is bounded
  rig.stream.Push(Request(66, 3));
  rig.stream.Push(NodeSessionQuestion(4, 502));
  rig.stream.Push(NodeSessionQuestion(5, 777));
  EXPECT_EQ(rig.Run(true), SessionEnd::kPeerClosed);
  ASSERT_EQ(rig.stream.replies().size(), 3u);
  const SentReply& list = rig.stream.replies()[0];
  EXPECT_EQ(+list.header.command, kOk);
  EXPECT_EQ(+list.header.value, 2u);
  ASSERT_EQ(+list.header.body_length, 16u);
  int64_t stamps[2];
  std::memcpy(stamps, list.body.data(), sizeof stamps);
  EXPECT_EQ(stamps[0], 501);
  EXPECT_EQ(stamps[1], 502);
  EXPECT_EQ(+rig.stream.replies()[1].header.command, kOk);
  EXPECT_EQ(+rig.stream.replies()[2].header.value, 5012u);
}

}  // namespace
}  // namespace trelun::native::testing
