#include "core/locks/session_lock_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/thread.h"

#include "core/tests/locks/lock_test_util.h"

namespace trelun {
namespace {

using testing::FreeForAnotherThread;

TEST(SessionLockGuard, WithoutSessionTakesAndReleases) {
  LockPair lock;
  {
    CSessionCriticalPtr guard(lock, nullptr);
    EXPECT_TRUE(guard.Holds());
    EXPECT_FALSE(FreeForAnotherThread(lock));
  }
  EXPECT_TRUE(FreeForAnotherThread(lock));
}

TEST(SessionLockGuard, NestedGuardsFillTheTableAsAStack) {
  CoreSessionContext session;
  LockPair outer_lock, inner_lock;
  CSessionCriticalPtr outer(outer_lock, &session);
  {
    CSessionCriticalPtr inner(inner_lock, &session);
    EXPECT_EQ(session.locks.heldLocks[0], &outer_lock);
    EXPECT_EQ(session.locks.heldLocks[1], &inner_lock);
    EXPECT_EQ(session.locks.heldLockCount, 2);
  }
  EXPECT_EQ(session.locks.heldLocks[1], nullptr);
  EXPECT_EQ(session.locks.heldLockCount, 1);
  EXPECT_TRUE(FreeForAnotherThread(inner_lock));
  outer.Unlock();
  EXPECT_EQ(session.locks.heldLockCount, 0);
  EXPECT_TRUE(FreeForAnotherThread(outer_lock));
  outer.Unlock();  // a second unlock does nothing
  EXPECT_EQ(session.locks.heldLockCount, 0);
}

// Guards deeper than the fixed table are still recorded, so releasing the
// session's locks leaves every one of them; guards that end afterwards do
// not leave their lock a second time.
TEST(SessionLockGuard, ReleaseSessionLocksLeavesEveryRecordedLockAtAnyDepth) {
  for (int depth : {3, 21, 25}) {
    SCOPED_TRACE(depth);
    CoreSessionContext session;
    std::vector<std::unique_ptr<LockPair>> locks;
    std::vector<std::unique_ptr<CSessionCriticalPtr>> guards;
    for (int i = 0; i < depth; ++i) {
      locks.push_back(std::make_unique<LockPair>());
      guards.push_back(std::make_unique<CSessionCriticalPtr>(*locks.back(), &session));
    }
    EXPECT_EQ(session.locks.heldLockCount, depth);
    for (auto& lock : locks) EXPECT_FALSE(FreeForAnotherThread(*lock));

    ReleaseSessionLocks(&session);
    EXPECT_EQ(session.locks.heldLockCount, 0);
    for (LockPair* entry : session.locks.heldLocks) EXPECT_EQ(entry, nullptr);
    for (auto& lock : locks) EXPECT_TRUE(FreeForAnotherThread(*lock));

    while (!guards.empty()) guards.pop_back();  // innermost first, as scopes end
    EXPECT_EQ(session.locks.heldLockCount, 0);
    for (auto& lock : locks) EXPECT_TRUE(FreeForAnotherThread(*lock));
  }
}

TEST(SessionLockGuard, TwentyFirstGuardIsReleasedInOrderLikeTheOthers) {
  CoreSessionContext session;
  std::vector<std::unique_ptr<LockPair>> locks;
  std::vector<std::unique_ptr<CSessionCriticalPtr>> guards;
  for (int i = 0; i < 22; ++i) {
    locks.push_back(std::make_unique<LockPair>());
    guards.push_back(std::make_unique<CSessionCriticalPtr>(*locks.back(), &session));
  }
  guards.pop_back();
  guards.pop_back();
  EXPECT_EQ(session.locks.heldLockCount, 20);
  EXPECT_EQ(session.locks.overflowTop, nullptr);
  EXPECT_TRUE(FreeForAnotherThread(*locks[21]));
  EXPECT_TRUE(FreeForAnotherThread(*locks[20]));
  EXPECT_FALSE(FreeForAnotherThread(*locks[19]));
  ReleaseSessionLocks(&session);
  EXPECT_TRUE(FreeForAnotherThread(*locks[0]));
  ReleaseSessionLocks(nullptr);  // nothing to do
}

TEST(SessionLockGuard, FailedTryLockLeavesTheGuardEmpty) {
  CoreSessionContext session;
  LockPair mine, theirs;
  std::atomic<bool> held{false}, done{false};
  std::thread other([&] {
    EnterLockPair(theirs);
    held = true;
    while (!done) std::this_thread::yield();
    LeaveLockPair(theirs);
  });
  while (!held) std::this_thread::yield();

  CSessionCriticalPtr guard(mine, &session);
  EXPECT_FALSE(guard.TryLock(theirs, &session));
  EXPECT_FALSE(guard.Holds());
  EXPECT_EQ(session.locks.heldLockCount, 0);
  EXPECT_TRUE(FreeForAnotherThread(mine));
  done = true;
  other.join();

  EXPECT_TRUE(guard.TryLock(theirs, &session));
  EXPECT_EQ(session.locks.heldLocks[0], &theirs);
  guard.Relock(mine, &session);
  EXPECT_EQ(session.locks.heldLocks[0], &mine);
  EXPECT_EQ(session.locks.heldLockCount, 1);
  EXPECT_TRUE(FreeForAnotherThread(theirs));
}

// Hand-over-hand: a guard that moves on to another lock while a guard taken
// after it still holds its own. Every guard still leaves exactly its lock,
// and the table still knows every lock that is held.
TEST(SessionLockGuard, AnOuterGuardThatRelocksFirstLeavesTheInnerLockRecorded) {
  CoreSessionContext session;
  LockPair first, second, third;
  {
    CSessionCriticalPtr outer(first, &session);
    CSessionCriticalPtr inner(second, &session);
    outer.Relock(third, &session);
    EXPECT_TRUE(FreeForAnotherThread(first));
    EXPECT_FALSE(FreeForAnotherThread(second));
    EXPECT_FALSE(FreeForAnotherThread(third));
    EXPECT_EQ(session.locks.heldLockCount, 2);
  }
  EXPECT_TRUE(FreeForAnotherThread(second));
  EXPECT_TRUE(FreeForAnotherThread(third));
  EXPECT_EQ(session.locks.heldLockCount, 0);

  CSessionCriticalPtr outer(first, &session);
  CSessionCriticalPtr inner(second, &session);
  outer.Relock(third, &session);
  ReleaseSessionLocks(&session);
  EXPECT_TRUE(FreeForAnotherThread(second));
  EXPECT_TRUE(FreeForAnotherThread(third));
}

CoreSessionContext* finder_session = nullptr;
uint32_t finder_thread = 0;

TEST(SessionLockGuard, LogFileFormRecordsOnlyOnceTheCallersSessionCanBeFound) {
  CoreSessionContext session;
  {
    CSessionCriticalPtr guard(0);  // no session table yet
    EXPECT_EQ(session.locks.heldLockCount, 0);
  }
  finder_session = &session;
  InstallThreadSessionFinder([](uint32_t thread_id) {
    finder_thread = thread_id;
    return finder_session;
  });
  {
    CSessionCriticalPtr guard(0);
    EXPECT_EQ(finder_thread, platform::CurrentThreadId());
    EXPECT_EQ(session.locks.heldLocks[0], &LogFileLock());
    EXPECT_FALSE(FreeForAnotherThread(LogFileLock()));
  }
  {
    CSessionCriticalPtr guard(platform::CurrentThreadId() + 1);  // on behalf of another thread
    EXPECT_EQ(session.locks.heldLockCount, 0);
  }
  InstallThreadSessionFinder(nullptr);
  EXPECT_EQ(session.locks.heldLockCount, 0);
  EXPECT_TRUE(FreeForAnotherThread(LogFileLock()));
}

}  // namespace
}  // namespace trelun
