// The request procedure against a scripted server on 127.0.0.1: interim and
// stale replies, lost connections before and after a whole send, bounded
// waits and a port that speaks another protocol.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "client/connection/native_connection.h"
#include "client/tests/support/scripted_server.h"
#include "client/tests/support/trace_capture.h"
#include "core/common/result_codes.h"
#include "platform/socket_probe.h"
#include "platform/tests/support/wait_until.h"

namespace trelun::client {
namespace {

using formats::kNativeReplyFailure;
using formats::NativeCommandHeader;
using formats::kNativeReplyInterim;
using formats::kNativeReplySuccess;
using platform::testing::WaitUntil;
using testing::ScriptedPeer;
using testing::ScriptedServer;

constexpr uint8_t kExecute = 5;

ConnectionOptions QuickOptions() {
  ConnectionOptions options;
  options.connect_timeout_ms = 5000;
  options.retry_pause_ms = 1;
  return options;
}

int32_t OpenTo(NativeConnection& connection, const ScriptedServer& server) {
  return connection.OpenAddress("127.0.0.1", server.port(), "tester", "secret");
}

int32_t Request(NativeConnection& connection, NativeCommandHeader* reply) {
  NativeCommandHeader request{};
  static_cast<formats::NativeHead&>(request) = formats::MakeHead(0, kExecute);
  CoreSessionContext call;
  return connection.RunLockedRequest(&call, request, nullptr, 0, reply);
}

uint8_t OtherSerial(uint8_t serial, int n) { return static_cast<uint8_t>(serial + 1 + n); }

TEST(NativeTransport, ReadsPastInterimRepliesAndSkipsStaleOnesWithTheirBodies) {
  ScriptedServer server;
  server.Play({[&](ScriptedPeer& peer) {
    peer.AnswerOpen(server.port());
    NativeCommandHeader request = peer.ReadOrEmpty();
    peer.Reply(request.serial, kNativeReplyInterim);
    peer.Reply(request.serial, kNativeReplyInterim);
    for (int i = 0; i < 3; ++i) peer.Reply(OtherSerial(request.serial, i), kNativeReplySuccess, 99, "stale body");
    peer.Reply(request.serial, kNativeReplySuccess, 42);
    request = peer.ReadOrEmpty();
    for (int i = 0; i < 4; ++i) peer.Reply(OtherSerial(request.serial, i), kNativeReplySuccess, 99, "stale body");
    peer.WaitForClose();
  }});
  NativeConnection connection(QuickOptions());
  ASSERT_EQ(OpenTo(connection, server), kOk);
  NativeCommandHeader reply;
  ASSERT_EQ(Request(connection, &reply), kOk);
  EXPECT_EQ(reply.value, 42u);
  EXPECT_EQ(Request(connection, &reply), kCommunicationTokenError);
  EXPECT_FALSE(connection.socket_open());
  // Never answered by sending again.
  EXPECT_EQ(server.Requests(kExecute).size(), 2u);
}

TEST(NativeTransport, ServerFailureReplyKeepsTheConnection) {
  ScriptedServer server;
  server.Play({[&](ScriptedPeer& peer) {
    peer.AnswerOpen(server.port());
    peer.Reply(peer.ReadOrEmpty().serial, kNativeReplyFailure, 1146);
    peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 1);
    peer.WaitForClose();
  }});
  NativeConnection connection(QuickOptions());
  ASSERT_EQ(OpenTo(connection, server), kOk);
  NativeCommandHeader reply;
  EXPECT_EQ(Request(connection, &reply), 1146);
  EXPECT_TRUE(connection.socket_open());
  EXPECT_EQ(Request(connection, &reply), kOk);
  EXPECT_EQ(server.connections(), 1);
}

TEST(NativeTransport, CloseAfterAWholeRequestFailsItWithoutSendingAgain) {
  ScriptedServer server;
  server.Play({[&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port());
                 (void)peer.ReadOrEmpty();
                 peer.Close();
               },
               [&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port());
                 peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 2);
                 peer.WaitForClose();
               }});
  NativeConnection connection(QuickOptions());
  ASSERT_EQ(OpenTo(connection, server), kOk);
  NativeCommandHeader reply;
  EXPECT_EQ(Request(connection, &reply), kReceiveDataFailed);
  EXPECT_FALSE(connection.socket_open());
  EXPECT_EQ(server.Requests(kExecute).size(), 1u);
  // The next request reconnects and logs in first.
  ASSERT_EQ(Request(connection, &reply), kOk);
  EXPECT_EQ(reply.value, 2u);
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.Requests(kExecute).size(), 2u);
}

