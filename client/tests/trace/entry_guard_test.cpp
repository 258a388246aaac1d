#include "client/trace/entry_guard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

#include "client/tests/support/trace_capture.h"
#include "core/locks/lock_pair.h"
#include "core/locks/session_lock_guard.h"

namespace trelun::client {
namespace {

TEST(EntryGuard, AnEscapingExceptionIsLoggedAndItsRecordedLocksAreLeft) {
  testing::TraceCapture log;
  LockPair lock;
  // A guard whose destructor never runs, as after a fault inside the call:
  // only the record of the lock is left to free it.
  alignas(CSessionCriticalPtr) unsigned char stranded[sizeof(CSessionCriticalPtr)];
  const int32_t result = GuardedEntry("Execute", [&](CoreSessionContext* call) -> int32_t {
    new (stranded) CSessionCriticalPtr(lock, call);
    throw std::runtime_error("boom");
  });
  EXPECT_EQ(result, kEntryExceptionResult);
  EXPECT_TRUE(log.Has(kCrashTextCode));
  EXPECT_NE(log.All().find("boom"), std::string::npos);
  bool taken = false;
  std::thread other([&] {
    taken = TryEnterLockPair(lock, 1);
    if (taken) LeaveLockPair(lock);
  });
  other.join();
  EXPECT_TRUE(taken);
}

TEST(EntryGuard, ANormalReturnPassesThrough) {
  EXPECT_EQ(GuardedEntry("Open", [](CoreSessionContext*) { return 909; }), 909);
  EXPECT_EQ(GuardedEntry("Open", [](CoreSessionContext*) -> int32_t { throw 7; }), kEntryExceptionResult);
}

}  // namespace
}  // namespace trelun::client
