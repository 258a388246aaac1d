/*
 * Opens cached index files over the attached buffer cache and keeps a table of the open ones by
 * file number. Open builds the flush queue and the services, opens the file, sets up its load
 * slots and only then enters it in the table, which is read without a lock. Closing or destroying
 * an opened file takes its entry out first.
 */
#include "server/host/wiring/cached_index_opener.h"

#include <new>

#include "formats/cached_file.h"
#include "server/host/wiring/buffer_cache_seam.h"
#include "server/host/wiring/cached_file_heads.h"
#include "server/system/system_manage.h"

namespace trelun {

OpenedCachedIndexFile::~OpenedCachedIndexFile() {
  if (opener_ != nullptr) opener_->ForgetFile(&file_);
}

int32_t OpenedCachedIndexFile::Close() {
  if (opener_ != nullptr) opener_->ForgetFile(&file_);
  return file_.Close();
}

void CachedIndexFileOpener::KeepOpen(CCacheIndexFile* file) {
  open_[file->GetFileNumber()].store(file, std::memory_order_release);
}

void CachedIndexFileOpener::ForgetFile(CCacheIndexFile* file) {
  // Clears the slot only while it still holds this file: if number 7 was taken over by another
  // file object, that one stays. The exchange overwrites `expected` on a mismatch, hence the local
  // copy.
  CCacheIndexFile* expected = file;
  (void)open_[file->GetFileNumber()].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

CBufferCacheManage* CachedIndexFileOpener::Cache() const {
  // The cast gives null both for no cache manager yet and for one of another kind; callers see
  // either as no cache.
  auto* host = manage_ == nullptr ? nullptr : dynamic_cast<HostBufferCache*>(manage_->cache_manager());
  return host == nullptr ? nullptr : &host->cache();
}

int32_t CachedIndexFileOpener::Prepare(uint8_t file_number, int32_t max_objects) {
  return PrepareCachedFileHeads(Cache(), file_number, formats::kCachedIndexFileKind, max_objects);
}

void CachedIndexFileOpener::Release(uint8_t file_number) { ReleaseCachedFileHeads(Cache(), file_number); }

int32_t CachedIndexFileOpener::Open(uint8_t file_number, std::unique_ptr<OpenedDataFile>* file) {
  CBufferCacheManage* found = Cache();
  if (found == nullptr) return kNoBufferCache;
  CBufferCacheManage& cache = *found;
  CacheFlushPipeline* pipeline = cache.io().flush();
  if (pipeline == nullptr) return kNoBufferCache;
  // The opened file takes this queue over and declares it before file_, so the queue outlives the
  // file that uses it.
  auto flush = std::unique_ptr<PipelineIndexFlush>(new (std::nothrow) PipelineIndexFlush(pipeline));
  if (!flush) return kOutOfMemory;
  CacheIndexFileServices services;
  services.cache = &cache;
  services.descriptors = descriptors_;
  services.release = release_;
  services.locks = locks_;
  services.keys = keys_;
  services.space = space_;
  auto opened =
      std::unique_ptr<OpenedCachedIndexFile>(new (std::nothrow) OpenedCachedIndexFile(services, std::move(flush), this));
  if (!opened) return kOutOfMemory;
  if (const int32_t rc = opened->file().Open(file_number); rc != kOk) return rc;
  // Blocks are read through the file's load slots; a file whose slots are
  // set up already answers 1.
  if (const int32_t rc = cache.io().InitFileLoadEvent(file_number); rc != kOk && rc != kFailed) return rc;
  // Entered last, so a reader of the table finds only files that opened fully. On the returns
  // above, `opened` is destroyed and its destructor finds no entry of its own to clear.
  KeepOpen(&opened->file());
  *file = std::move(opened);
  return kOk;
}

CCacheIndexFile* CachedIndexFileOf(OpenedDataFile* file) {
  auto* index = dynamic_cast<OpenedCachedIndexFile*>(file);
  return index == nullptr ? nullptr : &index->file();
}

}  // namespace trelun
