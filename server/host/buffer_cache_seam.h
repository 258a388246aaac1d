#pragma once
// The buffer cache as the system manager's attach makes it: a
// CBufferCacheManage over the region the persistence service made, with the
// server's lock queues, session hooks and stop flag, and its own flush half.
// No cached file exists until the cached table and index files are built:
// the file table knows none, so no cached block is ever bound.
#include <atomic>
#include <functional>
#include <memory>

#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_flush_pipeline.h"
#include "server/system/system_seams.h"

namespace trelun {

class CSessionManage;
class CSystemManage;
class CTimestampManage;

// The cached files as the cache and its writers see them: cached index
// files open in the system manager's file entries answer for their blocks
// and header chains; every other file number is unknown.
class NoCachedFiles final : public ICachedFiles, public ICachedFileTable {
 public:
  // The system manager whose file entries hold the open files.
  CSystemManage* manage = nullptr;

  CachedFileStanding Standing(uint8_t, uint8_t* file_kind) override;
  int32_t ReleaseCachedBlock(uint8_t, uint32_t, CacheBlockEntry*, uint16_t) override;
  int32_t AttachCacheBlock(uint8_t, uint32_t, CacheBlockEntry*, uint8_t*, CachedBlockDescriptor** descriptor) override;
  void QueueBlockFlush(SessionTransaction* session, uint8_t file, uint32_t block, int64_t stamp) override;
  void RequeueBlockFlush(SessionTransaction* session, uint8_t file, uint32_t block) override;

  CachedFileStanding Lookup(uint8_t, uint8_t* file_kind) override;
  int32_t CollectHeaderFlush(uint8_t, bool, const SnapshotTarget&, HeaderCollection*) override;
  void SetHeaderFlushStamp(uint8_t file, int64_t stamp) override;
  void MarkHeaderChainChanged(uint8_t file, uint32_t map_number) override;
  // Once the dictionary is loaded: every open index file drops the entries
  // of indexes the dictionary does not know and binds the others.
  void ReconcileIndexFiles(SessionTransaction* session, int64_t stamp);

 private:
  // Runs `use` on the file's open cached index file under the registry's
  // lock: false when the file number holds none.
  template <typename Use>
  bool WithIndexFile(uint8_t file_number, Use use);
};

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
  NoCachedFiles files_;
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
