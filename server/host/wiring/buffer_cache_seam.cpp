/*
 * Builds the buffer cache from the server's wired parts and passes the system manager's calls on
 * to it. The constructor fills one settings object that points to members of the same
 * HostBufferCache, so the file lookup and the source of open transactions live next to the cache
 * that calls them.
 */
#include "server/host/wiring/buffer_cache_seam.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "server/system/system_manage.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

void TimestampOpenTransactions::TakeOpenTransactions(formats::OpenTransactionList* list) {
  int64_t checkpoint = 0;
  stamps_.GetOpenTimestamps(nullptr, list->Stamps, &list->Count, &checkpoint);
}

HostBufferCache::HostBufferCache(const HostCacheParts& parts) : parts_(parts) {
  CSystemManage* manage = parts_.manage;
  files_.Bind(parts_.tables);
  BufferCacheSettings settings;
  settings.queues = parts_.queues;
  settings.sessions = parts_.sessions;
  files_.BindIndexFiles(parts_.index_files);
  settings.files = &files_;
  settings.stop = parts_.stop;
  CacheFlushSettings& flush = settings.flush_settings;
  flush.files = &files_;
  if (parts_.stamps != nullptr) {
    open_transactions_ = std::make_unique<TimestampOpenTransactions>(*parts_.stamps);
    flush.transactions = open_transactions_.get();
  }
  // The lambda keeps the manager pointer and asks for the status block at each call, never holding
  // an old view. An invalid block counts as a service that is not alive.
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

// Members go in reverse order of declaration: cache_ first, while files_ and open_transactions_,
// which its settings point to, still exist.
HostBufferCache::~HostBufferCache() = default;

int32_t HostBufferCache::Initialize(const SystemFileImage&) {
  return cache_->Init();
}

ICacheFlushStamps* HostBufferCache::FlushStamps() { return &cache_->io(); }

int32_t HostBufferCache::AttachCachedBlocks() {
  // Without a start_session callback both steps get a null session, and without a timestamp
  // manager the index files are reconciled at stamp 0.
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
