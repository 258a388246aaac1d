#pragma once
// Whether the persistence service keeps the shared objects it finds at its
// start. tmpfs objects outlive their processes, so an existing region or
// event is adopted only while a live server is attached to it (the server
// keeps its mappings across a restart of the persistence service, and its
// data must survive that). Otherwise everything found is a crashed run's
// leftover and is removed, so that the start creates it afresh.
#include "platform/instance_lock.h"

namespace trelun::storage_service {

// True when the trace ring exists and the server process id at its offset
// 60 names a running process other than this one.
bool LiveServerAttached();

// Under the held instance lock: keeps the instance's objects (*adopted =
// true) when a live server is attached, else removes them. Returns 0 or the
// errno value of the removal.
[[nodiscard]] int PrepareSharedObjects(const platform::InstanceLock& held, bool* adopted);

}  // namespace trelun::storage_service
