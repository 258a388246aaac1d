#pragma once
// A cached index file as the system manager holds it, and its opening over
// the buffer cache the system manager attached: the file's header chain is
// in the cache region (the persistence service loaded it), its blocks are
// read through the file's load slots and its changes go to the index half
// of the flush pipeline.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/pipeline_index_flush.h"
#include "server/system/system_seams.h"

namespace trelun {

class CSystemManage;
class CachedIndexFileOpener;

class OpenedCachedIndexFile final : public OpenedDataFile {
 public:
  OpenedCachedIndexFile(const CacheIndexFileServices& services, std::unique_ptr<PipelineIndexFlush> flush,
                        CachedIndexFileOpener* opener)
      : flush_(std::move(flush)), file_(WithFlush(services, flush_.get())), opener_(opener) {}
  ~OpenedCachedIndexFile() override;
  uint8_t* Header() const override { return file_.GetFileHeader(); }
  // The header chain is saved through the flush pipeline, never copied.
  [[nodiscard]] int32_t CopyHeader(std::span<std::byte>) override { return kOperationNotSupported; }
  // The file stops being known to the change-list release first.
  [[nodiscard]] int32_t Close() override;
  [[nodiscard]] int32_t DropAllObjects(int64_t stamp) override {
    return file_.DropAllObjects(StorageCallContext{stamp, nullptr, nullptr});
  }
  CCacheIndexFile& file() { return file_; }

 private:
  static CacheIndexFileServices WithFlush(CacheIndexFileServices services, IIndexFlushQueue* flush) {
    services.flush = flush;
    return services;
  }
  std::unique_ptr<PipelineIndexFlush> flush_;
  CCacheIndexFile file_;
  CachedIndexFileOpener* opener_;
};

// The dictionary's index descriptors, for the index files' statistics and
// bindings.
class DictionaryIndexDescriptors final : public IIndexDescriptors {
 public:
  explicit DictionaryIndexDescriptors(CDictionaryManage& dictionary) : dictionary_(dictionary) {}
  IndexInfo* FindIndex(int32_t index_id) override { return dictionary_.FindIndexByID(index_id); }
  // Pending: the index's stored record goes with the catalogue's record
  // writers; the dictionary forgets the index now.
  int32_t DropIndex(SessionTransaction*, int32_t index_id, int64_t) override {
    return dictionary_.DropIndex(index_id);
  }

 private:
  CDictionaryManage& dictionary_;
};

// Opens cached index files once the system manager has its buffer cache,
// and keeps the open ones by number for the release of full change lists.
class CachedIndexFileOpener {
 public:
  // `release` applies a session's full change list; `locks` answer the
  // block locks whether a holder's transaction still runs; `space` grows a
  // file (its size and its directory of indexes) when it runs short.
  void Bind(CSystemManage* manage, IIndexDescriptors* descriptors, IModifiedBlockRelease* release,
            BlockLockServices locks, ICachedFileSpace* space) {
    manage_ = manage;
    descriptors_ = descriptors;
    release_ = release;
    locks_ = locks;
    space_ = space;
  }
  // What the files' key operations ask of the server (null: none), for
  // every file opened from now.
  void SetKeyServices(IIndexKeyServices* keys) { keys_ = keys; }
  // 0 with *file open; kNoBufferCache without a cache; Open's failure.
  [[nodiscard]] int32_t Open(uint8_t file_number, std::unique_ptr<OpenedDataFile>* file);
  // What the key operations ask of the server (memory hash files use it too).
  IIndexKeyServices* keys() const { return keys_; }
  // The dictionary's descriptors Bind gave (memory index files bind them too).
  IIndexDescriptors* descriptors() const { return descriptors_; }
  // A new file's system blocks (header, its extension headers for
  // max_objects directory entries, the first Map block) and load slots:
  // 0, kNoBufferCache, or the cache's failure (what was taken is given
  // back).
  [[nodiscard]] int32_t Prepare(uint8_t file_number, int32_t max_objects);
  void Release(uint8_t file_number);

  // The open cached index file of a number, read without a lock: the
  // release queues blocks while the cache's callbacks, which take the file
  // registry's lock under the cache's own locks, may run.
  CCacheIndexFile* OpenFile(uint8_t file_number) const {
    return open_[file_number].load(std::memory_order_acquire);
  }
  // Makes an open file known under its number.
  void KeepOpen(CCacheIndexFile* file);
  // Forgets `file` under its number (nothing when another file has it).
  void ForgetFile(CCacheIndexFile* file);

 private:
  CBufferCacheManage* Cache() const;
  CSystemManage* manage_ = nullptr;
  IIndexDescriptors* descriptors_ = nullptr;
  IModifiedBlockRelease* release_ = nullptr;
  BlockLockServices locks_;
  ICachedFileSpace* space_ = nullptr;
  IIndexKeyServices* keys_ = nullptr;
  std::atomic<CCacheIndexFile*> open_[256] = {};
};

// The open cached index file of a file entry, or null.
CCacheIndexFile* CachedIndexFileOf(OpenedDataFile* file);

}  // namespace trelun
