/*
 * Cross-checks the pid in a status block against the service's own record and the process itself,
 * so a block left by a dead run fails even while a newer service with another pid is up.
 */
#include "server/system/storage_liveness.h"

#include "platform/service/service_control.h"

namespace trelun {

bool TrelunStorageRuns(const formats::StatusBlockView& block) {
  if (!block.valid() || !block.HeaderWritten()) return false;
  const int32_t pid = block.ProcessId();
  if (pid <= 0) return false;
  platform::ServiceStatus status;
  if (platform::QueryService(kStorageServiceName, &status) != platform::ServiceResult::kOk) return false;
  const bool up = status.state == platform::ServiceState::kRunning ||
                  status.state == platform::ServiceState::kStartPending;
  return up && status.process.pid == pid && platform::IsProcessAlive(status.process);
}

}  // namespace trelun
