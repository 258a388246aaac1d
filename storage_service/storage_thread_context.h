#pragma once
// The record of held locks that each long-running thread of the persistence
// service owns (main loop, redo writer, flush threads) and hands down to the
// code that takes locks, so that whatever a thread still holds after a
// failure can be left at once. It is core's held-lock record: a guard
// records its lock in one of 20 slots, and deeper nesting is recorded too.
#include <cstdint>

#include "core/locks/core_session_context.h"
#include "core/locks/session_lock_guard.h"

namespace trelun::storage_service {

struct StorageThreadContext {
  CoreSessionContext held;  // the locks, as CSessionCriticalPtr records them
  uint32_t threadId = 0;
};

// A scoped lock recorded in a thread's context (none: not recorded).
class CTrelunCriticalSectionPtr : public CSessionCriticalPtr {
 public:
  CTrelunCriticalSectionPtr(LockPair& lock, StorageThreadContext* context)
      : CSessionCriticalPtr(lock, context != nullptr ? &context->held : nullptr) {}
};

// Leaves every lock the context still holds.
inline void ReleaseHeldLocks(StorageThreadContext* context) { ReleaseSessionLocks(&context->held); }

}  // namespace trelun::storage_service
