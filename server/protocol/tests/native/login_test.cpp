// Login and logout: the challenge, its answer, the account checks and the
// failed-password gate.
#include <gtest/gtest.h>

#include "platform/thread.h"
#include "server/protocol/tests/native/native_rig.h"

namespace trelun::native::testing {
namespace {

using AccountSpec = MemoryAccountStore::AccountSpec;
constexpr uint8_t kOk = formats::kNativeReplySuccess;
constexpr uint8_t kFail = formats::kNativeReplyFailure;

// The reply to the login (the last reply of the run).
const NativeCommandHeader& LastReply(const NativeRig& rig) { return rig.stream.replies().back().header; }

TEST(NativeLogin, RightAnswerLogsIn) {
  NativeRig rig;
  rig.LogInFirst();
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  ASSERT_EQ(rig.stream.replies().size(), 2u);
  formats::NativeLoginReply reply;
  std::memcpy(&reply, &rig.stream.replies()[1].header, sizeof reply);
  EXPECT_EQ(+reply.head.command, kOk);
  EXPECT_EQ(+reply.head.serial, 2);
  EXPECT_EQ(+reply.head.value, 7u);  // the node's database id
  EXPECT_EQ(+reply.session_id, rig.record->id());
  EXPECT_EQ(+reply.thread_id, platform::CurrentThreadId());
  EXPECT_EQ(+reply.process_id, platform::CurrentProcessId());
  EXPECT_STREQ(rig.record->login.database, "Trelun");
  // What the client reported of itself is kept for the session views.
  EXPECT_EQ(rig.record->login.client_pid, 4242);
  EXPECT_EQ(rig.record->login.client_thread, 17);
  EXPECT_STREQ(rig.record->login.client_name, "rig-client");
  // The session gave the account's connection back when it ended.
  EXPECT_EQ(rig.record->login.logged_in, 0);
}

struct LoginCase {
  const char* name;
  std::string user;
  std::string password;
  int32_t code;  // 0: logged in
};

TEST(NativeLogin, AccountTable) {
  const LoginCase cases[] = {
      {"right answer", "alice", kPassword, 0},
      {"name in another case", "ALICE", kPassword, 0},
      // A wrong answer and an unknown name get one answer: nothing tells
      // a guesser which names exist.
      {"wrong answer", "alice", "guess", 1560},
      {"unknown name", "mallory", kPassword, 1560},
      {"no password, none given", "nopass", "", 0},
      {"no password, one given", "nopass", "x", 1560},
      {"password needed, none given", "alice", "", 1560},
      // Of two accounts of one name and host, the first decides alone.
      {"disabled first, good second", "twin", "second", 1560},
      {"disabled first, its own password", "twin", "first", 1562},
      {"only disabled", "off", "pw", 1562},
      {"expired", "old", "pw", 1565},
      {"requires TLS", "tls", "pw", 1560},
      {"locked", "locked", "pw", 1560},
      {"account limit", "limited", "pw", 77},
      {"root of localhost from another address", "root", "pw", 1560},
  };
  for (const LoginCase& c : cases) {
    NativeRig rig;
    AccountSpec twin = Account("twin", "first");
    twin.enabled = false;
    rig.store.AddAccount(twin);
    rig.store.AddAccount(Account("twin", "second"));
    AccountSpec off = Account("off", "pw");
    off.enabled = false;
    rig.store.AddAccount(off);
    AccountSpec old = Account("old", "pw");
    old.password_state = PasswordState::kExpired;
    rig.store.AddAccount(old);
    AccountSpec tls = Account("tls", "pw");
    tls.ssl_required = true;
    rig.store.AddAccount(tls);
    AccountSpec locked = Account("locked", "pw");
    locked.locked = true;
    rig.store.AddAccount(locked);
    AccountSpec limited_spec = Account("limited", "pw");
  limited_spec.max_user_connections = 1;
  const uint32_t limited = rig.store.AddAccount(limited_spec);
    ASSERT_TRUE(rig.store.AdmitConnection(limited, rig.clock.FileTime()));
    AccountSpec root = Account("root", "pw");
  root.host = "localhost";
  rig.store.AddAccount(root);
    rig.LogInFirst(c.user, c.password);
    EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed) << c.name;
    ASSERT_EQ(rig.stream.replies().size(), 2u) << c.name;
    const NativeCommandHeader& reply = LastReply(rig);
    EXPECT_EQ(+reply.command, c.code == 0 ? kOk : kFail) << c.name;
    EXPECT_EQ(+reply.value, c.code == 0 ? 7u : static_cast<uint32_t>(c.code)) << c.name;
  }
}

TEST(NativeLogin, RootOfLocalhostFromTheLoopback) {
  NativeRig rig;
  AccountSpec root = Account("root", "pw");
  root.host = "localhost";
  rig.store.AddAccount(root);
  ASSERT_TRUE(ClientAddressFromText("127.0.0.1", &rig.record->login.client));
  std::memcpy(rig.record->login.host_name, "localhost", 10);
  rig.LogInFirst("root", "pw");
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  EXPECT_EQ(+LastReply(rig).command, kOk);
}

TEST(NativeLogin, ChallengeIsNeededAndUsedOnce) {
  {
    // An answer without a pending challenge.
    NativeRig rig;
    const uint8_t zeros[20] = {};
    rig.stream.Push(BytesOf(LoginRequest(1, "alice", kPassword, zeros)));
    EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
    EXPECT_EQ(+LastReply(rig).command, kFail);
    EXPECT_EQ(+LastReply(rig).value, 1561u);
  }
  {
    // The right answer, replayed under a new challenge; and a second answer
    // to a challenge already used.
    NativeRig rig;
    Bytes captured;
    rig.stream.responder = [&captured](const SentReply& reply, ScriptedStream& s) {
      if (reply.header.serial == 1) {
        captured = BytesOf(LoginRequest(2, "alice", kPassword, NativeRig::reply_bytes(reply) + 12));
        s.PushFront(captured);
      } else if (reply.header.serial == 2) {
        captured[2] = 4;
        s.PushFront(captured);  // same challenge, already consumed
        captured[2] = 6;
        s.Push(BytesOf(ChallengeRequest(5)));
        s.Push(captured);  // a fresh challenge, the old answer
      }
    };
    rig.stream.Push(BytesOf(ChallengeRequest(1)));
    EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
    ASSERT_EQ(rig.stream.replies().size(), 5u);
    EXPECT_EQ(+rig.stream.replies()[1].header.command, kOk);
    EXPECT_EQ(+rig.stream.replies()[2].header.value, 1561u);
    EXPECT_EQ(+rig.stream.replies()[3].header.command, kOk);  // the new challenge
    EXPECT_EQ(+rig.stream.replies()[4].header.serial, 6);
    EXPECT_EQ(+rig.stream.replies()[4].header.value, 1560u);  // a wrong answer to the new one
  }
}

TEST(NativeLogin, WrongAnswersAreCountedAtTheGate) {
  // The gate of the rig allows three failures; the fourth blocks the pair,
  // and then even the right answer is refused.
  NativeRig rig;
  std::vector<std::pair<std::string, uint8_t>> attempts;
  for (int i = 0; i < 4; ++i) attempts.push_back({"guess", 0});
  attempts.push_back({kPassword, 0});
  size_t next = 0;
  rig.stream.responder = [&](const SentReply& reply, ScriptedStream& s) {
    if (reply.header.serial % 2 == 1 && reply.header.command == kOk && next < attempts.size()) {
      const auto serial = static_cast<uint8_t>(reply.header.serial + 1);
      s.PushFront(BytesOf(LoginRequest(serial, "alice", attempts[next++].first, NativeRig::reply_bytes(reply) + 12)));
    } else if (reply.header.serial % 2 == 0 && next < attempts.size()) {
      s.PushFront(BytesOf(ChallengeRequest(static_cast<uint8_t>(reply.header.serial + 1))));
    }
  };
  rig.stream.Push(BytesOf(ChallengeRequest(1)));
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  ASSERT_EQ(rig.stream.replies().size(), 10u);
  for (size_t i = 1; i < 10; i += 2) EXPECT_EQ(+rig.stream.replies()[i].header.value, 1560u) << i;
  EXPECT_TRUE(rig.gate.IsBlocked("alice", "%", rig.record->login.client, rig.clock.MonotonicMs()));
}

TEST(NativeLogin, LogoutWithTheOwnNameOnly) {
  NativeRig rig;
  rig.LogInFirst();
  rig.stream.Push(LogoutRequest(3, "bob"));
  rig.stream.Push(LogoutRequest(4, "Alice"));
  rig.stream.Push(Request(22, 5));
  EXPECT_EQ(rig.Run(), SessionEnd::kNotLoggedIn);
  ASSERT_EQ(rig.stream.replies().size(), 5u);
  EXPECT_EQ(+rig.stream.replies()[2].header.value, 1560u);
  EXPECT_EQ(+rig.stream.replies()[3].header.command, kOk);
  EXPECT_EQ(+rig.stream.replies()[4].header.value, 1563u);  // anonymous again
  EXPECT_EQ(rig.record->login_user_id.load(), 0u);
}

TEST(NativeLogin, SessionEndGivesTheConnectionBack) {
  NativeRig rig;
  AccountSpec limited_spec = Account("limited", "pw");
  limited_spec.max_user_connections = 1;
  const uint32_t limited = rig.store.AddAccount(limited_spec);
  rig.LogInFirst("limited", "pw");
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  EXPECT_EQ(+LastReply(rig).command, kOk);
  EXPECT_TRUE(rig.store.AdmitConnection(limited, rig.clock.FileTime()));
}

}  // namespace
}  // namespace trelun::native::testing
