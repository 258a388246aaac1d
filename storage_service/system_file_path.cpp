#include "storage_service/system_file_path.h"

#include "core/config/config_access.h"
#include "platform/paths.h"
#include "storage_service/storage_config.h"

namespace trelun::storage_service {

std::string ResolveSystemFilePath(StorageThreadContext* context) {
  const std::string name = GetStorageConfigText("System", "systemfile", "System.dbf", context);
  if (name.find('/') != std::string::npos) return name;
  return platform::JoinPath(DatabaseFolderOf(GetStorageConfigText("System", "databasepath", "", context)),
                            name.empty() ? "System.dbf" : name);
}

}  // namespace trelun::storage_service
