#include "server/host/cached_index_opener.h"

#include <new>

#include "server/host/buffer_cache_seam.h"
#include "server/system/system_manage.h"

namespace trelun {

int32_t CachedIndexFileOpener::Open(uint8_t file_number, std::unique_ptr<OpenedDataFile>* file) {
  auto* host = manage_ == nullptr ? nullptr : dynamic_cast<HostBufferCache*>(manage_->cache_manager());
  if (host == nullptr) return kNoBufferCache;
  CBufferCacheManage& cache = host->cache();
  CacheFlushPipeline* pipeline = cache.io().flush();
  if (pipeline == nullptr) return kNoBufferCache;
  auto flush = std::unique_ptr<PipelineIndexFlush>(new (std::nothrow) PipelineIndexFlush(pipeline));
  if (!flush) return kOutOfMemory;
  CacheIndexFileServices services;
  services.cache = &cache;
  auto opened = std::unique_ptr<OpenedCachedIndexFile>(new (std::nothrow) OpenedCachedIndexFile(services, std::move(flush)));
  if (!opened) return kOutOfMemory;
  if (const int32_t rc = opened->file().Open(file_number); rc != kOk) return rc;
  // Blocks are read through the file's load slots; a file whose slots are
  // set up already answers 1.
  if (const int32_t rc = cache.io().InitFileLoadEvent(file_number); rc != kOk && rc != kFailed) return rc;
  *file = std::move(opened);
  return kOk;
}

CCacheIndexFile* CachedIndexFileOf(OpenedDataFile* file) {
  auto* index = dynamic_cast<OpenedCachedIndexFile*>(file);
  return index == nullptr ? nullptr : &index->file();
}

}  // namespace trelun
