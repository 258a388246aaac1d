#include "storage_service/system_file_path.h"

#include "core/config/config_access.h"
#include "storage_service/storage_config.h"

namespace trelun::storage_service {

std::string ResolveSystemFilePath(StorageThreadContext* context) {
  return SystemFilePathOf(GetStorageConfigText("System", "systemfile", "System.dbf", context),
                          GetStorageConfigText("System", "databasepath", "", context));
}

}  // namespace trelun::storage_service
