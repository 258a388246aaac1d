#include "server/host/cached_table_opener.h"

#include "core/common/result_codes.h"
#include "core/maps/map_data_modify.h"
#include "platform/clock.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/host/buffer_cache_seam.h"
#include "server/host/cached_index_opener.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/system/system_manage.h"

namespace trelun {
namespace {

constexpr uint32_t kBusyPauseMs = 16;

}  // namespace

OpenedCachedTableFile::~OpenedCachedTableFile() { (void)Close(); }

int32_t OpenedCachedTableFile::Open(uint8_t file_number) {
  const int32_t rc = file_.OpenFile(file_number);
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

int32_t HostCachedTableParts::DropObjectById(const StorageCallContext& context, int32_t object_id) {
  const ObjectInfo* object = FindObject(object_id);
  CCacheTableFile* file = object != nullptr ? OpenFile(object->m_nFileNo) : nullptr;
  return file != nullptr ? file->DropObject(context, object_id) : kNullArgument;
}

// Pending: growing an open cached file. The file commands reopen a file
// after a resize, which must not happen to a cached table file while one of
// its allocations runs; until the resize keeps the open file, a full file
// reports that it cannot grow (the allocation logs it and answers 1000).
int32_t HostCachedTableParts::TryAlterFileSize(uint8_t, int64_t) { return kOperationNotSupported; }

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
  for (uint32_t i = 0; i < list.Count(); ++i) {
    const DataModifyEntry& entry = list.At(i);
    if (entry.number == 0) continue;
    // A block whose copy went meanwhile was written before it went; one
    // that cannot be queued stays changed and goes with a later list.
    if (CCacheTableFile* file = OpenFile(entry.file_number)) {
      (void)file->QueueBlockFlush(nullptr, entry.number, 0);
    } else if (CCacheIndexFile* index = OpenIndexFile(entry.file_number)) {
      (void)index->QueueBlockFlush(nullptr, entry.number, 0);
    }
  }
}

}  // namespace trelun
