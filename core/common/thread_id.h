#pragma once
// The kernel id of the calling thread, as log entries and session lookups
// show it. Cached per thread: it never changes while the thread lives.
#include <cstdint>

namespace trelun {

uint32_t CurrentThreadId();

}  // namespace trelun
