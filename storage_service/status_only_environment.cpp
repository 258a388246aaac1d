/*
 * Sets up the status block first, since its state can only be written afterwards, then loads the
 * settings; either failure gives -1.
 */
#include "storage_service/status_only_environment.h"

#include "core/log/trace.h"

namespace trelun::storage_service {

int32_t StatusOnlyEnvironment::InitSysEnvironment(StorageThreadContext* context, StorageModuleSettings* settings) {
  if (status_.Initialize() != 0) return -1;
  status_.status_block().SetState(formats::StorageState::kLoading);
  return LoadConfigToSystemFile(context, header(), settings) == 0 ? 0 : -1;
}

}  // namespace trelun::storage_service
