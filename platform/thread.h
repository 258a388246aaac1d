#pragma once
// Identity of the calling thread and process.
#include <cstddef>
#include <cstdint>

namespace trelun::platform {

// The kernel id of the calling thread (gettid), as log entries and session
// lookups show it. Cached per thread: it never changes while the thread
// lives. Not for signal handlers (the first call per thread initialises a
// thread-local).
uint32_t CurrentThreadId();

// The id of the calling process (getpid).
uint32_t CurrentProcessId();

// The stack size of every thread the process starts from now on without
// its own attributes (std::thread included), at least the system's
// minimum. False with errno set when it cannot be set.
bool SetDefaultThreadStackSize(size_t bytes);
// The stack size new threads get.
size_t DefaultThreadStackSize();

// The bytes of the calling thread's stack below the caller's frame, what
// deeper calls may still take (SIZE_MAX when the bounds cannot be read).
// The bounds are read once per thread.
size_t StackBytesLeft();

}  // namespace trelun::platform
