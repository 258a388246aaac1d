#pragma once
// The buffer cache as the system manager's attach makes it: a
// CBufferCacheManage over the region the persistence service made, with the
// server's lock queues, session hooks and stop flag, and its own flush half.
// The cache's callbacks reach the open cached table and index files.
#include <atomic>
#include <functional>
#include <memory>

#include "server/host/wiring/cached_table_opener.h"
#include "server/host/wiring/host_cached_files.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_flush_pipeline.h"
#include "server/system/system_seams.h"

namespace trelun {

class CSessionManage;
class CSystemManage;
class CTimestampManage;

// The open transactions of the timestamp manager, for the flush records.
class TimestampOpenTransactions final : public IOpenTransactions {
 public:
  explicit TimestampOpenTransactions(CTimestampManage& stamps) : stamps_(stamps) {}
  void TakeOpenTransactions(formats::OpenTransactionList* list) override;

 private:
  CTimestampManage& stamps_;
};

// What every cache the factory makes shares.
struct HostCacheParts {
  CSystemManage* manage = nullptr;          // the status block and the system file's header
  CLockQueueManage* queues = nullptr;
  ISessionHooks* sessions = nullptr;
  CSessionManage* session_table = nullptr;  // the flush threads' sessions
  SessionParameterReader read_parameter = nullptr;
  CTimestampManage* stamps = nullptr;
  const std::atomic<bool>* stop = nullptr;
  HostCachedTableParts* tables = nullptr;     // the open cached table files
  const CachedIndexFileOpener* index_files = nullptr;  // the open cached index files
  // The session that binds cached blocks at start (the main session).
  std::function<SessionTransaction*()> start_session;
};

class HostBufferCache final : public BufferCacheManager {
 public:
  explicit HostBufferCache(const HostCacheParts& parts);
  ~HostBufferCache() override;

  [[nodiscard]] int32_t Initialize(const SystemFileImage& image) override;
  [[nodiscard]] int32_t AttachCachedBlocks() override;
  [[nodiscard]] int32_t FlushAll() override;
  ICacheFlushStamps* FlushStamps() override;
  void Close() override;

  CBufferCacheManage& cache() { return *cache_; }

 private:
  HostCacheParts parts_;
  HostCachedFiles files_;
  std::unique_ptr<TimestampOpenTransactions> open_transactions_;
  std::unique_ptr<CBufferCacheManage> cache_;
};

class HostBufferCacheFactory final : public BufferCacheFactory {
 public:
  explicit HostBufferCacheFactory(HostCacheParts parts) : parts_(std::move(parts)) {}
  // The system manager whose status block and header the caches read.
  void Bind(CSystemManage* manage) { parts_.manage = manage; }
  std::unique_ptr<BufferCacheManager> Create(int32_t cache_size) override;

 private:
  HostCacheParts parts_;
};

}  // namespace trelun
