#pragma once
// Cached table files (type 10) as the running server holds them: the file
// object over the header chain the persistence service loaded into the
// buffer cache, and what it needs of the server (the catalogue, file
// growth, system blocks for its header chain, and the hand-over of full
// change lists to the writer). Also the lookup through which the buffer
// cache and the flush threads reach an open cached table file.
#include <atomic>
#include <cstdint>
#include <span>

#include "server/storage/cache/cache_flush_pipeline.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/system/data_file_registry.h"
#include "server/system/system_seams.h"

namespace trelun {

class CachedIndexFileOpener;
class CCacheIndexFile;
class CDictionaryManage;
class CSystemManage;

class HostCachedTableParts;

class OpenedCachedTableFile final : public OpenedDataFile {
 public:
  OpenedCachedTableFile(const CachedTableServices& services, HostCachedTableParts* parts)
      : file_(services), parts_(parts) {}
  ~OpenedCachedTableFile() override;
  // Opens the file and makes it known to the cache's callbacks.
  [[nodiscard]] int32_t Open(uint8_t file_number);
  uint8_t* Header() const override { return file_.GetFileHeader(); }
  // A cached file's header chain reaches disk through the flush threads,
  // never through the header copy of the memory files.
  [[nodiscard]] int32_t CopyHeader(std::span<std::byte>) override { return kOperationNotSupported; }
  [[nodiscard]] int32_t Close() override;
  [[nodiscard]] int32_t DropAllObjects(int64_t stamp) override {
    return file_.DropAllObjects(StorageCallContext{stamp, nullptr, nullptr});
  }
  CCacheTableFile& file() { return file_; }

 private:
  CCacheTableFile file_;
  HostCachedTableParts* parts_;
};

class HostCachedTableParts final : public ICachedTableCatalog, public ICachedFileSpace, public IModifiedBlockRelease {
 public:
  void Bind(CSystemManage* manage, CDictionaryManage* dictionary, IStampSource* stamps, TableLockServices locks);
  // The open cached index files, whose blocks a change list holds too.
  void BindIndexFiles(const CachedIndexFileOpener* index_files) { index_files_ = index_files; }
  // A table file about to be added: its header chain's blocks and load
  // slots in the cache (PrepareCachedFileHeads), and their release.
  [[nodiscard]] int32_t PrepareFile(uint8_t file_number, int32_t max_objects);
  void ReleaseFile(uint8_t file_number);
  // The services a file opened now gets: 0, or kNoBufferCache while the
  // server has no buffer cache.
  [[nodiscard]] int32_t Services(CachedTableServices* services);

  ObjectInfo* FindObject(int32_t object_id) override;
  // The table being created: its file finds it by id while it makes or
  // drops its entry, before the dictionary has it (registered last).
  void SetCreatingObject(ObjectInfo* object) { creating_.store(object, std::memory_order_release); }
  // Drops a table of an open cached table file by id, as dropping its file
  // asks: its rows, its indexes' keys, then its catalogue entries (the
  // system file's records go with the DROP TABLE statement; a start-up
  // cleans up those of a file that is gone). 0, 4 for a table unknown or
  // in no open file, or the file's failure, which leaves all in place.
  int32_t DropObjectById(const StorageCallContext& context, int32_t object_id) override;
  // Once recovery is done: every open file gives back what no table of the
  // catalogue names (CCacheTableFile::FreeUnnamedStorage). A file that
  // fails is logged and the others go on; the first failure is returned.
  int32_t FreeUnnamedStorage(const StorageCallContext& context);

  int32_t TryAlterFileSize(uint8_t file_number, int64_t new_size) override;
  int32_t AllocSystemBlock(uint32_t* block) override;
  void FreeSystemBlock(uint32_t block) override;
  void PauseBeforeRetry() override;

  // Queues every listed block of an open cached table or index file (one
  // transaction changes both kinds).
  void ReleaseModifiedFiles(CMapDataModify& list) override;

  // The open cached table files by number, read without a lock by the
  // cache's callbacks (which may run under the cache's own locks).
  CCacheTableFile* OpenFile(uint8_t file_number) const {
    return open_[file_number].load(std::memory_order_acquire);
  }
  void SetOpenFile(uint8_t file_number, CCacheTableFile* file) {
    open_[file_number].store(file, std::memory_order_release);
  }

 private:
  CBufferCacheManage* Cache() const;
  CCacheIndexFile* OpenIndexFile(uint8_t file_number) const;

  CSystemManage* manage_ = nullptr;
  CDictionaryManage* dictionary_ = nullptr;
  IStampSource* stamps_ = nullptr;
  TableLockServices locks_;
  const CachedIndexFileOpener* index_files_ = nullptr;
  std::atomic<CCacheTableFile*> open_[256] = {};
  std::atomic<ObjectInfo*> creating_{nullptr};
};

}  // namespace trelun
