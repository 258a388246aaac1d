#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>

namespace trelun::platform {

uint32_t CurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool SetDefaultThreadStackSize(size_t bytes) {
  pthread_attr_t attributes;
  if (int rc = pthread_getattr_default_np(&attributes); rc != 0) {
    errno = rc;
    return false;
  }
  const auto least = static_cast<size_t>(PTHREAD_STACK_MIN);
  int rc = pthread_attr_setstacksize(&attributes, bytes < least ? least : bytes);
  if (rc == 0) rc = pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
  if (rc != 0) errno = rc;
  return rc == 0;
}

size_t DefaultThreadStackSize() {
  pthread_attr_t attributes;
  size_t size = 0;
  if (pthread_getattr_default_np(&attributes) != 0) return 0;
  (void)pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

}  // namespace trelun::platform
