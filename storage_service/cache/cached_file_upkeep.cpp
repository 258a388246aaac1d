#include "storage_service/cache/cached_file_upkeep.h"

#include <memory>
#include <new>
#include <span>

#include "core/common/result_codes.h"
#include "storage_service/cache/write_back_buffers.h"

namespace trelun::storage_service {

void FlushWriteBuffersOfType(HeldLockTable* owner, const CachedFileTable& files, formats::DataFileType type,
                             bool repeat) {
  ForEachCachedFile(files, type, true, [&](StorageFileEntry& entry) {
    IVirtualStorageFile& storage = *entry.storage;
    if (storage.HasDirtyBuffers() != 1) return;
    if (!repeat) {
      (void)storage.FlushBuffer(owner);  // a failure is logged there; the buffer stays for the next turn
      return;
    }
    // Each round writes one buffer; more rounds than buffers means one
    // keeps failing.
    for (int round = 0; round <= kWriteBufferCount; ++round) {
      const int32_t rc = storage.FlushBuffer(owner);
      if (rc == kNoDirtyBuffer || rc != kOk) return;
    }
  });
}

void GrowFilesIfNeeded(HeldLockTable* owner, const CachedFileTable& files, formats::DataFileType type) {
  std::unique_ptr<std::byte[]> work;
  bool tried = false;
  ForEachCachedFile(files, type, true, [&](StorageFileEntry& entry) {
    if (entry.storage->HasFreeSpace(&entry) != 0) return;
    if (!tried) {
      tried = true;
      work.reset(new (std::nothrow) std::byte[kGrowthWorkBytes]);
    }
    if (!work) return;
    // A failure is logged by ChangeFileSize; the next idle turn tries again.
    (void)entry.storage->ChangeFileSize(owner, &entry, 0, std::span<std::byte>(work.get(), kGrowthWorkBytes), {},
                                        entry.file_size + kFileGrowthBytes);
  });
}

int32_t WriteBackAndSyncFile(HeldLockTable* owner, StorageFileEntry& entry) {
  if (entry.storage == nullptr) return kFailed;
  // The round that finds nothing left syncs the file.
  for (int round = 0; round <= kWriteBufferCount + 1; ++round) {
    const int32_t rc = entry.storage->FlushBuffer(owner);
    if (rc == kNoDirtyBuffer) return kOk;
    if (rc != kOk) return kFailed;
  }
  return kFailed;
}

int32_t WriteBackAndSyncType(HeldLockTable* owner, const CachedFileTable& files, formats::DataFileType type) {
  int32_t result = kOk;
  ForEachCachedFile(files, type, true, [&](StorageFileEntry& entry) {
    if (WriteBackAndSyncFile(owner, entry) != kOk) result = kFailed;
  });
  return result;
}

}  // namespace trelun::storage_service
