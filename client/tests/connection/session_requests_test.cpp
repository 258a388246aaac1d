// Login, logout, database switch and cluster status against a scripted
// server on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/connection/native_connection.h"
#include "client/tests/support/scripted_server.h"
#include "core/common/result_codes.h"
#include "core/digest/native_password.h"
#include "core/digest/sha1_digest.h"
#include "core/text/text_field.h"
#include "platform/tests/support/wait_until.h"
#include "platform/tests/support/reserved_port.h"

namespace trelun::client {
namespace {

using formats::kNativeReplySuccess;
using formats::NativeCommandHeader;
using platform::testing::WaitUntil;
using testing::ScriptedPeer;
using testing::ScriptedServer;

// The wire's command bytes are spelled out here, so the tests compare against fixed numbers; a
// changed constant on the client's side fails them.
constexpr uint8_t kLogin = 20;
constexpr uint8_t kLogout = 21;
constexpr uint8_t kUse = 25;
constexpr uint32_t kLoopback = 0x7F000001;

// The one-millisecond pause keeps tests that meet a refused port short, while the connect timeout
// stays long enough for a busy machine.
ConnectionOptions QuickOptions() {
  ConnectionOptions options;
  options.connect_timeout_ms = 5000;
  options.retry_pause_ms = 1;
  return options;
}

// One request without a body through the locked procedure.
int32_t Execute(NativeConnection& connection, NativeCommandHeader* reply) {
  // The header starts out zeroed and the cast assigns only its base part, the head. Fields of the
  // request beyond the head therefore go out as zeros.
  NativeCommandHeader request{};
  static_cast<formats::NativeHead&>(request) = formats::MakeHead(0, 5);
  CoreSessionContext call;
  return connection.RunLockedRequest(&call, request, nullptr, 0, reply);
}

// A recorded request is kept as the general header and read again as the layout its command uses.
// The bytes are copied, so T must be trivially copyable and no larger than NativeCommandHeader, or
// the copy would read past it.
template <typename T>
T As(const NativeCommandHeader& header) {
  T value;
  std::memcpy(&value, &header, sizeof value);
  return value;
}

TEST(NativeLogin, AnswersAFreshChallengeAndNeverSendsThePassword) {
  ScriptedServer server;
  NativeCommandHeader ask{};
  NativeCommandHeader login{};
  NativeCommandHeader logout{};
  const std::string challenge = "challenge-0123456789";
  // The script mirrors the order in which the client asks: cluster status, challenge, login,
  // logout. Each reply repeats the serial of the request just read, because the client matches
  // replies by it.
  server.Play({[&](ScriptedPeer& peer) {
    peer.AnswerClusterStatus(server.port());
    ask = peer.ReadOrEmpty();
    formats::NativeChallengeReply reply{};
    reply.head = formats::MakeHead(ask.serial, kNativeReplySuccess);
    // The copy takes as many bytes as the field holds, so the challenge text must not be shorter
    // than the field. The expected answer below is computed from the same bytes.
    std::memcpy(reply.challenge, challenge.data(), sizeof reply.challenge);
    peer.Send(&reply, sizeof reply);
    login = peer.ReadOrEmpty();
    formats::NativeLoginReply accepted{};
    // The third argument becomes the head's value, which the client reports as its database id: 7
    // here and in the check on database_id(). The session id travels in a field of its own.
    accepted.head = formats::MakeHead(login.serial, kNativeReplySuccess, 7);
    accepted.session_id = 31;
    peer.Send(&accepted, sizeof accepted);
    logout = peer.ReadOrEmpty();
    peer.Reply(logout.serial, kNativeReplySuccess);
    peer.WaitForClose();
  }});
  {
    // The connection lives in a block of its own, so it is gone before the recorded requests are
    // examined.
    NativeConnection connection(QuickOptions());
    ASSERT_EQ(connection.OpenAddress("127.0.0.1", server.port(), "tester", "secret"), kOk);
    EXPECT_TRUE(connection.logged_in());
    EXPECT_EQ(connection.database_id(), 7);
    EXPECT_EQ(connection.session_id(), 31);
    connection.Close();
    EXPECT_FALSE(connection.logged_in());
  }
  const auto asked = As<formats::NativeLoginRequest>(ask);
  EXPECT_EQ(asked.head.marker, 3);
  EXPECT_EQ(asked.head.command, kLogin);
  EXPECT_EQ(asked.kind, formats::kNativeLoginKindChallenge);
  // The first request already names the user but carries no answer, since the client has no
  // challenge to answer yet.
  EXPECT_EQ(asked.answer_length, 0);
  EXPECT_STREQ(asked.user, "tester");

  const auto answered = As<formats::NativeLoginRequest>(login);
  EXPECT_EQ(answered.kind, formats::kNativeLoginKindLogin);
  // Had the login reused the challenge request's serial, a repeated challenge reply could pass for
  // the login's answer.
  EXPECT_NE(answered.head.serial, asked.head.serial);
  EXPECT_NE(answered.head.serial, 0);
  // EXPECT_EQ takes its arguments by reference, and a packed field cannot be bound to one, hence
  // the local copy.
  const uint32_t body_length = answered.head.body_length;
  EXPECT_EQ(body_length, 0u);
  EXPECT_EQ(answered.direct_connect, 0);  // an open by address follows the cluster
  const uint32_t process_id = answered.process_id;  // packed: copied before comparing
  EXPECT_EQ(process_id, static_cast<uint32_t>(getpid()));
  EXPECT_STREQ(answered.user, "tester");
  const std::vector<uint8_t> expected = ScrambleNativePassword("secret", challenge.data());
  // This must stop the test on a mismatch, because the next line reads 20 bytes of the answer
  // regardless of the stated length.
  ASSERT_EQ(answered.answer_length, 20);
  EXPECT_EQ(std::vector<uint8_t>(answered.answer, answered.answer + 20), expected);
  // The program name sits in a field of 24 bytes and is read with that bound. Only its first six
  // characters are compared, so the rest of the name is free to differ.
  EXPECT_EQ(std::string(ReadTextField(answered.program, 24)).substr(0, 6), "client");

  // The logout carries the name and zeros.
  const auto out = As<formats::NativeLogoutRequest>(logout);
  EXPECT_EQ(out.head.command, kLogout);
  EXPECT_STREQ(out.user, "tester");
  const uint32_t value = out.head.value;
  EXPECT_EQ(value, 0u);
  for (uint8_t byte : out.reserved) EXPECT_EQ(byte, 0);

  // Neither the password nor its digest ever crossed the wire.
  const std::string stream = server.received();
  unsigned char digest[kSha1DigestSize];
  Sha1Digest sha;
  sha.Update("secret", 6);
  sha.Final(digest);
  EXPECT_EQ(stream.find("secret"), std::string::npos);
  // A digest may contain zero bytes, so the search string is built with an explicit size; built as
  // a C string it could end early and match something else.
  EXPECT_EQ(stream.find(std::string(reinterpret_cast<const char*>(digest), sizeof digest)), std::string::npos);
}

TEST(NativeLogin, ReloginReachingAnotherDatabaseLeavesTheConnectionLoggedOut) {
  ScriptedServer server;
  // Each script serves one accepted connection, in order. The first reports database 7 and hangs
  // up, the second answers the client's new login with database 8.
  server.Play({[&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port(), 7);
                 peer.Close();
               },
               [&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port(), 8);
                 peer.WaitForClose();
               }});
  ConnectionOptions options = QuickOptions();
  // The request follows the open within moments, so the idle time before a probe is set to zero;
  // the client has to find out that its socket was closed meanwhile.
  options.idle_probe_ms = 0;
  NativeConnection connection(options);
  ASSERT_EQ(connection.OpenAddress("127.0.0.1", server.port(), "u", "p"), kOk);
  // Without this wait the request could be sent before the server has closed the first connection,
  // and no new login would take place.
  ASSERT_TRUE(WaitUntil([&] { return server.finished() == 1; }));
  NativeCommandHeader reply;
  // The new login itself succeeds on the wire, but 8 is not the 7 this connection was opened on.
  // The caller's request must not run there, so it fails and the socket is closed as well.
  EXPECT_EQ(Execute(connection, &reply), kDatabaseLinkNotOpen);
  EXPECT_FALSE(connection.logged_in());
  EXPECT_FALSE(connection.socket_open());
}

