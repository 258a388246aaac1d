#pragma once
// Identity of the calling thread.
#include <cstdint>

namespace trelun::platform {

// The kernel id of the calling thread (gettid), as log entries and session
// lookups show it. Cached per thread: it never changes while the thread
// lives. Not for signal handlers (the first call per thread initialises a
// thread-local).
uint32_t CurrentThreadId();

}  // namespace trelun::platform
