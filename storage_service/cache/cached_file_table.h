#pragma once
// The persistence service's data files by number, as the block cache's
// threads see them. The environment owns the entries and adds or drops
// them on its own thread; the cache threads read a slot with acquire, so
// an entry they find is complete.
#include <array>
#include <atomic>
#include <cstdint>

#include "formats/data_file_types.h"
#include "storage_service/storage_file_entry.h"
#include "storage_service/virtual_storage_file.h"

namespace trelun::storage_service {

using CachedFileTable = std::array<StorageFileEntry*, 256>;

inline StorageFileEntry* FileEntryAt(const CachedFileTable& files, uint8_t number) {
  return std::atomic_ref<StorageFileEntry* const>(files[number]).load(std::memory_order_acquire);
}

// Calls f(entry) for every entry of the type, in file-number order; with
// storage_only, only for entries that have their storage object.
template <typename F>
void ForEachCachedFile(const CachedFileTable& files, formats::DataFileType type, bool storage_only, F&& f) {
  for (int number = 0; number < static_cast<int>(files.size()); ++number) {
    StorageFileEntry* entry = FileEntryAt(files, static_cast<uint8_t>(number));
    if (entry == nullptr || entry->file_type != type) continue;
    if (storage_only && entry->storage == nullptr) continue;
    f(*entry);
  }
}

}  // namespace trelun::storage_service
