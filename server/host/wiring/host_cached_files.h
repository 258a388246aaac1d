#pragma once
// The buffer cache's callbacks and the flush threads' file table for the
// open cached files: a cached table file answers through the table files'
// lock-free list, a cached index file through the index opener's
// lock-free list; every other file number is unknown to them. The cache
// calls them under its own locks, so they take no lock of the file
// registry (whose holders call into the cache).
#include <cstdint>

#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_flush_pipeline.h"

namespace trelun {

class CCacheIndexFile;
class CCacheTableFile;
class CachedIndexFileOpener;
class HostCachedTableParts;
struct SessionTransaction;

class HostCachedFiles final : public ICachedFiles, public ICachedFileTable {
 public:
  void Bind(HostCachedTableParts* parts) { parts_ = parts; }
  // The opener that keeps the open index files by number.
  void BindIndexFiles(const CachedIndexFileOpener* index_files) { index_files_ = index_files; }

  CachedFileStanding Standing(uint8_t file_number, uint8_t* file_kind) override;
  int32_t ReleaseCachedBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry, uint16_t pins) override;
  int32_t ReleaseCachedPiece(uint8_t file_number, uint32_t block, const void* piece, uint16_t pins) override;
  int32_t AttachCachePiece(uint8_t file_number, uint32_t block, void* piece, uint8_t* image,
                           CachedBlockDescriptor** descriptor) override;
  int32_t AttachCacheBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry, uint8_t* image,
                           CachedBlockDescriptor** descriptor) override;
  void QueueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block, int64_t stamp) override;
  void RequeueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block) override;

  CachedFileStanding Lookup(uint8_t file_number, uint8_t* file_kind) override;
  int32_t CollectHeaderFlush(uint8_t file_number, bool force, const SnapshotTarget& target,
                             HeaderCollection* state) override;
  void SetHeaderFlushStamp(uint8_t file_number, int64_t stamp) override;
  void MarkHeaderChainChanged(uint8_t file_number, uint32_t map_number) override;

  // Once the dictionary is loaded: every open index file drops the entries
  // of indexes the dictionary does not know and binds the others.
  void ReconcileIndexFiles(SessionTransaction* session, int64_t stamp);

 private:
  CCacheTableFile* FindTable(uint8_t file_number) const;
  CCacheIndexFile* FindIndex(uint8_t file_number) const;

  HostCachedTableParts* parts_ = nullptr;
  const CachedIndexFileOpener* index_files_ = nullptr;
};

}  // namespace trelun
