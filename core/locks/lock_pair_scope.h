#pragma once
// Holds a LockPair for one scope, for code that takes its lock without a
// session at hand: nothing is recorded in a held-lock table (that is what
// CSessionCriticalPtr adds).
#include "core/locks/lock_pair.h"

namespace trelun {

class LockPairScope {
 public:
  explicit LockPairScope(LockPair& lock) : lock_(lock) { EnterLockPair(lock_); }
  ~LockPairScope() { LeaveLockPair(lock_); }
  LockPairScope(const LockPairScope&) = delete;
  LockPairScope& operator=(const LockPairScope&) = delete;

 private:
  LockPair& lock_;
};

}  // namespace trelun
