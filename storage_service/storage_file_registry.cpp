/*
 * The list owns the entries and the table holds plain pointers to them by file number, so both
 * change together on every add, remove and clear.
 */
#include "storage_service/storage_file_registry.h"

#include <algorithm>

#include "storage_service/virtual_storage_file.h"

namespace trelun::storage_service {

StorageFileEntry* StorageFileRegistry::FindPath(std::string_view path) const {
  for (const auto& entry : list_) {
    if (entry->path == path) return entry.get();
  }
  return nullptr;
}

StorageFileEntry* StorageFileRegistry::FindMappingName(std::string_view name) const {
  for (const auto& entry : list_) {
    if (entry->mapping_name == name) return entry.get();
  }
  return nullptr;
}

void StorageFileRegistry::AddFront(std::unique_ptr<StorageFileEntry> entry) {
  // Done before the move below, which leaves entry null.
  table_[entry->file_number] = entry.get();
  list_.insert(list_.begin(), std::move(entry));
}

std::unique_ptr<StorageFileEntry> StorageFileRegistry::Remove(uint8_t number) {
  auto at = std::find_if(list_.begin(), list_.end(), [number](const auto& e) { return e->file_number == number; });
  if (at == list_.end()) return nullptr;
  // Ownership moves out before the erase, which would otherwise destroy the entry. The caller then
  // decides how long it lives.
  std::unique_ptr<StorageFileEntry> entry = std::move(*at);
  list_.erase(at);
  table_[number] = nullptr;
  return entry;
}

void StorageFileRegistry::Clear() {
  // Emptied first, so the table never points at an entry the loop has released or the list has
  // destroyed.
  table_.fill(nullptr);
  for (auto& entry : list_) {
    if (entry->storage != nullptr) (void)entry->storage->Release();  // always 0
    entry->storage.reset();
  }
  list_.clear();
}

}  // namespace trelun::storage_service
