#include "server/host/buffer_cache_seam.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "server/host/cached_index_opener.h"
#include "server/system/system_manage.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

template <typename Use>
bool NoCachedFiles::WithIndexFile(uint8_t file_number, Use use) {
  if (manage == nullptr) return false;
  DataFileRegistry& files = manage->data_files();
  CSessionCriticalPtr hold(files.lock(), nullptr);
  QuoltFileEntry* entry = files.entry(file_number);
  CCacheIndexFile* index = entry == nullptr ? nullptr : CachedIndexFileOf(entry->file.get());
  if (index == nullptr) return false;
  use(*index);
  return true;
}

CachedFileStanding NoCachedFiles::Standing(uint8_t file_number, uint8_t* file_kind) {
  *file_kind = 0;
  if (WithIndexFile(file_number, [](CCacheIndexFile&) {})) {
    *file_kind = kCachedIndexFileKind;
    return CachedFileStanding::kOpen;
  }
  return CachedFileStanding::kNoEntry;
}

int32_t NoCachedFiles::ReleaseCachedBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry,
                                          uint16_t pins) {
  int32_t result = kOk;
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { result = file.ReleaseCachedBlock(block, entry, pins); });
  return result;
}

int32_t NoCachedFiles::AttachCacheBlock(uint8_t file_number, uint32_t block, CacheBlockEntry* entry, uint8_t* image,
                                        CachedBlockDescriptor** descriptor) {
  *descriptor = nullptr;
  int32_t result = kNullArgument;
  (void)WithIndexFile(file_number,
                      [&](CCacheIndexFile& file) { result = file.AttachCacheBlock(block, entry, image, descriptor); });
  return result;
}

void NoCachedFiles::QueueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block, int64_t stamp) {
  // A block that cannot be queued stays changed; the next commit queues it.
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { (void)file.QueueBlockFlush(session, block, stamp); });
}

void NoCachedFiles::RequeueBlockFlush(SessionTransaction* session, uint8_t file_number, uint32_t block) {
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { (void)file.RequeueBlockFlush(session, block); });
}

void NoCachedFiles::SetHeaderFlushStamp(uint8_t file_number, int64_t stamp) {
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { file.SetHeaderFlushStamp(stamp); });
}

void NoCachedFiles::MarkHeaderChainChanged(uint8_t file_number, uint32_t map_number) {
  (void)WithIndexFile(file_number, [&](CCacheIndexFile& file) { file.MarkHeaderChainChanged(map_number); });
}

CachedFileStanding NoCachedFiles::Lookup(uint8_t file_number, uint8_t* file_kind) {
  return Standing(file_number, file_kind);
}

int32_t NoCachedFiles::CollectHeaderFlush(uint8_t file_number, bool force, const SnapshotTarget& target,
                                          HeaderCollection* state) {
  int32_t result = kNullArgument;
  (void)WithIndexFile(file_number,
                      [&](CCacheIndexFile& file) { result = file.CollectHeaderFlush(nullptr, target, state, force); });
  return result;
}

void TimestampOpenTransactions::TakeOpenTransactions(formats::OpenTransactionList* list) {
  int64_t checkpoint = 0;
  stamps_.GetOpenTimestamps(nullptr, list->Stamps, &list->Count, &checkpoint);
}

HostBufferCache::HostBufferCache(const HostCacheParts& parts) : parts_(parts) {
  CSystemManage* manage = parts_.manage;
  BufferCacheSettings settings;
  settings.queues = parts_.queues;
  settings.sessions = parts_.sessions;
  files_.manage = manage;
  settings.files = &files_;
  settings.stop = parts_.stop;
  CacheFlushSettings& flush = settings.flush_settings;
  flush.files = &files_;
  if (parts_.stamps != nullptr) {
    open_transactions_ = std::make_unique<TimestampOpenTransactions>(*parts_.stamps);
    flush.transactions = open_transactions_.get();
  }
  flush.service_alive = [manage] {
    const formats::StatusBlockView block = manage->status_block();
    return block.valid() && block.PersistenceServiceAlive();
  };
  flush.sessions = parts_.session_table;
  flush.read_parameter = parts_.read_parameter;
  flush.system_file_header = [manage]() -> uint8_t* {
    const SystemFileImage* image = manage->system_file();
    return image != nullptr ? image->header() : nullptr;
  };
  cache_ = std::make_unique<CBufferCacheManage>(settings);
}

HostBufferCache::~HostBufferCache() = default;

int32_t HostBufferCache::Initialize(const SystemFileImage&) {
  return cache_->Init();
}

ICacheFlushStamps* HostBufferCache::FlushStamps() { return &cache_->io(); }

void NoCachedFiles::ReconcileIndexFiles(SessionTransaction* session, int64_t stamp) {
  for (int file_number = 1; file_number < 256; ++file_number) {
    (void)WithIndexFile(static_cast<uint8_t>(file_number), [&](CCacheIndexFile& file) {
      if (const int32_t removed = file.ReconcileDirectory(IndexFileContext{session, stamp, nullptr}); removed > 0) {
        Trace("ReconcileIndexFiles", 2, 122010001,
              LocalText("索引文件(%d)删除了%d个没有索引记录的目录项",
                        "Index file (%d) removed %d directory entries that no index record names"),
              file_number, removed);
      }
    });
  }
}

int32_t HostBufferCache::AttachCachedBlocks() {
  SessionTransaction* session = parts_.start_session ? parts_.start_session() : nullptr;
  files_.ReconcileIndexFiles(session, parts_.stamps != nullptr ? parts_.stamps->GetTimestamp(nullptr) : 0);
  return cache_->AttachCacheBlocks(session);
}

int32_t HostBufferCache::FlushAll() { return cache_->io().FlushAll(); }

void HostBufferCache::Close() { cache_->Close(); }

std::unique_ptr<BufferCacheManager> HostBufferCacheFactory::Create(int32_t) {
  return std::unique_ptr<BufferCacheManager>(new (std::nothrow) HostBufferCache(parts_));
}

}  // namespace trelun
