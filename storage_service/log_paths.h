#pragma once
// The Log and Redo folders of the database: "databasepath" of section
// "System" (default: "Data/Trelun/" in the program folder; a relative path
// is taken from the program folder) followed by "Log/" and "Redo/". While
// an instance is being created ("install" = 1) the folders stay unset and
// the own log stays in the program folder.
#include <string>

#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

struct StorageLogPaths {
  std::string database_path;  // ends in '/'; empty while installing
  std::string log_folder;     // ends in '/'; empty while installing
  std::string redo_folder;    // ends in '/'; empty while installing
};

// Reads the setting and creates both folders. False when the Log folder
// cannot be created (nothing could be logged there).
[[nodiscard]] bool InitLogPaths(StorageThreadContext* context, StorageLogPaths* paths);

}  // namespace trelun::storage_service
