#pragma once
// CTrelunCacheStorage: the persistence service's owner of the block cache
// "Global\CacheBuffer". It creates the region (or keeps one that a running
// server still uses), lays out its head and free chain, and hands out the
// header blocks of the cached files and their load slots.
//
// A region found at start is kept only while a live server is attached to
// it; otherwise it is a crashed run's leftover and is made afresh. A kept
// region whose earlier load did not finish is rebuilt with a clean head.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/locks/held_lock_table.h"
#include "core/locks/lock_pair.h"
#include "formats/cache_region_view.h"
#include "formats/flush_queue_entry.h"
#include "platform/shared_memory.h"
#include "storage_service/cache/cache_seams.h"

namespace trelun::storage_service {

class RedoSaveGate;

// The service-level failure of Initialize (E_FAIL).
inline constexpr int32_t kCacheStartFailed = static_cast<int32_t>(0x80004005u);

struct CacheStorageSettings {
  int32_t cache_megabytes = 0;
  int32_t lru_percent = 80;
  // 64 write-back buffers per block file.
  bool file_cache = true;
  // Unbuffered transfers (O_DIRECT) for aligned block-file I/O.
  bool direct_io = false;
  std::string region_name = formats::kCacheRegionName;
  // Whether a region found at start may be kept; null means the service's
  // adoption rule (a live server is attached).
  std::function<bool()> server_attached;
  // Cached files are created and moved only below this folder; empty
  // means the program folder.
  std::string instance_folder;
  // The system-file header whose changed flags a resize sets; resizes do
  // nothing without it.
  std::byte* system_file_header = nullptr;
  // Null: InlineCacheThreadSeams.
  CacheThreadSeams* seams = nullptr;
};

// Whether block files get write-back buffers: not when blocks are read
// through the system's buffers (ReadUseBuffer 1) or the cache is 256 MB or
// less; else the FileCache setting.
constexpr bool UseFileCache(uint8_t read_use_buffer, int32_t cache_megabytes, int32_t file_cache_setting) {
  return read_use_buffer != 1 && cache_megabytes > 256 && file_cache_setting != 0;
}

class CTrelunCacheStorage {
 public:
  CTrelunCacheStorage() = default;
  ~CTrelunCacheStorage() { Release(); }
  CTrelunCacheStorage(const CTrelunCacheStorage&) = delete;
  CTrelunCacheStorage& operator=(const CTrelunCacheStorage&) = delete;

  // Creates, keeps or rebuilds the region: 0 or kCacheStartFailed.
  [[nodiscard]] int32_t Initialize(const CacheStorageSettings& settings);
  // Takes the head of the free chain for a file's header-block chain; the
  // file's first block also gets the file its load slots. 0 with the cache
  // offset, kNoFreeCacheBlock, or the failure of the load slots.
  [[nodiscard]] int32_t AllocFileHeaderBlock(HeldLockTable* owner, uint8_t file_number, int64_t* cache_offset);
  // Copies a new file's first blocks (header, n extension headers, Map
  // block) into the header-block chain the server allocated for it and
  // starts its load thread: 0, kNoFreeCacheBlock when the chain is too
  // short, or the load thread's failure.
  [[nodiscard]] int32_t InstallNewFileHeader(HeldLockTable* owner, uint8_t file_number, const std::byte* first_blocks,
                                             int32_t extension_count);
  void StopThreads() { stop_.store(true, std::memory_order_release); }
  void Release();

  bool adopted() const { return adopted_; }
  bool file_cache() const { return settings_.file_cache; }
  bool stopping() const { return stop_.load(std::memory_order_acquire); }
  const CacheStorageSettings& settings() const { return settings_; }
  CacheThreadSeams& seams() { return *seams_; }
  // The threads that serve the cache once they exist (null: back to the
  // inline stand-ins).
  void set_seams(CacheThreadSeams* seams) { seams_ = seams != nullptr ? seams : &inline_seams_; }
  const formats::CacheRegionView& region() const { return region_; }
  formats::CacheBufferHeader* header() const { return region_.header(); }
  // The file's header block in the cache, when the head names one inside
  // the region; else null.
  std::byte* FileHeaderBlock(uint8_t file_number) const;
  // The file number being moved, whose file the load and flush threads
  // leave alone (0 = none).
  uint8_t moving_file() const { return moving_file_.load(std::memory_order_acquire); }
  void set_moving_file(uint8_t number) { moving_file_.store(number, std::memory_order_release); }
  formats::FlushQueueEntry* table_queue() const { return table_queue_; }
  formats::FlushQueueEntry* index_queue() const { return index_queue_; }
  // The redo writer's gate that block writes wait on (null: no redo to
  // wait for).
  const RedoSaveGate* redo_gate() const { return redo_gate_.load(std::memory_order_acquire); }
  void set_redo_gate(const RedoSaveGate* gate) { redo_gate_.store(gate, std::memory_order_release); }

 private:
  int32_t OpenRegion(const formats::CacheRegionLayout& layout, bool* existed);
  int32_t AdoptOrRebuild();
  void FormatHead(const formats::CacheRegionLayout& layout);
  void BuildFreeChain(const formats::CacheRegionLayout& layout);
  void PointAtQueues();

  CacheStorageSettings settings_;
  InlineCacheThreadSeams inline_seams_;
  CacheThreadSeams* seams_ = &inline_seams_;
  platform::SharedMemory mapping_;
  formats::CacheRegionView region_;
  formats::FlushQueueEntry* table_queue_ = nullptr;
  formats::FlushQueueEntry* index_queue_ = nullptr;
  LockPair allocation_lock_;
  bool adopted_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<uint8_t> moving_file_{0};
  std::atomic<const RedoSaveGate*> redo_gate_{nullptr};
};

}  // namespace trelun::storage_service
