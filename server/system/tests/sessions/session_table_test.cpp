/*
 * Drives the session table through the life of its records: registration and id choice, lookup by
 * id and by thread, release, and the delayed purge of closed records. Other tests cover what is
 * decided by looking across the sessions, namely the standby lease, kill marks, the sessions of a
 * peer node and the oldest timestamp still in use. The fixture supplies the table, the clock and
 * the stop flag, and the tests set session fields directly to build each state. A released session
 * leaves the lookups at once but stays as a closed record, which is purged or freed first and then
 * reclaimed by DrainRetired.
 */
#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun {
namespace {

using testing::kTestNow;
using testing::kTicksPerSecond;
using testing::SessionTableFixture;

class SessionTableTest : public ::testing::Test, public SessionTableFixture {};

TEST_F(SessionTableTest, IdsStartAtTenAndWrapPastLiveOnes) {
  SessionInfo* first = Add();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id(), 10u);

  // Puts the counter on the last 32-bit value, so the next session but one has to wrap. The wrap
  // lands on 10, not on 0.
  table->SetNextId(0xFFFFFFFFu);
  SessionInfo* last = Add();
  EXPECT_EQ(last->id(), 0xFFFFFFFFu);
  // 10 is still live, so the wrap goes on to 11.
  EXPECT_EQ(Add()->id(), 11u);

  (void)table->ReleaseSession(first);
  table->SetNextId(0xFFFFFFFFu);
  (void)table->ReleaseSession(last);
  // The id can be used again as soon as its session is released, although the closed record still
  // exists.
  EXPECT_EQ(Add()->id(), 0xFFFFFFFFu);
  // The wrap finds 10 free now that the first session is released; 11 is still live but is not
  // reached.
  EXPECT_EQ(Add()->id(), 10u);
}

TEST_F(SessionTableTest, CallerIdInUseIsReplaced) {
  SessionInfo* a = Add();
  auto b = std::make_unique<SessionInfo>();
  // Registers with an id that a already holds; the table has to give b another one and leave a's
  // entry alone.
  b->transaction.session_id = static_cast<int32_t>(a->id());
  uint32_t count = 0;
  (void)table->RegisterSession(b.get(), false, &count);
  EXPECT_NE(b->id(), a->id());
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(table->FindSession(b->id()), b.get());
  EXPECT_EQ(table->FindSession(a->id()), a);
  (void)table->ReleaseSession(b.get());
  // After these two calls the record has been given up by the table and reclaimed, so b may only
  // drop its pointer and must not delete it.
  table->FreeClosedSessions();
  DrainRetired();
  (void)b.release();  // retired by the table
}

TEST_F(SessionTableTest, ThreadHashOnlyWithTheThreadOption) {
  auto session = new SessionInfo;
  session->thread_id = 4242;
  uint32_t count = 0;
  (void)table->RegisterSession(session, false, &count);
  // Registration alone does not enter the thread hash, even with thread_id already set.
  EXPECT_EQ(table->FindThreadSession(4242), nullptr);
  table->AddThreadSession(session);
  EXPECT_EQ(table->FindThreadSession(4242), session);

  // The field changes first, so the old id has to be passed to RehashSessionThread for it to find
  // the entry. The new id is a whole kBucketCount away, which keeps the same bucket if ids are
  // spread by remainder.
  session->thread_id = 4242 + CSessionManage::kBucketCount;
  table->RehashSessionThread(session, 4242);
  EXPECT_EQ(table->FindThreadSession(4242), nullptr);
  EXPECT_EQ(table->FindThreadSession(4242 + CSessionManage::kBucketCount), session);
}

