#pragma once
// What a cached index file asks of the rest of the server, handed in when
// it is made: the buffer cache, file growth, the session change lists'
// release, the dictionary's index descriptors, the flush queue and the
// block-lock services. Tests hand in fakes.
#include <cstdint>

#include "server/storage/cache/file_directory_growth.h"
#include "server/storage/cache/modified_blocks.h"
#include "server/storage/index/index_block.h"

namespace trelun {

class CBufferCacheManage;
struct IndexInfo;
struct SessionTransaction;

// The dictionary's index descriptors by id.
class IIndexDescriptors {
 public:
  virtual ~IIndexDescriptors() = default;
  virtual IndexInfo* FindIndex(int32_t index_id) = 0;
  // Removes the index from the catalogue (its data is gone already): 0, or
  // the catalogue's failure (1054 for an id it does not know).
  virtual int32_t DropIndex(SessionTransaction* session, int32_t index_id, int64_t stamp) = 0;
};

// The index half of the flush pipeline.
class IIndexFlushQueue {
 public:
  virtual ~IIndexFlushQueue() = default;
  [[nodiscard]] virtual int32_t QueueIndexBlock(uint8_t file_number, uint32_t block, int32_t size,
                                                int64_t cache_offset, int64_t file_position, int64_t stamp,
                                                int64_t block_stamp, uint8_t change_counter) = 0;
  // The file's header chain has work for the next collection.
  virtual void SetHeaderWork(uint8_t file_number) = 0;
};

class CCacheIndexFile;
struct IndexFileContext;

// What the file's background upkeep asks of the tree of an index's key
// kind, which the key classes provide.
class IIndexTreeUpkeep {
 public:
  virtual ~IIndexTreeUpkeep() = default;
  // Starts reading the upper levels of the tree under `root` ahead.
  virtual void PreloadUpperLevels(CCacheIndexFile& file, const IndexFileContext& context, IndexInfo* index,
                                  uint32_t root) = 0;
  // The merge pass over the index's queued leaves: 0, or its failure.
  virtual int32_t MergeQueuedLeaves(CCacheIndexFile& file, const IndexFileContext& context, IndexInfo* index,
                                    uint32_t root) = 0;
};

class KeyLockSet;
class IIndexKeyServices;

// The key storage of the string key kinds as the reclaim of deleted keys
// drives it, and the index lock the reclaim holds while it runs.
class IKeyStorageReclaim {
 public:
  virtual ~IKeyStorageReclaim() = default;
  // The index lock shared, without waiting: false when it is busy.
  virtual bool TryLockIndexShared(const IndexFileContext& context, IndexInfo* index) = 0;
  virtual void UnlockIndexShared(const IndexFileContext& context, IndexInfo* index) = 0;
  // The key kind's reclaim step over the record at the head of the index's
  // recycle link (its keys deleted, its space given back): 0 done, -1
  // nothing can be done now, or its failure.
  virtual int32_t ReclaimStep(CCacheIndexFile& file, const IndexFileContext& context, IndexInfo* index,
                              uint8_t key_kind, KeyLockSet& locks) = 0;
};

struct CacheIndexFileServices {
  CBufferCacheManage* cache = nullptr;        // null: Open gives kNoBufferCache
  ICachedFileSpace* space = nullptr;          // file extension; null: the file never grows
  IModifiedBlockRelease* release = nullptr;   // applies a full change list
  IIndexDescriptors* descriptors = nullptr;   // null: no statistics are kept
  IIndexFlushQueue* flush = nullptr;          // null: nothing is queued
  IIndexTreeUpkeep* upkeep = nullptr;         // null: nothing is read ahead or merged
  IKeyStorageReclaim* reclaim = nullptr;      // null: no deleted key is reclaimed
  IIndexKeyServices* keys = nullptr;          // null: no key operations
  BlockLockServices locks;
};

}  // namespace trelun
