#pragma once
// What the persistence environment asks of the block cache's own threads
// and start-up checks, which live with the cache. The environment creates
// the cache region itself (when the cache size parameter is not 0) and then
// calls these at fixed points: StartFlushThreads and InitCacheHead once the
// memory files are loaded, StopThreads before the cache is destroyed.
//
// Until the cache side is built the environment holds no hooks (null): a
// cache region still exists, but no cached file is opened, none can be
// added (the add command answers 252) and nothing is flushed in the
// background.
#include <array>
#include <cstdint>

#include "formats/system_file_image.h"
#include "storage_service/storage_thread_context.h"

namespace trelun {
class LockPair;
}

namespace trelun::storage_service {

class CFlashbackManage;
class CTrelunCacheStorage;
class RedoSaveGate;
struct StorageFileEntry;

// The environment's files by number (0 and unused numbers null). Entries of
// the cached types (10, 11) have no storage object until InitCacheHead gives
// them one.
using StorageFileTable = std::array<StorageFileEntry*, 256>;

// Everything of the environment the cache side may reach; valid from the
// StartFlushThreads call until StopThreads has returned.
struct CacheServiceContext {
  CTrelunCacheStorage* cache = nullptr;
  SystemFileImage header;
  CFlashbackManage* status_area = nullptr;
  const StorageFileTable* files = nullptr;
  // Guards the system file's save, its save area and its resize; the
  // cache's stamp writers take it too.
  LockPair* module_lock = nullptr;
  uint8_t read_use_buffer = 0;
  // The system file's entry: its open file takes the confirmed cache
  // stamps.
  StorageFileEntry* system_file = nullptr;
  // Told each confirmed stamp that reached the disk; may be null.
  RedoSaveGate* redo_gate = nullptr;
};

class CacheServiceHooks {
 public:
  virtual ~CacheServiceHooks() = default;
  // Creates the flush events and starts the flush threads: 0, or negative
  // (the start then stops).
  [[nodiscard]] virtual int32_t StartFlushThreads(const CacheServiceContext& environment) = 0;
  // Checks the cached files against the cache, gives each its storage
  // object and preloads what the settings ask for: 0, or negative (the
  // start then stops).
  [[nodiscard]] virtual int32_t InitCacheHead(StorageThreadContext* context,
                                              const CacheServiceContext& environment) = 0;
  // Stops the threads StartFlushThreads started and waits for them; safe to
  // call when they never started.
  virtual void StopThreads() = 0;
  // After a server that stopped answering: stops the threads, then writes
  // every marked block, header and changed Map block from the cache to its
  // file. Nothing to do when the threads never started.
  virtual void WriteCachedBlocks(StorageThreadContext*) {}
};

}  // namespace trelun::storage_service