// A login whose replies come after `stale` replies to other serials.
int32_t LoginAfterStaleReplies(int stale) {
  ScriptedServer server;
  server.Play({[&](ScriptedPeer& peer) {
    peer.AnswerClusterStatus(server.port());
    const NativeCommandHeader ask = peer.ReadOrEmpty();
    for (int i = 0; i < stale; ++i) {
      // The serials start one above the awaited one and wrap as bytes: after 254 come 255, 0, 1.
      // With so few replies none can come round to the awaited serial. The bodies grow from 40
      // bytes by one each, so the client must skip exactly the length each head states.
      peer.Reply(static_cast<uint8_t>(ask.serial + 1 + i), kNativeReplySuccess, 0, std::string(40 + i, 'x'));
    }
    formats::NativeChallengeReply reply{};
    reply.head = formats::MakeHead(ask.serial, kNativeReplySuccess);
    peer.Send(&reply, sizeof reply);
    formats::NativeLoginReply accepted{};
    accepted.head = formats::MakeHead(peer.ReadOrEmpty().serial, kNativeReplySuccess, 7);
    peer.Send(&accepted, sizeof accepted);
    peer.WaitForClose();
  }});
  NativeConnection connection(QuickOptions());
  return connection.OpenAddress("127.0.0.1", server.port(), "u", "p");
}

