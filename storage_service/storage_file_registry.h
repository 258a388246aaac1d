#pragma once
// The environment's data files: a list in the order they became known (new
// ones at the front, as the file commands and the save walk them) and the
// table by file number. The system file is not among them.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "storage_service/cache_service_hooks.h"
#include "storage_service/storage_file_entry.h"

namespace trelun::storage_service {

class StorageFileRegistry {
 public:
  StorageFileEntry* Find(uint8_t number) const { return table_[number]; }
  // The first file whose path (or mapping name) is this one, or null.
  StorageFileEntry* FindPath(std::string_view path) const;
  StorageFileEntry* FindMappingName(std::string_view name) const;
  void AddFront(std::unique_ptr<StorageFileEntry> entry);
  // Takes the file out of the list and the table; null when unknown.
  std::unique_ptr<StorageFileEntry> Remove(uint8_t number);
  // Releases every storage object and forgets every file.
  void Clear();

  const std::vector<std::unique_ptr<StorageFileEntry>>& list() const { return list_; }
  const StorageFileTable& table() const { return table_; }

 private:
  std::vector<std::unique_ptr<StorageFileEntry>> list_;
  StorageFileTable table_{};
};

}  // namespace trelun::storage_service
