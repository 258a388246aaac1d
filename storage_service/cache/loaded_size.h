#pragma once
// The loaded-size counter of a cached file lives in the file's record in
// the system file, which is packed: the counter may be misaligned, so it
// is stored by copy (the server reads it as progress only). A counter of
// our own, aligned, is stored with release.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "storage_service/storage_file_entry.h"

namespace trelun::storage_service {

inline void StoreLoadedSize(StorageFileEntry& entry, int64_t value) {
  int64_t* counter = entry.loaded_size;
  if (counter == nullptr) return;
  if (reinterpret_cast<uintptr_t>(counter) % alignof(int64_t) == 0) {
    std::atomic_ref<int64_t>(*counter).store(value, std::memory_order_release);
  } else {
    std::memcpy(counter, &value, sizeof value);
  }
}

}  // namespace trelun::storage_service
