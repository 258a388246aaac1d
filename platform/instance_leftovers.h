#pragma once
// Clearing what a crashed run of an instance left in its object folder.
// tmpfs files outlive their processes, so the owner of the instance's
// objects, once it holds its instance lock, removes the old ones and creates
// everything afresh.
#include "platform/instance_lock.h"

namespace trelun::platform {

// Removes every object file (shared memory, events, semaphores) of the
// current instance. Lock files stay, the caller's and any other: a lock file
// removed under a live holder would let a second holder in. Folders inside
// the object folder are left alone. Returns 0, EPERM when `held` is not held,
// or the first errno value met (removal goes on past it).
[[nodiscard]] int RemoveInstanceLeftovers(const InstanceLock& held);

}  // namespace trelun::platform
