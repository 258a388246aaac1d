#pragma once
// The block cache's working half in the persistence service: the load
// thread of each cached file, the two flush drains, the start of the
// cache (check and preload) and the last write-back after a server that
// stopped answering. Made once the cache region exists; it then serves as
// the cache's thread seams, so that storage objects start their load
// threads here and hand their files to the drains.
//
// Order: CreateFlushEventsAndThreads (the drains give every cached file
// its storage object), InitCacheHead, ... StopThreads. FlushFileBlock runs
// after StopThreads.
#include <cstdint>

#include "storage_service/cache/cache_seams.h"
#include "storage_service/cache/cache_threads_setup.h"
#include "storage_service/cache/flush_drain.h"
#include "storage_service/cache/load_threads.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

class CacheThreads final : public CacheThreadSeams {
 public:
  // setup.cache and setup.files must outlive this object.
  explicit CacheThreads(const CacheThreadsSetup& setup);
  ~CacheThreads() override;
  CacheThreads(const CacheThreads&) = delete;
  CacheThreads& operator=(const CacheThreads&) = delete;

  [[nodiscard]] int32_t CreateFileLoadThread(uint8_t file_number) override;
  void OpenFileOnFlushThread(HeldLockTable* owner, StorageFileEntry* entry) override;
  void OnFileSpaceChange(formats::DataFileType type, int64_t free_megabytes) override;

  // Creates the four flush events and starts both drains: 0 or
  // kCacheStartFailed.
  [[nodiscard]] int32_t CreateFlushEventsAndThreads();
  // Waits (bounded) until every cached file has its storage object, then
  // checks the files and preloads the cache: 0 or kCacheStartFailed.
  [[nodiscard]] int32_t InitCacheHead(StorageThreadContext* context);
  // Sets the cache's stop flag and waits (bounded) for every thread; the
  // drains first write back what is still posted.
  void StopThreads();
  // Every marked block, header and changed Map block from the cache to
  // its file: 0 or 1.
  [[nodiscard]] int32_t FlushFileBlock(StorageThreadContext* context);

  const CacheThreadsSetup& setup() const { return setup_; }
  FlushDrain& drain(formats::DataFileType type) {
    return type == formats::DataFileType::kCachedIndexFile ? index_drain_ : table_drain_;
  }

 private:
  bool WaitForStorageObjects();

  CacheThreadsSetup setup_;
  CacheLoadThreads loads_;
  FlushDrain table_drain_;
  FlushDrain index_drain_;
};

}  // namespace trelun::storage_service
