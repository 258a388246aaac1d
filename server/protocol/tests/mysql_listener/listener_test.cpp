#include "server/protocol/mysql/mysql_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "core/common/result_codes.h"
#include "platform/clock.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/tests/mysql_listener/raw_client.h"
#include "server/protocol/tests/support/stand_in_command_loop.h"
#include "server/system/accounts/memory_account_store.h"
#include "server/system/status_counters.h"

namespace trelun::mysql {
namespace {

using testing::Bytes;
using testing::DeflatedFrame;
using testing::ErrorNumber;
using testing::Packet;
using testing::RawClient;
using testing::SqlState;

constexpr char kPassword[] = "s3cret";
// Bounds that only end a broken run: the server's for what a test does
// not time, the client's for an answer it waits for.
constexpr uint32_t kLongBoundMs = 60000;
constexpr uint32_t kCloseBoundMs = 60000;

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryAccountStore::AccountSpec root;
    root.name = "root";
    root.password = kPassword;
    (void)store_.AddAccount(root);
    store_.AddDatabase("Trelun");
  }
  // Starts a listener with the settings, in place of one started before.
  void Start(MySqlSettings settings = Settings()) {
    // Null on the first call. A later call ends the old listener's connections before it is
    // replaced.
    if (listener_) listener_->Stop();
    listener_ = std::make_unique<MySqlListener>(settings, &store_, &loop_);
    ASSERT_EQ(listener_->Start(true), kOk);
  }
  // The port stays at its default, and Start(true) then serves on a port that the tests ask for
  // with port(). Without a retry budget a bind that fails is reported at once.
  static MySqlSettings Settings() {
    MySqlSettings settings;
    settings.listen_ipv4 = kLoopbackIpv4;
    settings.bind_retry_budget_s = 0;
    return settings;
  }
  void TearDown() override {
    if (listener_) listener_->Stop();
  }

  MemoryAccountStore store_;
  StandInCommandLoop loop_;
  // Declared last, so it is destroyed before the store and the loop it holds pointers to.
  std::unique_ptr<MySqlListener> listener_;
};

// A command of `size` payload bytes.
Bytes Command(size_t size) {
  // The size includes the command byte, so it must be at least 1.
  Bytes command(size, 'x');
  command[0] = kComQuery;
  return command;
}

// The packets of a payload as a client sends them (pieces of 0xFFFFFF and
// a last, shorter one), numbered from 0.
Bytes Pieces(const Bytes& payload) {
  Bytes out;
  uint8_t sequence = 0;
  size_t at = 0;
  for (;;) {
    const size_t take = std::min<size_t>(payload.size() - at, kMaxPacketPiece);
    const Bytes piece = Packet(Bytes(payload.begin() + at, payload.begin() + at + take), sequence++);
    out.insert(out.end(), piece.begin(), piece.end());
    at += take;
    // A full piece tells the reader that more follows, so the payload has to end with a shorter
    // one, even an empty one. The 16 MiB command is 16777216 bytes: one piece of 16777215 and one
    // of 1.
    if (take < kMaxPacketPiece) return out;
  }
}

