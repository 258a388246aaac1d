#include "storage_service/storage_file_entry.h"

#include "storage_service/virtual_storage_file.h"

namespace trelun::storage_service {

// Out of line, where the storage object's class is complete.
StorageFileEntry::StorageFileEntry() = default;
StorageFileEntry::~StorageFileEntry() = default;

}  // namespace trelun::storage_service
