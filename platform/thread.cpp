/*
 * Wraps the Linux thread and process calls behind plain integers and sizes, caching per thread
 * what stays fixed: the kernel id and the lowest stack address.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace trelun::platform {

uint32_t CurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool SetDefaultThreadStackSize(size_t bytes) {
  pthread_attr_t attributes;
  if (int rc = pthread_getattr_default_np(&attributes); rc != 0) {
    // The pthread functions return their error code and do not report it through errno, so it is
    // copied there for the caller.
    errno = rc;
    return false;
  }
  const auto least = static_cast<size_t>(PTHREAD_STACK_MIN);
  // A size below PTHREAD_STACK_MIN would be rejected, so it is raised to that minimum. The
  // attributes were read first, so the other defaults keep their values.
  int rc = pthread_attr_setstacksize(&attributes, bytes < least ? least : bytes);
  if (rc == 0) rc = pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
  if (rc != 0) errno = rc;
  return rc == 0;
}

size_t DefaultThreadStackSize() {
  pthread_attr_t attributes;
  size_t size = 0;
  // Returns 0 when the default attributes cannot be read.
  if (pthread_getattr_default_np(&attributes) != 0) return 0;
  (void)pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

size_t StackBytesLeft() {
  // The stack's lowest address; the stack grows down towards it.
  thread_local const uintptr_t low = [] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return uintptr_t{0};
    void* address = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attributes, &address, &size);
    pthread_attr_destroy(&attributes);
    // An address of 0 marks bounds that could not be read.
    return rc == 0 ? reinterpret_cast<uintptr_t>(address) : uintptr_t{0};
  }();
  // The frame itself, not a local: under the address sanitizer locals may
  // live on a stack of its own.
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Unknown bounds give SIZE_MAX; a frame at or below the low end gives 0, since the unsigned
  // subtraction would wrap to a huge value.
  if (low == 0 || here <= low) return low == 0 ? SIZE_MAX : 0;
  return here - low;
}

}  // namespace trelun::platform