TEST(NativeTransport, IdleConnectionsDroppedBetweenCallsAreReestablished) {
  ScriptedServer server;
  auto answer_and_close = [&](ScriptedPeer& peer) {
    peer.AnswerOpen(server.port());
    peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 1);
    peer.Close();
  };
  server.Play({answer_and_close, answer_and_close, [&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port());
                 peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 1);
                 peer.WaitForClose();
               }});
  ConnectionOptions options = QuickOptions();
  options.idle_probe_ms = 0;
  NativeConnection connection(options);
  ASSERT_EQ(OpenTo(connection, server), kOk);
  NativeCommandHeader reply;
  for (int call = 0; call < 3; ++call) {
    // The server has dropped the previous connection.
    ASSERT_TRUE(WaitUntil([&] { return server.finished() == call; }));
    ASSERT_EQ(Request(connection, &reply), kOk) << call;
  }
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(server.Requests(kExecute).size(), 3u);
}

// Each connection logs in and is then reset before the request goes out.
struct ResetBeforeSend {
  explicit ResetBeforeSend(int planned) : planned(planned) {}
  const int planned;  // connections the server resets
  std::atomic<int> ready{0};
  NativeConnection* connection = nullptr;

  ScriptedServer::Script ResetAfterLogin(ScriptedServer& server, int nth) {
    return [this, &server, nth](ScriptedPeer& peer) {
      peer.AnswerOpen(server.port());
      ASSERT_TRUE(WaitUntil([&] { return ready.load() >= nth; }));
      peer.Reset();
    };
  }
  ConnectionOptions Options() {
    ConnectionOptions options = QuickOptions();
    options.before_request_send = [this] {
      if (++ready > planned) return;
      ASSERT_TRUE(WaitUntil([&] { return platform::PeerHungUp(connection->socket_fd()); }));
    };
    return options;
  }
};

TEST(NativeTransport, SendFailingOnAResetConnectionIsSentAgainAfterAReconnect) {
  ScriptedServer server;
  ResetBeforeSend resets(2);
  server.Play({resets.ResetAfterLogin(server, 1), resets.ResetAfterLogin(server, 2), [&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port());
                 peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 3);
                 peer.WaitForClose();
               }});
  NativeConnection connection(resets.Options());
  resets.connection = &connection;
  ASSERT_EQ(OpenTo(connection, server), kOk);
  NativeCommandHeader reply;
  ASSERT_EQ(Request(connection, &reply), kOk);
  EXPECT_EQ(reply.value, 3u);
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(server.Requests(kExecute).size(), 1u);
}

TEST(NativeTransport, ThirdResetBeforeTheSendGivesUp) {
  ScriptedServer server;
  ResetBeforeSend resets(3);
  server.Play({resets.ResetAfterLogin(server, 1), resets.ResetAfterLogin(server, 2), resets.ResetAfterLogin(server, 3)});
  NativeConnection connection(resets.Options());
  resets.connection = &connection;
  ASSERT_EQ(OpenTo(connection, server), kOk);
  NativeCommandHeader reply;
  EXPECT_EQ(Request(connection, &reply), kReceiveDataFailed);
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(server.Requests(kExecute).size(), 0u);
}

TEST(NativeTransport, ReplyLaterThanTheBoundClosesTheConnection) {
  ScriptedServer server;
  server.Play({[&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port());
                 const NativeCommandHeader late = peer.ReadOrEmpty();
                 peer.WaitForClose();
                 peer.Reply(late.serial, kNativeReplySuccess, 1);
               },
               [&](ScriptedPeer& peer) {
                 peer.AnswerOpen(server.port());
                 peer.Reply(peer.ReadOrEmpty().serial, kNativeReplySuccess, 2);
                 peer.WaitForClose();
               }});
  ConnectionOptions options = QuickOptions();
  options.receive_bound_ms = 200;  // the server never answers in time: it waits for the close
  NativeConnection connection(options);
  ASSERT_EQ(OpenTo(connection, server), kOk);
  NativeCommandHeader reply;
  EXPECT_EQ(Request(connection, &reply), kReceiveDataTimeout);
  EXPECT_FALSE(connection.socket_open());
  ASSERT_EQ(Request(connection, &reply), kOk);
  EXPECT_EQ(reply.value, 2u);
}

TEST(NativeTransport, PortSpeakingAnotherProtocolFailsTheConnect) {
  ScriptedServer server;
  server.Play({[](ScriptedPeer& peer) {
    // A MySQL server speaks first: its greeting packet.
    const std::string greeting("\x4a\x00\x00\x00\x0a" "5.7.44\x00", 12);
    peer.Send(greeting.data(), greeting.size());
    peer.WaitForClose();
  }});
  testing::TraceCapture log;
  NativeConnection connection(QuickOptions());
  EXPECT_EQ(OpenTo(connection, server), kConnectServerFailed);
  EXPECT_TRUE(log.Has(888043002)) << log.All();
  EXPECT_FALSE(connection.logged_in());
}

}  // namespace
}  // namespace trelun::client
