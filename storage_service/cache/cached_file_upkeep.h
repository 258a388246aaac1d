#pragma once
// The upkeep a flush drain runs on the cached files of its type between
// entries: writing back their write-back buffers, growing files that run
// out of room, and writing everything back and syncing before a stamp is
// confirmed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/locks/held_lock_table.h"
#include "storage_service/cache/cached_file_table.h"

namespace trelun::storage_service {

// Growth step of a file with 128 MB or less free, and the work buffer the
// zero-fill writes with.
inline constexpr int64_t kFileGrowthBytes = 67108864;
inline constexpr size_t kGrowthWorkBytes = 4194304;

// One FlushBuffer for every file with dirty buffers, or with repeat until
// none is left (or a write fails).
void FlushWriteBuffersOfType(HeldLockTable* owner, const CachedFileTable& files, formats::DataFileType type,
                             bool repeat);

// Grows by kFileGrowthBytes every file of the type whose HasFreeSpace is 0.
// The work buffer is taken on the first growth; without it no file grows.
void GrowFilesIfNeeded(HeldLockTable* owner, const CachedFileTable& files, formats::DataFileType type);

// Writes back every buffer of the file and syncs it: 0 once everything
// written to it so far is on disk, else 1.
[[nodiscard]] int32_t WriteBackAndSyncFile(HeldLockTable* owner, StorageFileEntry& entry);
// The same for every file of the type; 1 when one of them failed.
[[nodiscard]] int32_t WriteBackAndSyncType(HeldLockTable* owner, const CachedFileTable& files,
                                           formats::DataFileType type);

}  // namespace trelun::storage_service
