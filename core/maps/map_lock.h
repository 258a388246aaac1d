#pragma once
// Holds a map's LockPair for one scope. The maps take their lock without a
// session at hand, so nothing is recorded in a held-lock table.
#include "core/locks/lock_pair.h"

namespace trelun {

class MapLockScope {
 public:
  explicit MapLockScope(LockPair& lock) : lock_(lock) { EnterLockPair(lock_); }
  ~MapLockScope() { LeaveLockPair(lock_); }
  MapLockScope(const MapLockScope&) = delete;
  MapLockScope& operator=(const MapLockScope&) = delete;

 private:
  LockPair& lock_;
};

}  // namespace trelun
