// The session loop over scripted request streams: markers, the login gate,
// serials, receive errors, idle limits and bodies.
#include <gtest/gtest.h>

#include "server/protocol/tests/native/native_rig.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::native::testing {
namespace {

using platform::SocketStatus;

// Runs a native session to its end over bytes queued in a NativeRig, then checks the SessionEnd
// that Run returns and the replies, trace lines or clock left behind. A test queues its input and
// changes settings first, because Run works on the calling thread and comes back when the session
// is over; what arrives later comes from the responder. Time is the rig's hand-moved clock,
// advanced by time-outs and trickled bytes, so long limits cost no real waiting. A script that
// runs dry reads as a closed peer, so kPeerClosed means the session outlived its whole input.
struct ExpectedReply {
  uint8_t type;
  uint8_t serial;
  uint32_t value;
};

// One run of the loop. The replies leave out the two of the login, which the test adds itself when
// logged_in is set.
struct StreamCase {
  const char* name;
  bool logged_in;
  std::vector<Bytes> requests;
  SessionEnd end;
  std::vector<ExpectedReply> replies;
};

// Makes one stream step of a header and its body. A receive never crosses from one step into the
// next, so separate pushes would be a different delivery.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The size is asserted first so that the index stays inside both lists. ASSERT_EQ leaves this
// helper alone, not the calling test, so a table goes on with its next case; the name tells which
// one failed.
void ExpectReplies(const ScriptedStream& stream, const std::vector<ExpectedReply>& expected, const char* name) {
  ASSERT_EQ(stream.replies().size(), expected.size()) << name;
  for (size_t i = 0; i < expected.size(); ++i) {
    const NativeCommandHeader& got = stream.replies()[i].header;
    EXPECT_EQ(+got.marker, formats::kNativeMarker) << name << " reply " << i;
    EXPECT_EQ(+got.command, expected[i].type) << name << " reply " << i;
    EXPECT_EQ(+got.serial, expected[i].serial) << name << " reply " << i;
    EXPECT_EQ(+got.value, expected[i].value) << name << " reply " << i;
  }
}

TEST(NativeSessionLoop, RequestStreams) {
  constexpr uint8_t kOk = formats::kNativeReplySuccess;
  constexpr uint8_t kFail = formats::kNativeReplyFailure;
  // Where a request follows the interesting one, its reply shows that the stream is still in step.
  // For example, the header with serial 15 announces 300 bytes: it is refused with 66, and serial
  // 16 gets its success because exactly those 300 bytes were dropped. Where the session must end
  // instead, as after the cluster greeting with serial 11, the request behind it has no expected
  // reply.
  const StreamCase cases[] = {
      {"marker 4 closes silently", false, {Request(0, 1, 0, 0, 0, 4)}, SessionEnd::kBadMarker, {}},
      {"markers 0 to 2 pass the loop",
       false,
       {Request(0, 5, 0, 0, 0, 0), Request(0, 6, 0, 0, 0, 1),
        Request(0, 7, 0, 0, 0, 2)},
       SessionEnd::kPeerClosed,
       {{kOk, 5, 0}, {kOk, 6, 0}, {kOk, 7, 0}}},
      {"anonymous unknown command", false, {Request(14, 3)}, SessionEnd::kNotLoggedIn,
       {{kFail, 3, 1563}}},
      {"anonymous command needing a login", false, {Request(16, 4)}, SessionEnd::kNotLoggedIn,
       {{kFail, 4, 1563}}},
      {"logged-in unknown command", true, {Request(14, 3)}, SessionEnd::kUnknownCommand, {}},
      {"silent probe", false,
       {Request(0, 8, kSilentProbeValue), Request(0, 9)},
       SessionEnd::kPeerClosed, {{kOk, 9, 0}}},
      {"every reply repeats its serial",
       true,
       {Request(22, 200), Request(17, 201),
        Request(61, 202), UseRequest(203, "nowhere"), Request(23, 255)},
       SessionEnd::kPeerClosed,
       {{kOk, 200, 0}, {kOk, 201, 0}, {kFail, 202, 5002}, {kFail, 203, 153}, {kOk, 255, 0}}},
      {"cluster greeting refused", false, {Request(4, 11), Request(0, 1)},
       SessionEnd::kClusterGreeting, {{kFail, 11, 250}}},
      {"cluster greeting with a foreign marker ignored", false,
       {Request(4, 11, 0, 0, 0, 1), Request(0, 12)},
       SessionEnd::kPeerClosed, {{kOk, 12, 0}}},
      {"cluster greeting with a foreign marker skips its body", false,
       {Join({Request(4, 11, 0, 8, 0, 1), Bytes(8, 4)}), Request(0, 12)}, SessionEnd::kPeerClosed, {{kOk, 12, 0}}},
      {"peer-only command", true, {Request(61, 13)}, SessionEnd::kPeerClosed,
       {{kFail, 13, 5002}}},
      {"forwarded state refused", true, {Request(17, 14, 0, 0, 8)},
       SessionEnd::kPeerClosed, {{kFail, 14, 66}}},
      {"body on a bodiless command skipped in step",
       true,
       {Join({Request(25, 15, 0, 300), Bytes(300, 0x19)}),
        Request(22, 16)},
       SessionEnd::kPeerClosed,
       {{kFail, 15, 66}, {kOk, 16, 0}}},
      {"unbuilt command skips its body",
       true,
       {Join({Request(5, 17, 0, 5000), Bytes(5000, 0x05)}),
        Request(22, 18)},
       SessionEnd::kPeerClosed,
       {{kFail, 17, 99}, {kOk, 18, 0}}},
      {"statement command with an old marker", true, {Request(6, 19, 0, 0, 0, 2)},
       SessionEnd::kPeerClosed, {{kFail, 19, 66}}},
      {"oversized body closes unread", true,
       {Join({Request(22, 20, 0, 0xFFFFFFFFu), Bytes(64, 1)})},
       SessionEnd::kOversizedBody, {{kFail, 20, 66}}},
      {"command 0 with a body", false,
       {Join({Request(0, 21, 0, 2), Bytes(2, 0)}), Request(0, 22)},
       SessionEnd::kPeerClosed, {{kFail, 21, 66}, {kOk, 22, 0}}},
  };
  for (const StreamCase& c : cases) {
    NativeRig rig;
    if (c.logged_in) {
      // Must come before the pushes below: it appends the challenge request, so requests queued
      // earlier would reach the session while it is still anonymous. The login itself is put at
      // the front of the queue once the challenge arrives.
      rig.LogInFirst();
    }
    for (const Bytes& request : c.requests) rig.stream.Push(request);
    EXPECT_EQ(rig.Run(), c.end) << c.name;
    std::vector<ExpectedReply> expected = c.replies;
    if (c.logged_in) {
      // The challenge is answered with value 0 and the login with 7, the database_id set by the
      // rig.
      expected.insert(expected.begin(), {{kOk, 1, 0}, {kOk, 2, 7}});
    }
    ExpectReplies(rig.stream, expected, c.name);
  }
}

TEST(NativeSessionLoop, OversizedBodyIsNeverRead) {
  NativeRig rig;
  rig.settings.body_limit = 1024;
  rig.LogInFirst();
  // One byte over the limit of 1024.
  rig.stream.Push(Join({Request(22, 9, 0, 1025), Bytes(1025, 7)}));
  EXPECT_EQ(rig.Run(), SessionEnd::kOversizedBody);
  // The whole body is still queued, so the session took the header and not a byte more.
  EXPECT_EQ(rig.stream.bytes_left(), 1025u);
}

TEST(NativeSessionLoop, LoginWithAnOldMarkerIsLoggedAndNotAnswered) {
  trelun::testing::TraceCapture trace;
  NativeRig rig;
  formats::NativeLoginRequest request = ChallengeRequest(4);
  // The loop lets marker 2 pass, as the table shows for command 0; here the login request is
  // dropped without a reply, and the session goes on to answer serial 5.
  request.head.marker = 2;
  rig.stream.Push(BytesOf(request));
  rig.stream.Push(Request(0, 5));
  EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
  ExpectReplies(rig.stream, {{formats::kNativeReplySuccess, 5, 0}}, "old marker");
  bool logged = false;
  for (const auto& line : trace.Lines()) logged = logged || line.code == 300028010;
  EXPECT_TRUE(logged);
}

TEST(NativeSessionLoop, UnknownCommandOfALoggedInSessionIsLogged) {
  trelun::testing::TraceCapture trace;
  NativeRig rig;
  rig.LogInFirst();
  rig.stream.Push(Request(14, 3));
  EXPECT_EQ(rig.Run(), SessionEnd::kUnknownCommand);
  bool logged = false;
  for (const auto& line : trace.Lines()) logged = logged || line.code == 300003080;
  EXPECT_TRUE(logged);
}

TEST(NativeSessionLoop, ThreeReceiveErrorsInARowEndTheSession) {
  {
    NativeRig rig;
    for (int i = 0; i < 3; ++i) rig.stream.PushFailure(SocketStatus::kOther);
    // Would be answered if the session read on after the third error.
    rig.stream.Push(Request(0, 1));
    EXPECT_EQ(rig.Run(), SessionEnd::kReceiveErrors);
    EXPECT_TRUE(rig.stream.replies().empty());
  }
  {
    // A whole header between the errors starts the count again; time-outs
    // are not errors.
    NativeRig rig;
    // The count runs 1, 2, back to 0 at the request with serial 1, and then up to 2 at most.
    // Without the reset the next error would be the third.
    rig.stream.PushFailure(SocketStatus::kOther);
    rig.stream.PushFailure(SocketStatus::kOther);
    rig.stream.Push(Request(0, 1));
    rig.stream.PushFailure(SocketStatus::kOther);
    // Were this counted as an error, it would make three in a row with its neighbours.
    rig.stream.PushFailure(SocketStatus::kTimeout);
    rig.stream.PushFailure(SocketStatus::kOther);
    rig.stream.Push(Request(0, 2));
    EXPECT_EQ(rig.Run(), SessionEnd::kPeerClosed);
    ExpectReplies(rig.stream, {{formats::kNativeReplySuccess, 1, 0}, {formats::kNativeReplySuccess, 2, 0}}, "reset");
  }
}

TEST(NativeSessionLoop, IdleLimits) {
  struct IdleCase {
    const char* name;
    bool logged_in;
    uint32_t wait_timeout_s;
    uint64_t limit_s;
  };
  const IdleCase cases[] = {
      {"anonymous", false, 100, kAnonymousIdleSeconds},
      {"logged in, parameter 51", true, 100, 100},
      {"logged in, default", true, kDefaultWaitTimeoutSeconds, kDefaultWaitTimeoutSeconds},
  };
  for (const IdleCase& c : cases) {
    NativeRig rig;
    rig.settings.wait_timeout_s = c.wait_timeout_s;
    rig.settings.anonymous_bound_s = 1000;  // the idle limit comes first here
    if (c.logged_in) rig.LogInFirst();
    rig.stream.WaitWhenEmpty();
    // Also the moment of the login: receiving queued bytes does not move the clock unless the
    // stream trickles.
    const uint64_t start = rig.clock.now_ms;
    EXPECT_EQ(rig.Run(), SessionEnd::kIdle) << c.name;
    const uint64_t waited = rig.clock.now_ms - start;
    EXPECT_GT(waited, c.limit_s * 1000) << c.name;
    // The clock moves a slice per wait, so the end is seen a little late: with a limit of 100 s
    // and slices of 1000 ms, after more than 100000 and at most 102000 ms.
    EXPECT_LE(waited, c.limit_s * 1000 + 2 * rig.settings.slice_ms) << c.name;
  }
}

TEST(NativeSessionLoop, AnAnonymousSessionEndsAtItsBoundWhateverItSends) {
  // A probe every ten seconds keeps the idle limit away, not the bound.
  NativeRig rig;
  rig.settings.anonymous_bound_s = 25;
  // Each round is one probe and ten time-outs of a 1000 ms slice, so 10 s. The 99 rounds reach far
  // past the bound of 25 s, and the script cannot run out first.
  for (uint8_t serial = 1; serial < 100; ++serial) {
    rig.stream.Push(Request(0, serial));
    for (int i = 0; i < 10; ++i) rig.stream.PushFailure(platform::SocketStatus::kTimeout);
  }
  const uint64_t start = rig.clock.now_ms;
  EXPECT_EQ(rig.Run(), SessionEnd::kAnonymousBound);
  EXPECT_EQ(rig.stream.replies().size(), 3u);  // at 0, 10 and 20 s
  EXPECT_GT(rig.clock.now_ms - start, 25000u);
  EXPECT_LE(rig.clock.now_ms - start, 25000u + 2 * rig.settings.slice_ms);

  // A logout starts the bound anew; a logged-in session has none.
  NativeRig again;
  again.settings.anonymous_bound_s = 25;
  again.LogInFirst();
  // Forty seconds logged in, longer than the bound, which must not end the session here.
  for (int i = 0; i < 40; ++i) again.stream.PushFailure(platform::SocketStatus::kTimeout);
  again.stream.Push(LogoutRequest(3, "alice"));
  // Without this the stream would close after the logout and the run would end as kPeerClosed.
  again.stream.WaitWhenEmpty();
  const uint64_t logged_in_at = again.clock.now_ms;
  EXPECT_EQ(again.Run(), SessionEnd::kAnonymousBound);
  // 40 s logged in plus a full 25 s after the logout. A bound still counted from the connect would
  // have ended the session right at the logout.
  EXPECT_GT(again.clock.now_ms - logged_in_at, 40000u + 25000u);
}

TEST(NativeSessionLoop, TrickledHeaderIsCut) {
  {
    // Idle time counts from the last whole request, not the last byte.
    NativeRig rig;
    rig.settings.anonymous_bound_s = 1000;
    rig.stream.Push(Request(0, 1));
    rig.stream.Trickle(1, 1000);
    EXPECT_EQ(rig.Run(), SessionEnd::kIdle);
    EXPECT_TRUE(rig.stream.replies().empty());
    // The header was cut part way, not received and then left unanswered.
    EXPECT_GT(rig.stream.bytes_left(), 0u);
  }
  {
    // A logged-in session with a long wait time-out still has the
    // request's deadline from its first byte.
    NativeRig rig;
    // Also installs a responder, which the one below replaces; in the other order the trickle
    // would never start.
    rig.LogInFirst();
    rig.stream.Push(Request(0, 3));
    // The login goes at full speed; the trickle starts with the probe.
    rig.stream.responder = [answered = false, &rig](const SentReply& reply, ScriptedStream& s) mutable {
      if (reply.header.serial == 1 && !answered) {
        answered = true;
        s.PushFront(BytesOf(LoginRequest(2, "alice", kPassword, NativeRig::reply_bytes(reply) + 12)));
      } else if (reply.header.serial == 2) {
        s.Trickle(1, 1000);
      }
      (void)rig;
    };
    EXPECT_EQ(rig.Run(), SessionEnd::kRequestDeadline);
    // The challenge and the login; the probe with serial 3 never became a whole request.
    ASSERT_EQ(rig.stream.replies().size(), 2u);
  }
}

TEST(NativeSessionLoop, KillMarkAndStopEndTheWait) {
  {
    NativeRig rig;
    rig.stream.WaitWhenEmpty();
    // Set before Run, since nothing else runs that could set it later. A loop that missed the mark
    // would wait on until one of its time limits and return another end.
    rig.record->kill_state.store(kKillConnection);
    EXPECT_EQ(rig.Run(), SessionEnd::kKilled);
  }
  {
    NativeRig rig;
    rig.stream.WaitWhenEmpty();
    rig.stop.store(true);
    EXPECT_EQ(rig.Run(), SessionEnd::kStopping);
  }
}

}  // namespace
}  // namespace trelun::native::testing
