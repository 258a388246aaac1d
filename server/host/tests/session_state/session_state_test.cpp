// The state check every wait makes on its session, and the bounded drain of
// the client sessions at shut-down.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/common/result_codes.h"
#include "server/host/shell/session_drain.h"
#include "server/host/shell/session_state.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun {
namespace {

using testing::kTestNow;
using testing::kTicksPerSecond;
using testing::SessionTableFixture;

// Both ends of a connected socket pair, closed at the end.
struct SocketPair {
  // The value -1 stands for an end that is not open, and the destructor skips it.
  int ends[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  ~SocketPair() {
    for (int end : ends) {
      if (end >= 0) close(end);
    }
  }
  void ClosePeer() {
    close(ends[1]);
    // Forgetting the number keeps the destructor from closing it a second time, when it could
    // already belong to another open descriptor.
    ends[1] = -1;
  }
};

TEST(CheckSessionState, MarksStopFlagsKindsAndTheProbe) {
  SessionTableFixture fixture;
  // The rows also fix which mark wins. With both a final stop and a victim mark the answer is
  // kSocketInterrupt, not kDeadlock. A system session ignores each of those two marks, but a
  // killed connection still interrupts it.
  struct Case {
    const char* what;
    uint8_t kind;
    uint8_t kill;
    bool final_stop;
    int32_t expected;
  } cases[] = {
      {"running", kSessionMySql, kKillNone, false, kOk},
      {"killed connection", kSessionMySql, kKillConnection, false, kSocketInterrupt},
      {"killed statement", kSessionMySql, kKillStatement, false, kStatementInterrupted},
      {"deadlock victim", kSessionMySql, kKillDeadlockVictim, false, kDeadlock},
      {"final stop", kSessionMySql, kKillNone, true, kSocketInterrupt},
      {"final stop beats the victim", kSessionMySql, kKillDeadlockVictim, true, kSocketInterrupt},
      {"system session at the final stop", kSessionSystem, kKillNone, true, kOk},
      {"system session chosen as victim", kSessionSystem, kKillDeadlockVictim, false, kOk},
      {"killed system session", kSessionSystem, kKillConnection, false, kSocketInterrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionInfo* session = fixture.Add(c.kind);
    ASSERT_NE(session, nullptr);
    session->kill_state.store(c.kill);
    // The flags are new for each case, so a final stop raised in one row cannot reach the next.
    ServiceStopFlags stop;
    stop.stop_final.store(c.final_stop ? 1 : 0);
    EXPECT_EQ(CheckSessionState(session, stop, kTestNow), c.expected);
    UnregisterSession(*fixture.table, &session);
  }
  ServiceStopFlags stop;
  stop.stopping.store(1);
  SessionInfo* session = fixture.Add();
  EXPECT_EQ(CheckSessionState(session, stop, kTestNow), kOk) << "only the final stop ends a wait";
  EXPECT_EQ(CheckSessionState(nullptr, stop, kTestNow), kOk);
}

TEST(CheckSessionState, AGoneClientIsFoundOnlyOnceTheProbeIntervalHasPassed) {
  SessionTableFixture fixture;
  ServiceStopFlags stop;
  for (uint8_t kind : {kSessionMySql, kSessionNative}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SocketPair pair;
    SessionInfo* session = fixture.Add(kind);
    session->socket_fd = pair.ends[0];
    // The probe interval is counted from this time, so setting it to kTestNow makes the bounds
    // below exact.
    session->last_client_message_at.store(kTestNow);
    pair.ClosePeer();
    const uint64_t interval = kind == kSessionNative ? kNativeProbeInterval : kMySqlProbeInterval;
    // The peer is already closed here, so kOk one tick early shows that the client was not looked
    // for. At exactly the interval it is, and the closed end is found.
    EXPECT_EQ(CheckSessionState(session, stop, kTestNow + interval - 1), kOk);
    EXPECT_EQ(CheckSessionState(session, stop, kTestNow + interval), kSocketInterrupt);
    session->activity.store(kActivityClusterLink);
    const int32_t cluster_link = kind == kSessionNative ? kOk : kSocketInterrupt;
    // The cluster-link activity spares only a native session: 100 seconds after the last message
    // it still gets kOk, while a MySQL session with the same activity is interrupted.
    EXPECT_EQ(CheckSessionState(session, stop, kTestNow + 100 * kTicksPerSecond), cluster_link);
    // The pair closes this descriptor itself, so the session gives up the number before it is
    // unregistered.
    session->socket_fd = -1;
    UnregisterSession(*fixture.table, &session);
  }
}

// A probe that finds a MySQL client there counts the next interval from
// itself: the steps of one long statement probe once per interval, not at
// every step.
TEST(CheckSessionState, AProbeThatFindsTheMySqlClientWaitsAWholeIntervalBeforeTheNext) {
  SessionTableFixture fixture;
  ServiceStopFlags stop;
  SocketPair pair;
  SessionInfo* session = fixture.Add(kSessionMySql);
  session->socket_fd = pair.ends[0];
  session->last_client_message_at.store(kTestNow);
  const uint64_t probed_at = kTestNow + kMySqlProbeInterval;
  EXPECT_EQ(CheckSessionState(session, stop, probed_at), kOk);
  // A successful probe moves the same field that holds the client's last message time, and that is
  // what starts the next interval.
  EXPECT_EQ(session->last_client_message_at.load(), probed_at);
  pair.ClosePeer();
  // Inside the interval from the probe the gone client is not looked for.
  EXPECT_EQ(CheckSessionState(session, stop, probed_at + kMySqlProbeInterval - 1), kOk);
  EXPECT_EQ(CheckSessionState(session, stop, probed_at + kMySqlProbeInterval), kSocketInterrupt);
  session->socket_fd = -1;
  UnregisterSession(*fixture.table, &session);
}

TEST(SessionDrain, EndsAtOnceWhenNoClientThreadRuns) {
  SessionTableFixture fixture;
  // This session stays registered during the whole drain, so an outcome of ended shows that system
  // sessions are not waited for.
  SessionInfo* system = fixture.Add(kSessionSystem);  // system threads are stopped later
  bool final_raised = false;
  DrainParts parts;
  parts.sessions = fixture.table.get();
  // The final stop is raised even when there is nobody to wait for, so whatever depends on it can
  // count on the call.
  parts.raise_final = [&] { final_raised = true; };
  const DrainOutcome outcome = DrainSessions(parts, DrainSettings{});
  EXPECT_TRUE(outcome.ended);
  EXPECT_TRUE(final_raised);
  UnregisterSession(*fixture.table, &system);
}

TEST(SessionDrain, ASessionThatEndsWhenItsSocketIsShutDownLetsTheDrainEnd) {
  SessionTableFixture fixture;
  SocketPair pair;
  SessionInfo* session = fixture.Add();
  session->socket_fd = pair.ends[0];
  std::thread client_thread([session] {
    char byte;
    // The peer sends nothing and stays open, so recv blocks until the drain shuts the socket down.
    // It then returns 0, the loop ends, and clearing has_thread reports the thread as gone.
    while (recv(session->socket_fd, &byte, 1, 0) > 0) {
    }
    session->has_thread.store(0);
  });
  DrainSettings settings;
  // The thread cannot end during these short rounds, so they are meant to run out and bring the
  // drain to the socket step.
  settings.first_rounds = 2;
  settings.final_rounds = 2;
  settings.round_ms = 1;
  // Only a safety net: the thread ends as soon as its socket is shut down.
  settings.socket_wait_ms = 120000;
  // No raise_final is set here, so the drain has to manage without one.
  DrainParts parts;
  parts.sessions = fixture.table.get();
  const DrainOutcome outcome = DrainSessions(parts, settings);
  // The join comes before the session is changed or unregistered, because the thread reads it
  // until its last statement.
  client_thread.join();
  EXPECT_TRUE(outcome.ended);
  EXPECT_TRUE(outcome.still_running.empty());
  session->socket_fd = -1;
  UnregisterSession(*fixture.table, &session);
}

TEST(SessionDrain, AStuckThreadDoesNotHoldTheShutDownPastItsBoundAndIsNamed) {
  SessionTableFixture fixture;
  SessionInfo* stuck = fixture.Add();
  std::snprintf(stuck->thread_name, sizeof stuck->thread_name, "%s", "StuckClient");
  int final_raised = 0;
  // Nothing clears has_thread while the drain runs, so every wait is used up: 3 + 3 rounds of 1 ms
  // and 5 ms for the socket, about 11 ms in all.
  DrainSettings settings;
  settings.first_rounds = 3;
  settings.final_rounds = 3;
  settings.round_ms = 1;
  settings.socket_wait_ms = 5;
  DrainParts parts;
  parts.sessions = fixture.table.get();
  parts.raise_final = [&] { ++final_raised; };
  const DrainOutcome outcome = DrainSessions(parts, settings);
  EXPECT_FALSE(outcome.ended);
  // A counter rather than a flag shows that the final stop is raised exactly once, however many
  // rounds pass.
  EXPECT_EQ(final_raised, 1);
  ASSERT_EQ(outcome.still_running.size(), 1u);
  EXPECT_EQ(outcome.still_running[0], "StuckClient (session " + std::to_string(stuck->id()) + ")");
  stuck->has_thread.store(0);
  UnregisterSession(*fixture.table, &stuck);
}

}  // namespace
}  // namespace trelun