TEST(NativeLogin, SkipsFourStaleRepliesWithTheirBodiesButNotAFifth) {
  // With four stale replies the fifth one read is the awaited challenge. With five, the awaited
  // one would be the sixth, and the client gives up before it.
  EXPECT_EQ(LoginAfterStaleReplies(4), kOk);
  EXPECT_EQ(LoginAfterStaleReplies(5), kCommunicationTokenError);
}

TEST(NativeLogin, DatabaseSwitchSendsNamesUpTo31Characters) {
  ScriptedServer server;
  server.Play({[&](ScriptedPeer& peer) {
    peer.AnswerOpen(server.port());
    const NativeCommandHeader use = peer.ReadOrEmpty();
    // The last argument, 5, is the number the client reports as database_number() after the
    // switch; the head's value stays 0.
    peer.Reply(use.serial, kNativeReplySuccess, 0, {}, 5);
    peer.WaitForClose();
  }});
  NativeConnection connection(QuickOptions());
  ASSERT_EQ(connection.OpenAddress("127.0.0.1", server.port(), "u", "p"), kOk);
  const std::string longest(31, 'n');
  // A name of 32 characters is turned down before anything is sent. The script expects a single
  // request after the open, and the count of recorded switches below confirms it.
  EXPECT_EQ(connection.UseDatabase(std::string(32, 'n')), 1);
  ASSERT_EQ(connection.UseDatabase(longest), kOk);
  EXPECT_EQ(connection.database_number(), 5);
  EXPECT_EQ(connection.remembered_database(), longest);
  connection.Close();
  // The record of requests is read only after the script has ended, when no more can be added to
  // it.
  ASSERT_TRUE(WaitUntil([&] { return server.finished() == 1; }));
  const std::vector<NativeCommandHeader> uses = server.Requests(kUse);
  ASSERT_EQ(uses.size(), 1u);
  const auto sent = As<formats::NativeUseRequest>(uses[0]);
  // The field is read as a C string, so this also needs a NUL after the 31 characters.
  EXPECT_EQ(std::string(sent.database), longest);
}

TEST(NativeLogin, ReloginSwitchesBackToTheRememberedDatabase) {
  ScriptedServer server;
  server.Play({[&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port());
                 peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 0, {}, 4);
                 peer.Close();
               },
               [&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port());
                 peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 0, {}, 4);  // the switch back
                 peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 9);         // the request
                 peer.WaitForClose();
               }});
  ConnectionOptions options = QuickOptions();
  options.idle_probe_ms = 0;
  NativeConnection connection(options);
  ASSERT_EQ(connection.OpenAddress("127.0.0.1", server.port(), "u", "p"), kOk);
  // A successful switch is what makes the client remember the name; the second script relies on it
  // being sent again after the new login.
  ASSERT_EQ(connection.UseDatabase("sales"), kOk);
  ASSERT_TRUE(WaitUntil([&] { return server.finished() == 1; }));
  NativeCommandHeader reply;
  ASSERT_EQ(Execute(connection, &reply), kOk);
  // The switch back is answered with value 0 and the request with 9, so a 9 shows that the caller
  // got the reply to its own request.
  EXPECT_EQ(reply.value, 9u);
  // The server's record spans both connections: the first entry is the caller's switch, the second
  // the one the client repeated by itself.
  const std::vector<NativeCommandHeader> uses = server.Requests(kUse);
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_EQ(std::string(As<formats::NativeUseRequest>(uses[1]).database), "sales");
}

TEST(NativeLogin, SwitchOnAFreshConnectionCannotSend) {
  NativeConnection connection(QuickOptions());
  // The name is short enough to pass the length check, so the call gets as far as sending and
  // fails there for want of a socket.
  EXPECT_EQ(connection.UseDatabase("Trelun"), kSendDataFailed);
}

// A cluster status body naming `master` and listing `members`.
std::string StatusBody(uint32_t master_ipv4, uint16_t master_port, uint32_t answering,
                       const std::vector<std::pair<uint32_t, uint16_t>>& members) {
  formats::NativeClusterStatusHead head{};
  head.advised_ipv4 = master_ipv4;
  head.advised_port = master_port;
  // The count is taken from the list, so head and entries agree. A test that wants them to
  // disagree cuts the finished body.
  head.entry_count = static_cast<int32_t>(members.size());
  head.answering_ipv4 = answering;
  std::string body(reinterpret_cast<const char*>(&head), sizeof head);
  for (const auto& [ipv4, port] : members) {
    formats::NativeClusterStatusEntry entry{};
    entry.ipv4 = ipv4;
    entry.port = port;
    body.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  }
  return body;
}

