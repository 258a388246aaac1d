#pragma once
// The storage object of a cached block file (table data or index), whose
// blocks live in the block cache. The memory-file operations do not concern
// it: a save of changed image blocks and a whole-image write answer 0 at
// once. Until the block cache and the cached block files arrive it has no
// cache header to read (sizes and stamps 0, room enough) and no write-back
// buffers; its file operations fail.
#include "storage_service/storage_file_skeleton.h"

namespace trelun::storage_service {

class CTrelunFileStorage : public CStorageFileSkeleton {
 public:
  int32_t SaveChange2File(HeldLockTable*, StorageFileEntry*, int64_t, std::span<std::byte>, std::span<std::byte>,
                          bool, bool*) override {
    return 0;
  }
  int32_t Save2File(StorageFileEntry*, bool) override { return 0; }
};

}  // namespace trelun::storage_service
