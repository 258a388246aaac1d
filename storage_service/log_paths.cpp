#include "storage_service/log_paths.h"

#include "core/config/config_access.h"
#include "platform/paths.h"
#include "storage_service/storage_config.h"

namespace trelun::storage_service {

bool InitLogPaths(StorageThreadContext* context, StorageLogPaths* paths) {
  *paths = StorageLogPaths();
  if (GetStorageConfigInt("System", "install", 0, context) == 1) return true;
  const std::string path = DatabaseFolderOf(GetStorageConfigText("System", "databasepath", "", context));
  paths->database_path = path;
  paths->log_folder = path + "Log/";
  paths->redo_folder = path + "Redo/";
  // A Redo folder that cannot be made is reported by the redo writer when
  // it opens its first file.
  (void)platform::MakeFolders(paths->redo_folder);
  return platform::MakeFolders(paths->log_folder);
}

}  // namespace trelun::storage_service