TEST_F(SessionTableTest, ReleaseCountsOnceAndKeepsTheRecordClosed) {
  SessionInfo* a = Add();
  SessionInfo* b = Add();
  ASSERT_EQ(table->SessionCount(), 2u);
  (void)table->ReleaseSession(a);
  EXPECT_EQ(table->SessionCount(), 1u);
  (void)table->ReleaseSession(a);  // a second release changes nothing
  EXPECT_EQ(table->SessionCount(), 1u);
  EXPECT_EQ(table->ClosedCount(), 1u);
  // Reading a->id() is still valid here because the closed record is kept until it is purged or
  // freed.
  EXPECT_EQ(table->FindSession(a->id()), nullptr);
  EXPECT_EQ(table->FindSession(b->id()), b);
  EXPECT_EQ(table->WalkHead(), b);
}

TEST_F(SessionTableTest, PurgeKeepsRecordsFor1800Seconds) {
  struct Case {
    const char* name;
    uint64_t age;  // 100-ns ticks since the release
    uint32_t left;
  };
  const Case cases[] = {
      {"exactly 1800 s", 1800 * kTicksPerSecond, 5},
      {"1800 s and 100 ns", 1800 * kTicksPerSecond + 1, 0},
      {"an hour", 3600 * kTicksPerSecond, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.file_time = kTestNow;
    // All five are released at kTestNow, so they share one age when the clock moves on.
    for (int i = 0; i < 5; ++i) (void)table->ReleaseSession(Add());
    clock.file_time = kTestNow + c.age;
    table->PurgeClosedSessions();
    // A record goes only when it is older than 1800 seconds: at exactly that age all 5 stay, and
    // one tick later none do.
    EXPECT_EQ(table->ClosedCount(), c.left);
    // Empties the closed list, so that the 5 records left by the first case are not counted in the
    // next one.
    table->FreeClosedSessions();
    DrainRetired();
  }
}

TEST_F(SessionTableTest, PurgeStopsAtTheFirstYoungRecord) {
  (void)table->ReleaseSession(Add());
  clock.file_time = kTestNow + 100 * kTicksPerSecond;
  (void)table->ReleaseSession(Add());
  // The first record is now 1850 seconds old and goes; the second is 1750 seconds old and stays.
  clock.file_time = kTestNow + 1850 * kTicksPerSecond;
  table->PurgeClosedSessions();
  EXPECT_EQ(table->ClosedCount(), 1u);
  DrainRetired();
}

TEST_F(SessionTableTest, MakingASessionIsNotCountedAgainstTheConnectionLimit) {
  // The limit counts logged-in sessions (LoginSlots); a connection that has
  // not logged in counts against its listener's pool, never here.
  testing::TestParameters()[1] = 4;
  std::vector<SessionInfo*> sessions;
  for (int i = 0; i < 12; ++i) sessions.push_back(Add());
  // All twelve are accepted although the parameter is 4, and none of them takes a login slot.
  EXPECT_EQ(table->SessionCount(), 12u);
  EXPECT_EQ(table->login_slots().taken(), 0);
  // System threads are not counted against the limit.
  SessionInfo* system = nullptr;
  ASSERT_EQ(CreateSystemSession(*table, testing::ReadTestParameter, 3, "a system thread name too long", &system),
            kOk);
  // System sessions keep the id they ask for, here one below the 10 at which ordinary ids start.
  EXPECT_EQ(system->id(), 3u);
  // The name is cut to 23 characters, with the terminator after them.
  EXPECT_STREQ(system->thread_name, "a system thread name to");
  EXPECT_EQ(system->command.load(), kSystemThreadCommand);
  // The parameters are shared between tests, so the entry is taken out again.
  testing::TestParameters().erase(1);
}

// The holder's age falls into three ranges, with wider limits for a busy holder than for an idle
// one. A young holder keeps the lease, one in the middle range loses it, and one beyond that keeps
// it with its start time reset to now. At 200 seconds an idle holder loses it; at 1000 a busy one
// does not.
TEST_F(SessionTableTest, StandbyLeaseByHolderAge) {
  struct Case {
    const char* name;
    uint8_t command;
    uint64_t age_seconds;
    bool acquired;
    bool start_reset;
  };
  const Case cases[] = {
      {"idle 100 s", 0, 100, false, false},
      {"idle 200 s", 0, 200, true, false},
      {"idle 300 s", 0, 300, false, true},
      {"busy 1000 s", 5, 1000, false, false},
      {"busy 1830 s", 5, 1830, true, false},
      {"busy 2000 s", 5, 2000, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionInfo* holder = Add(kSessionNative);
    SessionInfo* other = Add(kSessionNative);
    holder->standby_link = 1;
    holder->native_command = c.command;
    uint64_t start = kTestNow - c.age_seconds * kTicksPerSecond;
    holder->command_started_at = start;
    EXPECT_EQ(table->IsStandbyLinkAlive(), !c.acquired);
    // Set again so that AcquireStandbyLink judges the same age, whatever the call before did to
    // the field.
    holder->command_started_at = start;
    EXPECT_EQ(table->AcquireStandbyLink(other), c.acquired);
    EXPECT_EQ(holder->command_started_at.load(), c.start_reset ? kTestNow : start);
    EXPECT_EQ(other->standby_link.load(), c.acquired ? 1 : 0);
    (void)table->ReleaseSession(holder);
    (void)table->ReleaseSession(other);
  }
}

TEST_F(SessionTableTest, MarkNodeSessions) {
  SessionInfo* caller = Add(kSessionNative);
  SessionInfo* same_peer = Add(kSessionNative);
  SessionInfo* other_token = Add(kSessionNative);
  SessionInfo* no_token = Add(kSessionNative);
  SessionInfo* client = Add(kSessionMySql);
  // The session other_token is left out, so it has no address and cannot match by peer.
  for (SessionInfo* s : {caller, same_peer, no_token, client}) {
    s->client_address = 0x0A000001;
    s->client_port = 7000;
  }
  caller->cluster_token = 5;
  same_peer->cluster_token = 5;
  other_token->cluster_token = 6;
  client->cluster_token = 5;

  // Marks by address and port. Of the sessions at that peer, the caller itself, the one without a
  // token and the MySQL client are spared, which leaves same_peer.
  table->MarkNodeSessions(caller, 0x0A000001, 7000, 0);
  EXPECT_EQ(same_peer->kill_state.load(), kKillConnection);
  EXPECT_EQ(other_token->kill_state.load(), kKillNone);
  EXPECT_EQ(caller->kill_state.load(), kKillNone);
  EXPECT_EQ(no_token->kill_state.load(), kKillNone);
  EXPECT_EQ(client->kill_state.load(), kKillNone);

  // This call marks as well as asks: other_token, with 6 against the 5 passed, gets its kill mark
  // here.
  EXPECT_TRUE(table->NodeSessionsRemain(caller, 0, 0, 5));
  EXPECT_EQ(other_token->kill_state.load(), kKillConnection);
  (void)table->ReleaseSession(same_peer);
  (void)table->ReleaseSession(other_token);
  // The caller, no_token and the client are still live but do not count as remaining.
  EXPECT_FALSE(table->NodeSessionsRemain(caller, 0x0A000001, 7000, 5));
}

TEST_F(SessionTableTest, OldestTimestampIgnoresZeroStamps) {
  EXPECT_EQ(table->GetOldestTimestamp(1000, 0), 1000);
  SessionInfo* idle = Add();
  SessionInfo* open = Add();
  SessionInfo* reading = Add(kSessionNative);
  open->transaction.own_stamp = 700;
  reading->native_command = 6;
  reading->statement_stamp = 600;
  // The smallest of 1000, 700 and 600. The idle session's zero stamp is skipped; otherwise the
  // answer would be 0.
  EXPECT_EQ(table->GetOldestTimestamp(1000, 0), 600);
  // With this command the statement stamp of 600 no longer counts, so the 700 of the open
  // transaction is the oldest.
  reading->native_command = 34;
  EXPECT_EQ(table->GetOldestTimestamp(1000, 0), 700);
  EXPECT_EQ(table->GetOldestTimestamp(1000, 2), 1000);  // a slave counts only reads
  (void)idle;
  // An answer of 0 means that a session holds the stamp, and -2 that none does.
  EXPECT_EQ(table->FindTimestampOwner(700, 1), 0);
  EXPECT_EQ(table->FindTimestampOwner(701, 1), -2);
}

TEST_F(SessionTableTest, TransactionDataNewestFirst) {
  TransactionDataLinks first;
  TransactionDataLinks second;
  TransactionDataLinks other;
  first.key = second.key = 1LL << 40;
  other.key = first.key + CSessionManage::kBucketCount;  // another key, perhaps the same bucket
  first.stamp = 300;
  // A zero stamp is left out of the oldest timestamp, so 250 wins further down although this entry
  // is linked.
  second.stamp = 0;
  other.stamp = 250;
  table->AddTransactionData(&first);
  table->AddTransactionData(&other);
  table->AddTransactionData(&second);
  EXPECT_EQ(table->FindTransactionData(first.key), &second);
  EXPECT_EQ(table->FindTransactionData(other.key), &other);
  EXPECT_EQ(table->GetOldestTimestamp(1000, 0), 250);
  EXPECT_EQ(table->GetOldestTimestamp(1000, 2), 1000);  // a slave leaves them out
  // Removal takes the newest entry of the key and uncovers the older one beneath it.
  EXPECT_EQ(table->RemoveTransactionData(first.key), &second);
  EXPECT_EQ(table->FindTransactionData(first.key), &first);
  EXPECT_EQ(table->RemoveTransactionData(other.key), &other);
  EXPECT_EQ(table->GetOldestTimestamp(1000, 0), 300);
  // The table links these local objects themselves, so all three have to be out of it before the
  // test returns.
  EXPECT_EQ(table->RemoveTransactionData(first.key), &first);
  EXPECT_EQ(table->RemoveTransactionData(first.key), nullptr);
  EXPECT_EQ(table->GetOldestTimestamp(1000, 0), 1000);
}

TEST_F(SessionTableTest, KillMarksAreOnlyRaised) {
  SessionInfo* session = Add();
  // The second argument selects the mark: -3 a deadlock victim, 2 the statement, 0 the connection.
  // They rank in that order, and a lower one does not replace a higher one.
  table->KillSession(session->id(), -3);
  EXPECT_EQ(session->kill_state.load(), kKillDeadlockVictim);
  // KILL QUERY reaches a deadlock victim, and a later deadlock does not undo it.
  table->KillSession(session->id(), 2);
  EXPECT_EQ(session->kill_state.load(), kKillStatement);
  table->KillSession(session->id(), -3);
  EXPECT_EQ(session->kill_state.load(), kKillStatement);
  // A kill of the connection outranks both, and a later KILL QUERY keeps it.
  table->KillSession(session->id(), 0);
  EXPECT_EQ(session->kill_state.load(), kKillConnection);
  table->KillSession(session->id(), 2);
  EXPECT_EQ(session->kill_state.load(), kKillConnection);
  table->KillSession(session->id(), -3);
  EXPECT_EQ(session->kill_state.load(), kKillConnection);
  table->KillSession(99999, 1);  // unknown: ignored
}

TEST_F(SessionTableTest, StateCodes) {
  SessionInfo* session = Add();
  struct Case {
    uint8_t kill;
    bool stopping;
    int32_t code;
  };
  const Case cases[] = {
      {kKillNone, false, kOk},          {kKillConnection, false, kSocketInterrupt},
      {kKillStatement, false, kStatementInterrupted}, {kKillDeadlockVictim, false, kDeadlock},
      {kKillNone, true, kSocketInterrupt},
  };
  for (const Case& c : cases) {
    session->kill_state = c.kill;
    // A stopping server interrupts even a session that has no kill mark.
    stop.stopping = c.stopping ? 1 : 0;
    EXPECT_EQ(hooks.CheckSessionState(&session->transaction), c.code) << int(c.kill) << " " << c.stopping;
  }
  // The hooks hand out the transaction embedded in the session record, not a copy.
  EXPECT_EQ(hooks.FindSession(static_cast<int32_t>(session->id())), &session->transaction);
}

}  // namespace
}  // namespace trelun
