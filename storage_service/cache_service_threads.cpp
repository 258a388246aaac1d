/*
 * Starts, serves and tears down the cache's flush machinery, handing a CacheStampWriter and a
 * CacheThreads what they need from the environment. StartFlushThreads builds both; the thread
 * object gets a raw pointer to the writer, so the writer is built first and destroyed last.
 * InitCacheHead and WriteCachedBlocks then work on the thread object it left in place.
 */
#include "storage_service/cache_service_threads.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/log_ring.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/flashback_manage.h"
#include "storage_service/storage_file_entry.h"

namespace trelun::storage_service {

int32_t CacheServiceThreads::StartFlushThreads(const CacheServiceContext& environment) {
  // A second start first stops the previous threads, which would otherwise keep using the writer
  // that is replaced below.
  StopThreads();
  if (environment.cache == nullptr || environment.files == nullptr) return kCacheStartFailed;
  const formats::StatusBlockView status_block =
      environment.status_area != nullptr ? environment.status_area->status_block() : formats::StatusBlockView{};
  CacheStampTargets targets;
  targets.header = environment.header;
  targets.module_lock = environment.module_lock;
  targets.status_block = status_block;
  targets.redo_gate = environment.redo_gate;
  if (environment.system_file != nullptr) {
    // Borrowed, not copied: the entry must outlive stamps_, which writes through this file.
    targets.system_file = &environment.system_file->read_write_file;
    targets.path = environment.system_file->path;
  }
  // Without the redo event the stamp is still written; the redo ring then
  // drains at its own pace.
  targets.redo_event =
      redo_event_.CreateOrOpen(formats::kRedoDataEventName, platform::ResetMode::kAuto) == 0 ? &redo_event_ : nullptr;
  stamps_ = std::make_unique<CacheStampWriter>(std::move(targets));
  // Block writes wait for the redo of what they hold (cache/redo_after_copy.h).
  environment.cache->set_redo_gate(environment.redo_gate);

  CacheThreadsSetup setup;
  setup.cache = environment.cache;
  setup.files = environment.files;
  setup.stamps = stamps_.get();
  setup.status_block = status_block;
  setup.flashback = environment.status_area;
  setup.read_use_buffer = environment.read_use_buffer;
  threads_ = std::make_unique<CacheThreads>(setup);
  return threads_->CreateFlushEventsAndThreads();
}

int32_t CacheServiceThreads::InitCacheHead(StorageThreadContext* context, const CacheServiceContext&) {
  // The null case covers a call before StartFlushThreads or after StopThreads.
  return threads_ == nullptr ? kCacheStartFailed : threads_->InitCacheHead(context);
}

void CacheServiceThreads::StopThreads() {
  // The threads go before the cache they serve, which the environment
  // destroys next.
  if (threads_ != nullptr) threads_->StopThreads();
  threads_.reset();
  stamps_.reset();
}

void CacheServiceThreads::WriteCachedBlocks(StorageThreadContext* context) {
  if (threads_ == nullptr) return;
  // Only the threads stop here. The object stays, because FlushFileBlock runs on it next, from the
  // calling thread; its failure is logged and not returned.
  threads_->StopThreads();
  if (threads_->FlushFileBlock(context) != kOk) {
    TraceText("FlushFileBlock", kLogNotEveryCachedBlockCouldWritten);
  }
}

}  // namespace trelun::storage_service
