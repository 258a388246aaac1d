#pragma once
// CSessionCriticalPtr takes a LockPair for the length of a scope and records
// it in the session's held-lock table, so that ReleaseSessionLocks can leave
// whatever a session still holds. Guards of one session nest like a stack;
// they live on the stack and are never copied or moved.
#include <cstdint>

#include "core/locks/core_session_context.h"
#include "core/locks/lock_pair.h"

namespace trelun {

// The process-wide lock that serialises appends to the service log file.
LockPair& LogFileLock();

// Finds the session of a thread, or null. The
// system manager installs it once its session table exists; until then
// every lookup gives null.
using ThreadSessionFinder = CoreSessionContext* (*)(uint32_t thread_id);
void InstallThreadSessionFinder(ThreadSessionFinder finder);

class CSessionCriticalPtr {
 public:
  // Enters `lock` (contention counted) and records it for `session` when
  // one is given.
  CSessionCriticalPtr(LockPair& lock, CoreSessionContext* session);
  // The log-file form: takes LogFileLock for the session of the thread.
  explicit CSessionCriticalPtr(uint32_t thread_id);
  virtual ~CSessionCriticalPtr();

  CSessionCriticalPtr(const CSessionCriticalPtr&) = delete;
  CSessionCriticalPtr& operator=(const CSessionCriticalPtr&) = delete;

  // Releases what the guard holds; the guard may be used again.
  void Unlock();
  // Unlock, then take `lock` as the first constructor does.
  void Relock(LockPair& lock, CoreSessionContext* session);
  // Unlock, then one non-blocking try on `lock`. False leaves the guard
  // holding nothing.
  bool TryLock(LockPair& lock, CoreSessionContext* session);

  bool Holds() const { return lock_ != nullptr; }

 private:
  friend void ReleaseSessionLocks(CoreSessionContext* session);

  void Take(LockPair& lock, CoreSessionContext* session);
  void Record(CoreSessionContext* session);
  void Unrecord();

  LockPair* lock_ = nullptr;
  // The entry that records the lock: one of the session's array entries, or
  // overflow_entry_ when the array was full or its next entry still taken.
  // Null when not recorded.
  LockPair** slot_ = nullptr;
  CoreSessionContext* session_ = nullptr;
  LockPair* overflow_entry_ = nullptr;
  CSessionCriticalPtr* overflow_next_ = nullptr;
};

// Leaves every lock still recorded for the session and empties its table.
// A guard whose lock was left this way does not leave it a second time.
void ReleaseSessionLocks(CoreSessionContext* session);

}  // namespace trelun