// The script runs after this function has returned, so the body is captured by value; a reference
// would dangle.
ScriptedServer::Script AnswerStatus(std::string body) {
  return [body](ScriptedPeer& peer) {
    peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 0, body);
    peer.AnswerLogin();
    peer.WaitForClose();
  };
}

uint16_t ClosedPort() { return platform::testing::ReservePort(); }

TEST(ClusterStatus, FollowsTheMasterTheReplyNames) {
  // The master listens on another loopback address than the node that answers.
  constexpr uint32_t kOtherLoopback = 0x7F000002;
  ScriptedServer master("127.0.0.2");
  // One script is enough, for of the cases below only the third logs in at the master.
  master.Play({[](ScriptedPeer& peer) {
    peer.AnswerLogin();
    peer.WaitForClose();
  }});
  const uint16_t closed = ClosedPort();
  struct Case {
    const char* label;
    uint32_t master_ipv4;
    uint16_t master_port;
    int members;
    bool moves;
  };
  // The client moves only if there are at least two members, the master's address differs from the
  // answering node's, and the master can be reached. In the second case the address alone is
  // equal, while the port is the master's, and the client still stays where it is.
  const Case cases[] = {
      {"one member", kOtherLoopback, master.port(), 1, false},
      {"master is the answering node", kLoopback, master.port(), 2, false},
      {"two members, another master", kOtherLoopback, master.port(), 2, true},
      {"two members, unreachable master", kOtherLoopback, closed, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer answering;
    // The answering node is always listed first, and the master joins the list only in the cases
    // of two members. In the first case the head thus names a master that is not listed.
    std::vector<std::pair<uint32_t, uint16_t>> members = {{kLoopback, answering.port()}};
    if (c.members == 2) members.push_back({c.master_ipv4, c.master_port});
    answering.Play({AnswerStatus(StatusBody(c.master_ipv4, c.master_port, kLoopback, members))});
    NativeConnection connection(QuickOptions());
    ASSERT_EQ(connection.OpenAddress("127.0.0.1", answering.port(), "u", "p"), kOk);
    EXPECT_EQ(connection.member_count(), c.members);
    EXPECT_EQ(connection.server_ipv4(), c.moves ? kOtherLoopback : kLoopback);
    EXPECT_EQ(connection.server_port(), c.moves ? master.port() : answering.port());
  }
}

TEST(ClusterStatus, MemberWalkWithAtMostOneMemberHasNowhereToGo) {
  ScriptedServer server;
  NativeConnection connection(QuickOptions());
  // Nothing has been opened yet, so the member list is empty. The same call is repeated after an
  // open that lists one member, the node already in use, with the same result.
  EXPECT_EQ(connection.ConnectToService(false, true), kNoOtherMember);
  server.Play({[&](ScriptedPeer& peer) {
    peer.AnswerOpen(server.port());
    peer.WaitForClose();
  }});
  ASSERT_EQ(connection.OpenAddress("127.0.0.1", server.port(), "u", "p"), kOk);
  EXPECT_EQ(connection.member_count(), 1);
  EXPECT_EQ(connection.ConnectToService(false, true), kNoOtherMember);
}

TEST(ClusterStatus, OversizedOrInconsistentBodiesAreRefusedAndTheConnectionStays) {
  const std::string too_large(4097, '\0');
  std::string short_of_members = StatusBody(kLoopback, 1, kLoopback, {{kLoopback, 1}});
  // The head still announces one entry, but that entry now lacks its last byte.
  short_of_members.resize(short_of_members.size() - 1);
  for (const std::string& body : {too_large, short_of_members}) {
    ScriptedServer server;
    server.Play({AnswerStatus(body)});
    NativeConnection connection(QuickOptions());
    ClusterStatus status;
    connection.SetServer(kLoopback, server.port());
    // SetServer and Connect open the socket without a login, so the cluster status asked for by
    // hand is the first request, as the script expects.
    ASSERT_EQ(connection.Connect(false), kOk);
    // A refused body must still be read to its end. Bytes left in the socket would be taken for
    // the head of the next reply.
    EXPECT_EQ(connection.GetClusterStatus(&status), kReceiveDataError);
    EXPECT_TRUE(connection.socket_open());
    // The stream is still in step: the login that follows works.
    EXPECT_EQ(connection.UserLogin(), kOk);
  }
}

}  // namespace
}  // namespace trelun::client
