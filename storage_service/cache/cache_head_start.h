#pragma once
// The start of the block cache once every cached file has its storage
// object: the headers of the cached files are checked, and free cache
// blocks are filled with blocks read from the files (the preload) before
// the cache's load state becomes 0. A failure writes "Load failed!" into
// the status block's progress text, sets the load state to 255 and fails
// the start.
//
// How much is preloaded depends on the sizes:
//   R  the block region (total - FIFO - reserved tail)
//   U  the first free block x 16384 (header, next-block table and the
//      files' header blocks)
//   T  the bytes of the index files' used Map entries, F of those of
//      exactly 16384 bytes
// mode 2 when R >= U + T (every index block fits; table data blocks are
// preloaded too), mode 0 when R < U + F, mode 1 otherwise with a budget
// G = total - (T - F) / 100 - U - FIFO - tail - F for index blocks of
// preload class 1.
//
// The files are read in windows of 8 MiB from position 32768 up to their
// used end, following their Map entries; a block is copied into the next
// block of the free chain (the chain's head stays, the server takes every
// valid block on it as loaded). Only blocks of one cache block (16384
// bytes) are preloaded.
#include <cstdint>
#include <functional>

#include "storage_service/cache/cache_threads_setup.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

enum class PreloadMode : uint8_t { kHotIndexBlocks = 0, kIndexBudget = 1, kEverything = 2 };

struct PreloadSizes {
  int64_t total = 0;
  int64_t fifo = 0;
  int64_t reserved_tail = 0;
  int64_t used = 0;         // U
  int64_t index_bytes = 0;  // T
  int64_t index_units = 0;  // F
};

struct PreloadChoice {
  PreloadMode mode = PreloadMode::kHotIndexBlocks;
  int64_t class1_budget = 0;  // G, mode 1 only
};

PreloadChoice ChoosePreloadMode(const PreloadSizes& sizes);

// Per block of an index file: whether the walk loads it. Mode 2 loads
// preload classes 0-5, mode 0 classes 2-5; mode 1 loads classes 2-5, a
// class-1 block while the class-1 blocks loaded so far stay below G, and
// any other class only when the walk's last decision was to load.
class PreloadPolicy {
 public:
  explicit PreloadPolicy(const PreloadChoice& choice) : choice_(choice) {}
  bool Decide(uint8_t preload_class, int32_t entry_size);

 private:
  PreloadChoice choice_;
  int64_t class1_loaded_ = 0;
  bool last_loaded_ = false;
};

// Checks and preloads; `wait_for_storage_objects` returns true once every
// cached file has its storage object and false when the start is stopped
// or its bound passed. 0 or kCacheStartFailed.
[[nodiscard]] int32_t StartCacheHead(StorageThreadContext* context, const CacheThreadsSetup& setup,
                                     const std::function<bool()>& wait_for_storage_objects);

}  // namespace trelun::storage_service
