#pragma once
#include <thread>

#include "core/locks/lock_pair.h"

namespace trelun::testing {

// True when another thread can take the lock at once (it leaves it again).
inline bool FreeForAnotherThread(LockPair& lock) {
  bool taken = false;
  std::thread([&] {
    taken = TryEnterOnce(lock);
    if (taken) LeaveLockPair(lock);
  }).join();
  return taken;
}

}  // namespace trelun::testing
