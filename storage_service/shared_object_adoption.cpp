/*
 * Reads the server's process id from the trace ring and checks that such a process exists; the
 * answer decides whether the shared objects stay or are removed.
 */
#include "storage_service/shared_object_adoption.h"

#include <unistd.h>

#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "platform/instance_leftovers.h"
#include "platform/service/process_identity.h"
#include "platform/shared_memory.h"

namespace trelun::storage_service {

bool LiveServerAttached() {
  platform::SharedMemory ring;
  if (ring.Open(formats::kTraceRingName) != 0) return false;
  formats::LogRingView view(static_cast<std::byte*>(ring.data()), ring.size());
  if (!view.valid() || !view.LooksLike(formats::RingKind::kTrace)) return false;
  const auto pid = static_cast<pid_t>(view.ServerProcessId());
  platform::ProcessIdentity identity;
  // An id of 0 or less names no process, and our own id cannot be the server's.
  return pid > 0 && pid != getpid() && platform::ReadProcessIdentity(pid, &identity);
}

// Without the held lock the ring is not opened and *adopted becomes false.
int PrepareSharedObjects(const platform::InstanceLock& held, bool* adopted) {
  *adopted = held.held() && LiveServerAttached();
  if (*adopted) return 0;
  return platform::RemoveInstanceLeftovers(held);
}

}  // namespace trelun::storage_service
