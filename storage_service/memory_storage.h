#pragma once
// The storage object of a file held whole in a shared region: the system
// file and the memory data, B-tree index and hash index files. The block
// operations of cached files do not concern it and answer at once: nothing
// to load, flush, move or open, never out of room, no write-back buffers
// (so a loop that flushes until -1 ends at once). Loading, saving,
// creating, resizing and moving the image come with the memory file
// storage; until then they fail.
#include "storage_service/storage_file_skeleton.h"

namespace trelun::storage_service {

class CTrelunMemoryStorage : public CStorageFileSkeleton {
 public:
  int32_t LoadBlock(HeldLockTable*, uint8_t, uint32_t, int64_t*, int32_t, std::byte*) override { return 0; }
  int32_t FlushBlock(HeldLockTable*, formats::FlushQueueEntry*, std::span<std::byte>) override { return 0; }
  int32_t ChangeFilePath(HeldLockTable*, StorageFileEntry*, std::string_view, std::span<std::byte>,
                         const formats::StatusBlockView&, uint8_t) override {
    return 0;
  }
  int32_t OpenFile(HeldLockTable*, StorageFileEntry*, uint8_t) override { return 0; }
};

}  // namespace trelun::storage_service
