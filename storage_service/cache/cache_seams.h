#pragma once
// What the block cache owner needs from parts of the service that run
// threads: the per-file load thread, the hand-over of a file to the flush
// thread of its type, and the reaction to a disk running low.
#include <cstdint>

#include "core/locks/held_lock_table.h"
#include "formats/data_file_types.h"

namespace trelun::storage_service {

struct StorageFileEntry;

class CacheThreadSeams {
 public:
  virtual ~CacheThreadSeams() = default;
  // Starts the load thread and events of a file number; 0 or a failure.
  [[nodiscard]] virtual int32_t CreateFileLoadThread(uint8_t file_number) = 0;
  // Has the entry's file opened (its storage object's OpenFile) and
  // returns once that is done; the entry's handles tell the outcome.
  virtual void OpenFileOnFlushThread(HeldLockTable* owner, StorageFileEntry* entry) = 0;
  // The free space of the disk holding a file of this type, in MB.
  virtual void OnFileSpaceChange(formats::DataFileType type, int64_t free_megabytes) = 0;
};

// Until the load and flush threads exist: no load thread is started, a file
// is opened on the calling thread, and free space is not watched.
class InlineCacheThreadSeams final : public CacheThreadSeams {
 public:
  int32_t CreateFileLoadThread(uint8_t) override { return 0; }
  void OpenFileOnFlushThread(HeldLockTable* owner, StorageFileEntry* entry) override;
  void OnFileSpaceChange(formats::DataFileType, int64_t) override {}
};

}  // namespace trelun::storage_service
