#include "server/host/wiring/cached_table_opener.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/maps/map_data_modify.h"
#include "core/messages/log_entries.h"
#include "formats/cached_file.h"
#include "platform/clock.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/wiring/buffer_cache_seam.h"
#include "server/host/wiring/cached_file_heads.h"
#include "server/host/wiring/cached_index_opener.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/system/system_manage.h"

namespace trelun {
namespace {

constexpr uint32_t kBusyPauseMs = 16;

}  // namespace

OpenedCachedTableFile::~OpenedCachedTableFile() { (void)Close(); }

int32_t OpenedCachedTableFile::Open(uint8_t file_number) {
  int32_t rc = file_.OpenFile(file_number);
  // Blocks not in the cache are read through the file's load slots; a file
  // whose slots are set up already answers 1.
  if (rc == kOk && file_.cache() != nullptr) {
    const int32_t events = file_.cache()->io().InitFileLoadEvent(file_number);
    if (events != kOk && events != kFailed) rc = events;
  }
  if (rc == kOk && parts_ != nullptr) parts_->SetOpenFile(file_number, &file_);
  return rc;
}

int32_t OpenedCachedTableFile::Close() {
  if (parts_ != nullptr && file_.header() != nullptr && parts_->OpenFile(file_.file_number()) == &file_) {
    parts_->SetOpenFile(file_.file_number(), nullptr);
  }
  return file_.Close();
}

void HostCachedTableParts::Bind(CSystemManage* manage, CDictionaryManage* dictionary, IStampSource* stamps,
                                TableLockServices locks) {
  manage_ = manage;
  dictionary_ = dictionary;
  stamps_ = stamps;
  locks_ = locks;
}

CBufferCacheManage* HostCachedTableParts::Cache() const {
  auto* host = manage_ != nullptr ? dynamic_cast<HostBufferCache*>(manage_->cache_manager()) : nullptr;
  return host != nullptr ? &host->cache() : nullptr;
}

int32_t HostCachedTableParts::PrepareFile(uint8_t file_number, int32_t max_objects) {
  return PrepareCachedFileHeads(Cache(), file_number, formats::kCachedDataFileKind, max_objects);
}

void HostCachedTableParts::ReleaseFile(uint8_t file_number) { ReleaseCachedFileHeads(Cache(), file_number); }

int32_t HostCachedTableParts::Services(CachedTableServices* services) {
  *services = CachedTableServices{};
  services->cache = Cache();
  if (services->cache == nullptr) return kNoBufferCache;
  services->catalog = this;
  services->stamps = stamps_;
  services->space = this;
  services->release = this;
  services->locks = locks_;
  return kOk;
}

ObjectInfo* HostCachedTableParts::FindObject(int32_t object_id) {
  ObjectInfo* creating = creating_.load(std::memory_order_acquire);
  if (creating != nullptr && creating->m_nObjectID == object_id) return creating;
  return dictionary_ != nullptr ? dictionary_->FindObjectByID(object_id) : nullptr;
}

// The table's rows first: when they cannot go, nothing else does. Then the
// keys of each of its indexes in their index files (a failure is logged
// and the drop goes on: the keys are then nobody's), then the table and
// its indexes leave the catalogue.
int32_t HostCachedTableParts::DropObjectById(const StorageCallContext& context, int32_t object_id) {
  ObjectInfo* object = FindObject(object_id);
  CCacheTableFile* file = object != nullptr ? OpenFile(object->m_nFileNo) : nullptr;
  if (file == nullptr) return kNullArgument;
  if (int32_t rc = file->DropObject(context, object_id); rc != kOk) return rc;
  for (const ObjectInfo* part = object; part != nullptr; part = part->m_pCompanion) {
    for (const IndexInfo* index = part->m_pIndexList; index != nullptr; index = index->m_pNext) {
      CCacheIndexFile* keys = OpenIndexFile(index->m_nFileNo);
      const int32_t rc = keys != nullptr ? keys->DropObject(context, index->m_nIndexID) : kNullArgument;
      if (rc != kOk) {
        Trace("DropObjectByID", kLogFailedReclaimIndexSpaceIndexDeletedInDropObjectByID, rc, index->m_sIndexName);
      }
    }
  }
  if (dictionary_ != nullptr && dictionary_->FindObjectByID(object_id) == object) {
    (void)dictionary_->DropObject(object_id);  // found just above: kOk
  }
  return kOk;
}

int32_t HostCachedTableParts::FreeUnnamedStorage(const StorageCallContext& context) {
  int32_t first = kOk;
  for (int n = 1; n < 256; ++n) {
    CCacheTableFile* file = OpenFile(static_cast<uint8_t>(n));
    if (file == nullptr) continue;
    int32_t entries = 0;
    int32_t blocks = 0;
    if (const int32_t rc = file->FreeUnnamedStorage(context, &entries, &blocks); rc != kOk) {
      Trace("FreeUnnamedStorage", kLogFileCouldNotFreeStorageNo, n, rc);
      if (first == kOk) first = rc;
    }
  }
  return first;
}

// The allocation asks while it holds the file's lock: the resize only
// tries the file table's lock (busy: the allocation waits and searches
// again), and keeps the file open; the persistence service writes the new
// size into the file's header in the cache.
int32_t HostCachedTableParts::TryAlterFileSize(uint8_t file_number, int64_t new_size) {
  if (manage_ == nullptr) return kNullArgument;
  const int64_t stamp = stamps_ != nullptr ? stamps_->NewStamp() : 0;
  return manage_->file_commands().TryAlterQuoltFileSize(stamp, file_number, new_size);
}

int32_t HostCachedTableParts::AllocSystemBlock(uint32_t* block) {
  CBufferCacheManage* cache = Cache();
  return cache != nullptr ? cache->AllocCacheFileBlock(nullptr, block) : kNoBufferCache;
}

void HostCachedTableParts::FreeSystemBlock(uint32_t block) {
  if (CBufferCacheManage* cache = Cache()) cache->FreeFileBlock(nullptr, block);
}

void HostCachedTableParts::PauseBeforeRetry() { platform::SleepMs(kBusyPauseMs); }

CCacheIndexFile* HostCachedTableParts::OpenIndexFile(uint8_t file_number) const {
  return index_files_ != nullptr ? index_files_->OpenFile(file_number) : nullptr;
}

void HostCachedTableParts::ReleaseModifiedFiles(CMapDataModify& list) {
  // What is queued leaves the list, so the next release of the session
  // queues only what changed since. A block whose copy went meanwhile was
  // written before it went; one that could not be queued stays listed and
  // goes with a later release.
  DataModifyEntry kept[CMapDataModify::kCapacity];
  uint32_t kept_count = 0;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    const DataModifyEntry& entry = list.At(i);
    if (entry.number == 0) continue;
    int32_t rc = kOk;
    if (CCacheTableFile* file = OpenFile(entry.file_number)) {
      rc = file->QueueBlockFlush(nullptr, entry.number, 0);
    } else if (CCacheIndexFile* index = OpenIndexFile(entry.file_number)) {
      rc = index->QueueBlockFlush(nullptr, entry.number, 0);
    }
    if (rc != kOk) kept[kept_count++] = entry;
  }
  list.Clear();
  for (uint32_t i = 0; i < kept_count; ++i) (void)list.Add(kept[i].file_number, kept[i].number);  // fewer than held: fits
}

}  // namespace trelun
