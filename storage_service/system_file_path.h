#pragma once
// Where the persistence service finds the system file: "systemfile" of
// section "System" (default "System.dbf") in the database folder
// ("databasepath"), or the setting itself when it holds a "/".
#include <string>

#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

std::string ResolveSystemFilePath(StorageThreadContext* context);

}  // namespace trelun::storage_service