// Compressed frames carrying a stream, at most 1 MiB of it each, numbered
// from 0.
Bytes Framed(const Bytes& stream) {
  Bytes out;
  uint8_t sequence = 0;
  // The stream is cut without regard to packet borders. A 4 MiB command with its 4-byte packet
  // header makes four full frames and a fifth of 4 bytes.
  for (size_t at = 0; at < stream.size(); at += 1 << 20) {
    const size_t end = std::min<size_t>(stream.size(), at + (1 << 20));
    const Bytes frame = DeflatedFrame(Bytes(stream.begin() + at, stream.begin() + end), sequence++);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST_F(ListenerTest, GreetingAnnouncesTheCapabilitiesAndNumbersConnections) {
  struct Case {
    bool compress;
    bool ssl;
    uint32_t capabilities;
  };
  // The values differ only in bit 0x20, CLIENT_COMPRESS, which follows enable_compress. Bit 0x800,
  // CLIENT_SSL, is clear in all of them, even where enable_ssl is set.
  const Case cases[] = {
      {false, false, 0x81FFF7DF},
      {true, false, 0x81FFF7FF},
      {true, true, 0x81FFF7FF},  // never CLIENT_SSL: there is no TLS
  };
  for (const Case& c : cases) {
    MySqlSettings settings = Settings();
    settings.enable_compress = c.compress;
    settings.enable_ssl = c.ssl;
    // Each case has a new listener, so the ids start at 10 again and the second client gets 11.
    settings.first_connection_id = 10;
    MemoryAccountStore store;
    MySqlListener listener(settings, &store, &loop_);
    ASSERT_EQ(listener.Start(true), kOk);
    RawClient first;
    RawClient second;
    testing::Greeting greeting;
    ASSERT_TRUE(first.Connect(listener.port()));
    ASSERT_TRUE(first.ReadGreeting(&greeting));
    EXPECT_EQ(greeting.bytes.size(), 81u);
    EXPECT_EQ(greeting.capabilities, c.capabilities);
    EXPECT_EQ(greeting.connection_id, 10u);
    ASSERT_TRUE(second.Connect(listener.port()));
    ASSERT_TRUE(second.ReadGreeting(&greeting));
    EXPECT_EQ(greeting.connection_id, 11u);
    first.socket().Close();
    second.socket().Close();
    listener.Stop();
  }
}

// The silence before the handshake response runs into the connect bound;
// the later ones run into the bounds of their phase while the connect bound
// stays long, so that a slow login never ends first however loaded the
// machine.
TEST_F(ListenerTest, ConnectionsAreDroppedAfterTheirBounds) {
  struct Case {
    const char* name;
    bool connect_bound;  // the connect bound is the short one
    // Brings the client to where it falls silent.
    bool (*act)(RawClient&);
  };
  const Case cases[] = {
      {"silent before its handshake response", true,
       [](RawClient& c) {
         testing::Greeting g;
         return c.ReadGreeting(&g);
       }},
      {"stalled inside a header", false,
       [](RawClient& c) {
         testing::Greeting g;
         // Two of a packet header's four bytes: the server cannot know the length yet.
         return c.ReadGreeting(&g) && c.SendRaw(Bytes{0x40, 0x00});
       }},
      {"stalled inside a body", false,
       [](RawClient& c) {
         testing::Greeting g;
         // The header announces 64 bytes with sequence number 1, but only two of them follow.
         return c.ReadGreeting(&g) && c.SendRaw(Bytes{0x40, 0x00, 0x00, 0x01, 0x00, 0x02});
       }},
      {"silent after the method switch", false,
       [](RawClient& c) {
         testing::Greeting g;
         Bytes answer;
         uint8_t sequence = 0;
         // Naming another method makes the server ask for a switch. The client reads that request
         // and never answers, which leaves the server waiting under switch_reply_ms.
         return c.ReadGreeting(&g) &&
                c.Write(RawClient::Response(RawClient::kCapabilities, "root", Bytes(32, 1), "caching_sha2_password"), 1) &&
                c.Read(&answer, &sequence) && answer[0] == kAuthSwitchHead;
       }},
      {"idle after logging in", false,
       [](RawClient& c) {
         Bytes answer;
         return c.Login("root", kPassword, &answer) && answer[0] == kOkHead;
       }},
      {"stalled inside a command", false,
       [](RawClient& c) {
         Bytes answer;
         // The header announces a 5-byte command, and only its first byte, COM_QUERY, arrives.
         return c.Login("root", kPassword, &answer) && c.SendRaw(Bytes{0x05, 0x00, 0x00, 0x00, 0x03});
       }},
  };
  bool started_with_connect_bound = false;
  for (const Case& c : cases) {
    // A new listener is needed only when the short bound changes. The first case always starts one
    // because listener_ is still null, whatever the flag's first value is.
    if (!listener_ || c.connect_bound != started_with_connect_bound) {
      const uint32_t phase_ms = c.connect_bound ? kLongBoundMs : 300;
      MySqlSettings settings = Settings();
      settings.bounds.connect_ms = c.connect_bound ? 300 : kLongBoundMs;
      settings.bounds.idle_ms = phase_ms;
      settings.bounds.stall_ms = phase_ms;
      settings.bounds.switch_reply_ms = phase_ms;
      Start(settings);
      started_with_connect_bound = c.connect_bound;
    }
    RawClient client;
    ASSERT_TRUE(client.Connect(listener_->port())) << c.name;
    const uint64_t start = platform::MonotonicMs();
    ASSERT_TRUE(c.act(client)) << c.name;
    EXPECT_TRUE(client.ClosedWithin(kCloseBoundMs)) << c.name;
    // The lower limit shows that the bound ended the connection and not an immediate refusal. It
    // is 250 rather than 300 because the server may start counting a little before this clock is
    // read.
    EXPECT_GE(platform::MonotonicMs() - start, 250u) << c.name;
  }
}

TEST_F(ListenerTest, HandshakeFaultsEndTheConnection) {
  Start();
  const uint32_t connections_before = ServerStatus().connections.load();
  const uint32_t aborted_before = ServerStatus().aborted_connects.load();
  struct Case {
    const char* name;
    Bytes payload;
    uint8_t sequence;
    uint32_t error;  // 0: closed without an answer
  };
  // Well formed, but its 20 scramble bytes are not computed from the challenge. It therefore
  // serves as the wrong password in the last case, while in the first the sequence number 2 must
  // be refused before the password matters.
  const Bytes good = RawClient::Response(RawClient::kCapabilities, "root", Bytes(20, 1), kNativePasswordMethod);
  const Case cases[] = {
      {"wrong sequence number", good, 2, 1156},
      {"without CLIENT_PROTOCOL_41", RawClient::Response(kClientSecureConnection, "root", Bytes(20, 1), ""), 1, 1251},
      {"longer than 4096 bytes", RawClient::Response(RawClient::kCapabilities, std::string(5000, 'u'), {}, ""), 1, 1043},
      {"wrong password", good, 1, 1045},
  };
  for (const Case& c : cases) {
    RawClient client;
    testing::Greeting greeting;
    ASSERT_TRUE(client.Connect(listener_->port()));
    ASSERT_TRUE(client.ReadGreeting(&greeting));
    ASSERT_TRUE(client.Write(c.payload, c.sequence));
    Bytes answer;
    uint8_t sequence = 0;
    if (c.error != 0) {
      ASSERT_TRUE(client.Read(&answer, &sequence)) << c.name;
      EXPECT_EQ(ErrorNumber(answer), c.error) << c.name;
    }
    EXPECT_TRUE(client.ClosedWithin(kCloseBoundMs)) << c.name;
  }
  listener_->Stop();  // the threads count after they close
  // This count belongs to the listener started above, so it needs no earlier value, unlike the two
  // status counters.
  EXPECT_EQ(listener_->aborted_connects(), std::size(cases));
  // The status view counts each accepted connection and each failed login.
  EXPECT_EQ(ServerStatus().connections.load() - connections_before, std::size(cases));
  EXPECT_EQ(ServerStatus().aborted_connects.load() - aborted_before, std::size(cases));
}

// The greeting is packet 0 and the client's response 1, so the switch request is 2, the scramble 3
// and the final OK 4.
TEST_F(ListenerTest, ASwitchedClientLogsInWithTheNativeReply) {
  Start();
  RawClient client;
  testing::Greeting greeting;
  ASSERT_TRUE(client.Connect(listener_->port()));
  ASSERT_TRUE(client.ReadGreeting(&greeting));
  ASSERT_TRUE(client.Write(RawClient::Response(RawClient::kCapabilities, "root", Bytes(32, 7), "caching_sha2_password"), 1));
  Bytes answer;
  uint8_t sequence = 0;
  ASSERT_TRUE(client.Read(&answer, &sequence));
  EXPECT_EQ(sequence, 2);
  // One head byte, "mysql_native_password" with its zero (22 bytes), the 20-byte challenge and a
  // closing zero make 44. The challenge therefore starts at byte 23.
  ASSERT_EQ(answer.size(), 44u);
  EXPECT_EQ(std::string(answer.begin() + 23, answer.begin() + 43), std::string(greeting.challenge, kChallengeSize));
  // The switch request repeats the greeting's challenge, so a scramble made from the greeting's
  // copy is accepted.
  ASSERT_TRUE(client.Write(ScrambleNativePassword(kPassword, greeting.challenge), 3));
  ASSERT_TRUE(client.Read(&answer, &sequence));
  EXPECT_EQ(sequence, 4);
  EXPECT_EQ(answer[0], kOkHead);
}

TEST_F(ListenerTest, StandInLoopAnswersUpToThePacketLimit) {
  MySqlSettings settings = Settings();
  // The limit counts the command byte: the 1000-byte command below passes, and the next test has
  // one of 1001 refused.
  settings.max_allowed_packet = 1000;
  Start(settings);
  RawClient client;
  Bytes answer;
  ASSERT_TRUE(client.Connect(listener_->port()));
  ASSERT_TRUE(client.Login("root", kPassword, &answer));
  ASSERT_EQ(answer[0], kOkHead);
  uint8_t sequence = 0;
  struct Case {
    Bytes command;
    uint8_t head;
  };
  const Case cases[] = {{{kComPing}, kOkHead}, {{kComQuery, 's', 'e', 'l'}, kOkHead}, {{kComInitDb, 'x'}, kErrHead}};
  for (const Case& c : cases) {
    ASSERT_TRUE(client.Write(c.command, 0));
    ASSERT_TRUE(client.Read(&answer, &sequence));
    EXPECT_EQ(sequence, 1);  // a reply follows its request's number
    EXPECT_EQ(answer[0], c.head);
  }
  // The query's OK carries its text's length as the affected rows.
  ASSERT_TRUE(client.Write({kComQuery, 'a', 'b', 'c', 'd'}, 0));
  ASSERT_TRUE(client.Read(&answer, &sequence));
  // Byte 1 is the affected rows as a length-encoded number, a single byte for small values. It is
  // 4 for "abcd", without the command byte.
  EXPECT_EQ(answer[1], 4);
  // Exactly the limit is still a command.
  ASSERT_TRUE(client.Write(Command(1000), 0));
  ASSERT_TRUE(client.Read(&answer, &sequence));
  EXPECT_EQ(answer[0], kOkHead);
}

TEST_F(ListenerTest, PacketsOverTheLimitAreAnsweredBeforeTheClose) {
  MySqlSettings settings = Settings();
  // Only allows compression. A connection uses it when its login asks for kClientCompress, as the
  // last case does.
  settings.enable_compress = true;
  settings.max_allowed_packet = 1000;
  Start(settings);
  struct Case {
    const char* name;
    bool log_in;
    bool compressed;
    Bytes wire;  // what the client sends (after its login, if any)
    uint32_t error;
  };
  // Whole megabytes: the client is still sending when the server refuses
  // the packet, and can send the rest only if the server reads it.
  const Case cases[] = {
      {"a handshake response above 4096 bytes", false, false, Packet(Bytes(5000, 'u'), 1), 1043},
      {"a handshake response of 2 MiB", false, false, Packet(Bytes(2 << 20, 'u'), 1), 1043},
      {"a command one byte over the limit", true, false, Pieces(Command(1001)), 1153},
      {"a command of 4 MiB", true, false, Pieces(Command(4 << 20)), 1153},
      {"a command of 16 MiB, in two pieces", true, false, Pieces(Command(16 << 20)), 1153},
      {"a compressed command of 4 MiB", true, true, Framed(Pieces(Command(4 << 20))), 1153},
  };
  for (const Case& c : cases) {
    RawClient client;
    testing::Greeting greeting;
    Bytes answer;
    ASSERT_TRUE(client.Connect(listener_->port())) << c.name;
    if (c.log_in) {
      ASSERT_TRUE(client.Login("root", kPassword, &answer, c.compressed ? kClientCompress : 0)) << c.name;
      ASSERT_EQ(answer[0], kOkHead) << c.name;
    } else {
      ASSERT_TRUE(client.ReadGreeting(&greeting)) << c.name;
    }
    // With megabytes in flight this send finishes only if the server goes on reading what it has
    // refused. If the server closed with unread input, the connection could be reset and the error
    // lost before the client read it.
    ASSERT_TRUE(client.SendRaw(c.wire)) << c.name << ": the server stopped reading";
    uint8_t sequence = 0;
    ASSERT_TRUE(c.compressed ? client.ReadFramed(&answer, &sequence) : client.Read(&answer, &sequence)) << c.name;
    EXPECT_EQ(ErrorNumber(answer), c.error) << c.name;
    EXPECT_EQ(SqlState(answer), "08S01") << c.name;
    EXPECT_TRUE(client.ClosedWithin(kCloseBoundMs)) << c.name;
  }
}

TEST_F(ListenerTest, CompressedCommandsMayShareAFrame) {
  MySqlSettings settings = Settings();
  settings.enable_compress = true;
  Start(settings);
  RawClient client;
  Bytes answer;
  ASSERT_TRUE(client.Connect(listener_->port()));
  ASSERT_TRUE(client.Login("root", kPassword, &answer, kClientCompress));
  ASSERT_EQ(answer[0], kOkHead);
  // Two pings in one frame: two stored frames back, numbered on from the
  // request's frame.
  const Bytes ping = {1, 0, 0, 0, kComPing};
  Bytes stream = ping;
  stream.insert(stream.end(), ping.begin(), ping.end());
  ASSERT_TRUE(client.SendRaw(DeflatedFrame(stream)));
  for (uint8_t expected_frame : {1, 2}) {
    // A compressed frame's header: 3 bytes of body length, the frame number, and 3 bytes of length
    // before compression, where 0 means the body is stored as it is.
    Bytes frame(7);
    ASSERT_EQ(client.socket().ReceiveAll(frame.data(), 7), platform::SocketStatus::kOk);
    EXPECT_EQ(frame[3], expected_frame);
    EXPECT_EQ(Load24(frame.data() + 4), 0u);  // stored
    Bytes body(Load24(frame.data()));
    ASSERT_EQ(client.socket().ReceiveAll(body.data(), body.size()), platform::SocketStatus::kOk);
    // The body is itself a packet, so the reply's head comes after its 4-byte header.
    EXPECT_EQ(body[4], kOkHead);
  }
  // A frame whose stated length is wrong ends the connection, with the
  // reason.
  Bytes bad = DeflatedFrame(ping);
  // The stream inflates to the ping's 5 bytes while the header now claims 6.
  Store24(bad.data() + 4, 6);
  ASSERT_TRUE(client.SendRaw(bad));
  uint8_t frame = 0;
  ASSERT_TRUE(client.ReadFramed(&answer, &frame));
  EXPECT_EQ(ErrorNumber(answer), 1157u);
  // The bad frame was numbered 0 again, so the answer is 1 and does not go on from the earlier
  // replies.
  EXPECT_EQ(frame, 1);
  EXPECT_TRUE(client.ClosedWithin(kCloseBoundMs));
}

// A monotonic clock the test moves.
class StepClock : public LoginClock {
 public:
  // Real time plus the offset, so the clock also runs on between calls of Advance().
  uint64_t MonotonicMs() const override { return base_.MonotonicMs() + offset_.load(); }
  void Advance(uint64_t ms) { offset_ += ms; }

 private:
  LoginClock base_;
  // Atomic because the test thread moves it while the listener's threads may be reading the clock.
  std::atomic<uint64_t> offset_{0};
};

TEST(ListenerGate, BlocksOneUserFromOneAddressUntilTenMinutesPass) {
  MemoryAccountStore store;
  for (const char* name : {"root", "alice"}) {
    MemoryAccountStore::AccountSpec spec;
    spec.name = name;
    spec.password = kPassword;
    (void)store.AddAccount(spec);
  }
  MySqlSettings settings;
  settings.enable_ipv6 = true;  // dual stack: 127.0.0.1 and ::1 on one socket
  settings.bind_retry_budget_s = 0;
  settings.max_password_errors = 3;
  // The store, the clock and the loop are declared before the listener, so they outlive it.
  StepClock clock;
  StandInCommandLoop loop;
  MySqlListener listener(settings, &store, &loop, &clock);
  ASSERT_EQ(listener.Start(true), kOk);
  // Returns the server's error number, 0 for a login that succeeds, or 1 when the connection or
  // the exchange itself breaks. A broken exchange thus never passes for a 0 or a 1045.
  auto login = [&](const char* host, const char* user, const char* password) {
    RawClient client;
    Bytes answer;
    if (!client.Connect(listener.port(), host) || !client.Login(user, password, &answer)) return uint32_t{1};
    return ErrorNumber(answer);  // 0 for OK
  };
  // A blocked login gets the same 1045 as a wrong password, so these four answers do not show
  // where the block begins. Only the right password, tried next, reveals it.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login("127.0.0.1", "root", "wrong"), 1045u);
  EXPECT_EQ(login("127.0.0.1", "root", kPassword), 1045u);  // blocked, right password or not
  // Another user from the same address and the same user from another address both get in, so the
  // block is tied to the pair.
  EXPECT_EQ(login("127.0.0.1", "alice", kPassword), 0u);
  EXPECT_EQ(login("::1", "root", kPassword), 0u);
  // One minute short of the block's length. That margin absorbs the real time the test takes,
  // which the clock counts as well.
  clock.Advance(kPasswordBlockMs - 60000);
  EXPECT_EQ(login("127.0.0.1", "root", kPassword), 1045u);
  clock.Advance(60000);
  // The refused attempt a minute earlier did not start the block anew, or this login would fail.
  EXPECT_EQ(login("127.0.0.1", "root", kPassword), 0u);
  listener.Stop();
}

TEST_F(ListenerTest, LocalClientsAreLocalhostWhateverTheirFamily) {
  MemoryAccountStore::AccountSpec local;
  local.name = "local";
  // The account is limited to this host name, so a login works only if the server takes both
  // loopback addresses for localhost.
  local.host = "localhost";
  local.password = kPassword;
  (void)store_.AddAccount(local);
  MySqlSettings settings = Settings();
  settings.enable_ipv6 = true;
  Start(settings);
  for (const char* host : {"127.0.0.1", "::1"}) {
    RawClient client;
    Bytes answer;
    ASSERT_TRUE(client.Connect(listener_->port(), host)) << host;
    ASSERT_TRUE(client.Login("local", kPassword, &answer)) << host;
    EXPECT_EQ(answer[0], kOkHead) << host;
  }
}

TEST_F(ListenerTest, PortZeroIsNotServedAndABusyPortFails) {
  MemoryAccountStore store;
  MySqlSettings settings = Settings();
  MySqlListener unset(settings, &store, &loop_);
  // Start() without the argument refuses the unset port, while the fixture's Start(true) accepts
  // it and serves on a port of the system's choice.
  EXPECT_EQ(unset.Start(), kFailed);
  Start();
  // The fixture's listener is still running and holds this port, so the second bind has to fail.
  settings.port = listener_->port();
  MySqlListener busy(settings, &store, &loop_);
  EXPECT_EQ(busy.Start(), kFailed);  // no retry budget in this test
}

TEST_F(ListenerTest, StopEndsConnectionsThatAreWaiting) {
  Start();
  RawClient client;
  Bytes answer;
  ASSERT_TRUE(client.Connect(listener_->port()));
  ASSERT_TRUE(client.Login("root", kPassword, &answer));
  const uint64_t start = platform::MonotonicMs();
  listener_->Stop();
  // The client is logged in and silent, so its connection is waiting for a command. Stop() must
  // interrupt that wait, and it returns with no live connections left.
  EXPECT_LT(platform::MonotonicMs() - start, 5000u);
  EXPECT_EQ(listener_->live_connections(), 0);
  EXPECT_TRUE(client.ClosedWithin(kCloseBoundMs));
}

}  // namespace
}  // namespace trelun::mysql
