/*
 * Checks index locks in share and mutex mode: taking, downgrading, taking over from another
 * transaction, waiting with a timeout, and release at session end. Each test registers sessions in
 * the shared table fixture and gives them stamps through ContextOf, which also marks them as
 * running in FakeStamps. The lock code asks FakeStamps about running transactions, the visibility
 * bound and the node state, so a test steers a grant by changing those fields between two
 * requests. Outcomes are read from the IndexLockState and from the session's list of held indexes.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/common/result_codes.h"
#include "server/system/sessions/index_lock.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun {
namespace {

struct FakeStamps : IIndexLockStamps {
  std::set<int64_t> running;
  int64_t bound = 0;
  uint8_t node_state = 0;
  bool TransactionRunning(int64_t stamp) override { return running.count(stamp) != 0; }
  int64_t VisibilityBound() override { return bound; }
  uint8_t NodeState() override { return node_state; }
};

class IndexLockTest : public ::testing::Test, public testing::SessionTableFixture {
 protected:
  // Puts the stamp in the context and in the session's transaction, and registers it as running.
  // Without the registration the holder would look ended and its mutex could be taken over.
  CExecuteContext ContextOf(SessionInfo* session, int64_t stamp) {
    CExecuteContext context;
    context.session = &session->transaction;
    context.stamp = stamp;
    session->transaction.own_stamp = stamp;
    stamps.running.insert(stamp);
    return context;
  }
  IndexLockState state;
  IndexLockView view{&state, 4100, "orders", "pk_orders"};
  FakeStamps stamps;
};

TEST_F(IndexLockTest, HolderSharedRequestDowngrades) {
  SessionInfo* session = Add();
  CExecuteContext context = ContextOf(session, 50);
  ASSERT_EQ(LockIndex(context, view, kIndexLockMutex, 1000, false, stamps, services), kOk);
  EXPECT_EQ(state.state, kIndexLockMutex);
  // The same transaction already holds the mutex, so the request turns that hold into a share
  // instead of waiting for itself. The session must still list index 4100 once, not twice.
  ASSERT_EQ(LockIndex(context, view, kIndexLockShare, 1000, false, stamps, services), kOk);
  EXPECT_EQ(state.state, kIndexLockShare);
  EXPECT_EQ(state.shared_count.load(), 1);
  EXPECT_EQ(session->held_index_count, 1);
  EXPECT_EQ(session->held_indexes[0], 4100);
  // Unlocking names the share mode, which is what the session holds after the downgrade.
  UnlockIndex(context, kIndexLockShare, view, queues);
  EXPECT_EQ(state.shared_count.load(), 0);
  EXPECT_EQ(session->held_index_count, 0);
}

TEST_F(IndexLockTest, TakeOverRules) {
  struct Case {
    const char* name;
    uint8_t held_mode;      // mode of the other transaction's hold
    bool holder_running;
    int64_t bound;
    uint8_t node_state;
    uint8_t mode;
    bool granted;
  };
  const Case cases[] = {
      {"sharers join sharers", kIndexLockShare, true, 0, 0, kIndexLockShare, true},
      {"mutex waits for a running sharer", kIndexLockShare, true, 10, 0, kIndexLockMutex, false},
      {"mutex passes sharers below the bound", kIndexLockShare, true, 100, 0, kIndexLockMutex, true},
      {"not on a cluster member past state 2", kIndexLockShare, true, 100, 3, kIndexLockMutex, false},
      {"a running mutex holder keeps it", kIndexLockMutex, true, 0, 0, kIndexLockShare, false},
      {"an ended mutex holder loses it", kIndexLockMutex, false, 0, 0, kIndexLockMutex, true},
      {"not taken over past state 2", kIndexLockMutex, false, 0, 3, kIndexLockShare, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new lock state for each case, so a hold left by the case before cannot decide this one.
    IndexLockState fresh;
    IndexLockView index{&fresh, 4100, "orders", "pk_orders"};
    SessionInfo* holder = Add();
    SessionInfo* asker = Add();
    CExecuteContext held = ContextOf(holder, 60);
    CExecuteContext asking = ContextOf(asker, 70);
    // The hold is taken under default conditions; the case's conditions are set afterwards, so
    // they affect only the asker's request.
    ASSERT_TRUE(TryIndexLock(held, index, c.held_mode, stamps));
    // Ends the holder's transaction without unlocking, which leaves a hold whose stamp no longer
    // runs.
    if (!c.holder_running) stamps.running.erase(60);
    // The sharer's stamp is 60. With a bound of 10 it still blocks the mutex; with a bound of 100
    // it lies below and the mutex passes, unless the node state is 3.
    stamps.bound = c.bound;
    stamps.node_state = c.node_state;
    EXPECT_EQ(TryIndexLock(asking, index, c.mode, stamps), c.granted);
    stamps = FakeStamps{};
  }
}

TEST_F(IndexLockTest, SharedWaitTimesOutWithItsText) {
  SessionInfo* holder = Add();
  SessionInfo* asker = Add();
  CExecuteContext held = ContextOf(holder, 60);
  CExecuteContext asking = ContextOf(asker, 70);
  // A timeout of 0 is enough here, because the lock is free and is granted at once.
  ASSERT_EQ(LockIndex(held, view, kIndexLockMutex, 0, false, stamps, services), kOk);
  EXPECT_EQ(LockIndex(asking, view, kIndexLockShare, 120, false, stamps, services), kLockWaitTimeout);
  EXPECT_EQ(std::string(asker->transaction.message),
            "Indexlock timeout[table:orders, index:pk_orders(4100), type:share, sessionid:" +
                std::to_string(asker->id()) + "]");
  EXPECT_EQ(asker->held_index_count, 0);
  // A waiter that gives up must leave the lock queue; -1 means that its first wait entry is in no
  // queue.
  uint16_t kind = 0;
  int64_t id = 0;
  EXPECT_EQ(queues.FindWaiterQueue(&asker->transaction.waiters[0], &kind, &id), -1);

  // A wait of 40 times out without writing a text, one of 100 writes it. The code returned is the
  // same for both.
  struct Case {
    uint32_t timeout;
    bool text;
  };
  for (Case c : {Case{40, false}, Case{100, true}}) {
    // Clears the text of the previous wait, which would otherwise be taken for a new one.
    asker->transaction.message[0] = '\0';
    EXPECT_EQ(LockIndex(asking, view, kIndexLockMutex, c.timeout, false, stamps, services), kLockWaitTimeout);
    EXPECT_EQ(asker->transaction.message[0] != '\0', c.text) << c.timeout;
  }
  // The mutex is still held, so with stopping set the wait must end with the shutdown code instead
  // of running to its 5000 limit.
  stop.stopping = 1;
  EXPECT_EQ(LockIndex(asking, view, kIndexLockMutex, 5000, false, stamps, services), kSystemShutDown);
}

TEST_F(IndexLockTest, SessionEndReleasesItsIndexLocks) {
  IndexLockState other;
  struct Finder : IIndexLockFinder {
    std::map<int32_t, IndexLockState*> locks;
    // Unknown ids give nullptr. The count() check comes first because operator[] would insert an
    // empty entry.
    IndexLockState* FindIndexLock(int32_t id) override { return locks.count(id) ? locks[id] : nullptr; }
  } finder;
  finder.locks = {{4100, &state}, {4101, &other}};
  SessionInfo* session = Add();
  SessionInfo* sharer = Add();
  CExecuteContext context = ContextOf(session, 50);
  CExecuteContext sharing = ContextOf(sharer, 60);
  IndexLockView second{&other, 4101, "orders", "ix2"};
  ASSERT_TRUE(TryIndexLock(context, view, kIndexLockMutex, stamps));
  // Two sessions share the second index, so that the release can be seen to drop one share, from 2
  // to 1, and leave the other session's hold in place.
  ASSERT_TRUE(TryIndexLock(sharing, second, kIndexLockShare, stamps));
  ASSERT_TRUE(TryIndexLock(context, second, kIndexLockShare, stamps));
  EXPECT_EQ(other.shared_count.load(), 2);
  // The session keeps only index ids, so the release needs the finder to turn 4100 and 4101 back
  // into lock states. It also empties the session's list.
  UnlockSessionObjects(*session, finder);
  EXPECT_EQ(state.state, kIndexLockFree);
  EXPECT_EQ(other.shared_count.load(), 1);
  EXPECT_EQ(session->held_index_count, 0);
}

}  // namespace
}  // namespace trelun
