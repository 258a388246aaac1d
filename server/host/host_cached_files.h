#pragma once
// The buffer cache's callbacks and the flush threads' file table for the
// open cached files: a cached table file answers through the table files'
// lock-free list, a cached index file through the system manager's file
// entries; every other file number is unknown to them.
#include <cstdint>

#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_flush_pipeline.h"

namespace trelun {

class CCacheIndexFile;
class CCacheTableFile;
class CSystemManage;
class HostCachedTableParts;
struct SessionTransaction;

class HostCachedFiles final : public ICachedFiles, public ICachedFileTable {
 public:
  void Bind(HostCachedTableParts* parts) { parts_ = parts; }
  // The system manager whose file entries hold the open index files.
  void BindIndexFiles(CSystemManage* manage) { manage_ = manage; }

  CachedFileStanding Standing(uint8_t file_number, uint8_t* file_kind) override;
  int32_t ReleaseCachedBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry, uint16_t pins) override;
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
  // Runs `use` on the file's open cached index file under the registry's
  // lock: false when the file number holds none.
  template <typename Use>
  bool WithIndexFile(uint8_t file_number, Use use);

  HostCachedTableParts* parts_ = nullptr;
  CSystemManage* manage_ = nullptr;
};

}  // namespace trelun
