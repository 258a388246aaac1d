#pragma once
// A cached index file as the system manager holds it, and its opening over
// the buffer cache the system manager attached: the file's header chain is
// in the cache region (the persistence service loaded it), its blocks are
// read through the file's load slots and its changes go to the index half
// of the flush pipeline.
#include <cstdint>
#include <memory>
#include <span>

#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/pipeline_index_flush.h"
#include "server/system/system_seams.h"

namespace trelun {

class CSystemManage;

class OpenedCachedIndexFile final : public OpenedDataFile {
 public:
  OpenedCachedIndexFile(const CacheIndexFileServices& services, std::unique_ptr<PipelineIndexFlush> flush)
      : flush_(std::move(flush)), file_(WithFlush(services, flush_.get())) {}
  uint8_t* Header() const override { return file_.GetFileHeader(); }
  // The header chain is saved through the flush pipeline, never copied.
  [[nodiscard]] int32_t CopyHeader(std::span<std::byte>) override { return kOperationNotSupported; }
  [[nodiscard]] int32_t Close() override { return file_.Close(); }
  CCacheIndexFile& file() { return file_; }

 private:
  static CacheIndexFileServices WithFlush(CacheIndexFileServices services, IIndexFlushQueue* flush) {
    services.flush = flush;
    return services;
  }
  std::unique_ptr<PipelineIndexFlush> flush_;
  CCacheIndexFile file_;
};

// The dictionary's index descriptors, for the index files' statistics and
// bindings.
class DictionaryIndexDescriptors final : public IIndexDescriptors {
 public:
  explicit DictionaryIndexDescriptors(CDictionaryManage& dictionary) : dictionary_(dictionary) {}
  IndexInfo* FindIndex(int32_t index_id) override { return dictionary_.FindIndexByID(index_id); }

 private:
  CDictionaryManage& dictionary_;
};

// Opens cached index files once the system manager has its buffer cache.
class CachedIndexFileOpener {
 public:
  void Bind(CSystemManage* manage, IIndexDescriptors* descriptors) {
    manage_ = manage;
    descriptors_ = descriptors;
  }
  // 0 with *file open; kNoBufferCache without a cache; Open's failure.
  [[nodiscard]] int32_t Open(uint8_t file_number, std::unique_ptr<OpenedDataFile>* file);
  // A new file's system blocks (header, its extension headers for
  // max_objects directory entries, the first Map block) and load slots:
  // 0, kNoBufferCache, or the cache's failure (what was taken is given
  // back).
  [[nodiscard]] int32_t Prepare(uint8_t file_number, int32_t max_objects);
  void Release(uint8_t file_number);

 private:
  CBufferCacheManage* Cache() const;
  CSystemManage* manage_ = nullptr;
  IIndexDescriptors* descriptors_ = nullptr;
};

// The open cached index file of a file entry, or null.
CCacheIndexFile* CachedIndexFileOf(OpenedDataFile* file);

}  // namespace trelun
