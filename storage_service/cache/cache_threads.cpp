#include "storage_service/cache/cache_threads.h"

#include "core/common/result_codes.h"
#include "platform/clock.h"
#include "storage_service/cache/cache_head_start.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache/flush_file_block.h"
#include "storage_service/cache_stamps.h"

namespace trelun::storage_service {

CacheThreads::CacheThreads(const CacheThreadsSetup& setup)
    : setup_(setup), loads_(setup_), table_drain_(setup_, kTableDrainKind), index_drain_(setup_, kIndexDrainKind) {
  setup_.cache->set_seams(this);
}

CacheThreads::~CacheThreads() {
  StopThreads();
  setup_.cache->set_seams(nullptr);
}

int32_t CacheThreads::CreateFileLoadThread(uint8_t file_number) { return loads_.CreateFileLoadThread(file_number); }

void CacheThreads::OpenFileOnFlushThread(HeldLockTable* owner, StorageFileEntry* entry) {
  FlushDrain& drain = this->drain(entry->file_type);
  if (!drain.running() || drain.OnDrainThread()) {
    // Before the drains start (or after they stopped) nothing else writes
    // the file, and on the drain's own thread this is where it writes: it
    // is opened here.
    InlineCacheThreadSeams inline_seams;
    inline_seams.OpenFileOnFlushThread(owner, entry);
    return;
  }
  if (!drain.HandOver(entry, setup_.handover_wait_ms)) {
    entry->read_write_file.Close();
    entry->read_only_file.Close();
  }
}

void CacheThreads::OnFileSpaceChange(formats::DataFileType type, int64_t free_megabytes) {
  if (setup_.stamps != nullptr) setup_.stamps->OnFileSpaceChange(type, free_megabytes);
}

int32_t CacheThreads::CreateFlushEventsAndThreads() {
  if (table_drain_.CreateEvents() != kOk || index_drain_.CreateEvents() != kOk) return kCacheStartFailed;
  table_drain_.Start();
  index_drain_.Start();
  return kOk;
}

bool CacheThreads::WaitForStorageObjects() {
  const uint64_t deadline = platform::MonotonicMs() + setup_.storage_object_wait_ms;
  while (!table_drain_.storage_objects_ready() || !index_drain_.storage_objects_ready()) {
    if (setup_.cache->stopping() || platform::MonotonicMs() >= deadline) return false;
    platform::SleepMs(1);
  }
  return true;
}

int32_t CacheThreads::InitCacheHead(StorageThreadContext* context) {
  return StartCacheHead(context, setup_, [this] { return WaitForStorageObjects(); });
}

void CacheThreads::StopThreads() {
  setup_.cache->StopThreads();
  // A drain still running after the bound is logged by Stop and detached.
  (void)table_drain_.Stop(setup_.stop_wait_ms);
  (void)index_drain_.Stop(setup_.stop_wait_ms);
  loads_.Stop();
}

int32_t CacheThreads::FlushFileBlock(StorageThreadContext* context) {
  return storage_service::FlushFileBlock(context, *setup_.cache, *setup_.files);
}

}  // namespace trelun::storage_service
