#pragma once
// The block cache's side of the persistence environment: its load and
// flush threads, its start-up checks and preload, the stamp writers and
// the last write-back after a server that stopped answering, over the
// environment's cache, files and system file.
#include <memory>

#include "platform/named_event.h"
#include "storage_service/cache/cache_threads.h"
#include "storage_service/cache_service_hooks.h"
#include "storage_service/cache_stamps.h"

namespace trelun::storage_service {

class CacheServiceThreads final : public CacheServiceHooks {
 public:
  CacheServiceThreads() = default;
  ~CacheServiceThreads() override { StopThreads(); }
  CacheServiceThreads(const CacheServiceThreads&) = delete;
  CacheServiceThreads& operator=(const CacheServiceThreads&) = delete;

  [[nodiscard]] int32_t StartFlushThreads(const CacheServiceContext& environment) override;
  [[nodiscard]] int32_t InitCacheHead(StorageThreadContext* context, const CacheServiceContext& environment) override;
  void StopThreads() override;
  void WriteCachedBlocks(StorageThreadContext* context) override;

 private:
  platform::NamedEvent redo_event_;
  std::unique_ptr<CacheStampWriter> stamps_;
  std::unique_ptr<CacheThreads> threads_;
};

}  // namespace trelun::storage_service
