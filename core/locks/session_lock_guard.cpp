#include "core/locks/session_lock_guard.h"

#include <atomic>

#include "platform/thread.h"

namespace trelun {
namespace {

std::atomic<ThreadSessionFinder> thread_session_finder{nullptr};

CoreSessionContext* FindThreadSession(uint32_t thread_id) {
  ThreadSessionFinder finder = thread_session_finder.load(std::memory_order_acquire);
  return finder == nullptr ? nullptr : finder(thread_id);
}

}  // namespace

LockPair& LogFileLock() {
  static LockPair lock;
  return lock;
}

void InstallThreadSessionFinder(ThreadSessionFinder finder) {
  thread_session_finder.store(finder, std::memory_order_release);
}

CSessionCriticalPtr::CSessionCriticalPtr(LockPair& lock, CoreSessionContext* session) {
  Take(lock, session);
}

CSessionCriticalPtr::CSessionCriticalPtr(uint32_t thread_id) {
  // Only the calling thread writes its own session's table: a lock taken on
  // behalf of another thread's id is not recorded there.
  uint32_t own = platform::CurrentThreadId();
  bool own_thread = thread_id == 0 || thread_id == own;
  Take(LogFileLock(), own_thread ? FindThreadSession(own) : nullptr);
}

CSessionCriticalPtr::~CSessionCriticalPtr() { Unlock(); }

void CSessionCriticalPtr::Take(LockPair& lock, CoreSessionContext* session) {
  EnterLockPair(lock);
  lock_ = &lock;
  Record(session);
}

void CSessionCriticalPtr::Record(CoreSessionContext* session) {
  slot_ = nullptr;
  session_ = session;
  if (session == nullptr) return;
  HeldLockTable& table = session->locks;
  // The entry at the count is still taken when a guard was released before
  // one taken after it (hand-over-hand): that entry must stay, or its lock
  // would never be left, so this lock goes to the overflow list instead.
  if (table.heldLockCount >= 0 && table.heldLockCount < HeldLockTable::kSlots &&
      table.heldLocks[table.heldLockCount] == nullptr) {
    slot_ = &table.heldLocks[table.heldLockCount];
  } else {
    overflow_next_ = table.overflowTop;
    table.overflowTop = this;
    slot_ = &overflow_entry_;
  }
  *slot_ = lock_;
  ++table.heldLockCount;
}

void CSessionCriticalPtr::Unrecord() {
  HeldLockTable& table = session_->locks;
  *slot_ = nullptr;
  if (slot_ == &overflow_entry_) {
    // Nested guards leave the list from its top; walk only when one was
    // released out of order.
    CSessionCriticalPtr** link = &table.overflowTop;
    while (*link != nullptr && *link != this) link = &(*link)->overflow_next_;
    if (*link == this) *link = overflow_next_;
    overflow_next_ = nullptr;
  }
  if (table.heldLockCount > 0) --table.heldLockCount;
  session_ = nullptr;
  slot_ = nullptr;
}

void CSessionCriticalPtr::Unlock() {
  if (lock_ == nullptr) return;
  // An empty entry means ReleaseSessionLocks has already left this lock.
  bool still_held = session_ == nullptr || *slot_ == lock_;
  if (session_ != nullptr) Unrecord();
  if (still_held) LeaveLockPair(*lock_);
  lock_ = nullptr;
}

void CSessionCriticalPtr::Relock(LockPair& lock, CoreSessionContext* session) {
  Unlock();
  Take(lock, session);
}

bool CSessionCriticalPtr::TryLock(LockPair& lock, CoreSessionContext* session) {
  Unlock();
  if (!TryEnterOnce(lock)) return false;
  lock_ = &lock;
  Record(session);
  return true;
}

void ReleaseSessionLocks(CoreSessionContext* session) {
  if (session == nullptr) return;
  HeldLockTable& table = session->locks;
  for (LockPair*& entry : table.heldLocks) {
    if (entry == nullptr) continue;
    LeaveLockPair(*entry);
    entry = nullptr;
  }
  for (CSessionCriticalPtr* guard = table.overflowTop; guard != nullptr; guard = guard->overflow_next_) {
    if (guard->overflow_entry_ == nullptr) continue;
    LeaveLockPair(*guard->overflow_entry_);
    guard->overflow_entry_ = nullptr;
  }
  table.overflowTop = nullptr;
  table.heldLockCount = 0;
}

}  // namespace trelun
