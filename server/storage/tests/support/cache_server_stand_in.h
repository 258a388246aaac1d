#pragma once
// The server's side of a cached table file against a running TrelunStorage,
// for end-to-end checks: the buffer cache attached to the region the
// service loaded, with its own flush half; the file table over that
// region; and a session that reads, changes and commits blocks the way the
// cached table file will (its QueueBlockFlush, then the confirmed stamp).
#include <cstring>
#include <memory>

#include "formats/byte_layout_field.h"
#include "formats/row_block.h"
#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "platform/shared_memory.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/tests/support/cache_fakes.h"
#include "server/storage/tests/support/region_file_table.h"

namespace trelun::storage::testing {

// Table data blocks load as this node type.
inline constexpr uint8_t kTableDataNode = 7;

// The bytes a committed change leaves in a block's rows area.
inline uint8_t ChangedByte(size_t at, uint32_t seed) { return static_cast<uint8_t>((at * 7 + seed * 131) & 0xFF); }

class CacheServerStandIn {
 public:
  // The flush half's settings; its file table and the service's liveness
  // are filled in here.
  explicit CacheServerStandIn(CacheFlushSettings flush = {}) {
    flush.files = &table_;
    flush.service_alive = [this] { return status_view_.valid() && status_view_.PersistenceServiceAlive(); };
    BufferCacheSettings settings;
    settings.files = &files_;
    settings.flush_settings = flush;
    cache_ = std::make_unique<CBufferCacheManage>(settings);
  }

  // Attaches to the region and the status block, starts the flush half and
  // opens the cached table file: 0, or the first failure.
  int32_t Start(uint8_t file) {
    file_ = file;
    if (status_memory_.Open(formats::kStatusBlockName) != 0) return kNullArgument;
    status_view_ = formats::StatusBlockView(static_cast<std::byte*>(status_memory_.data()), status_memory_.size());
    if (const int32_t rc = cache_->Init(); rc != kOk) return rc;
    table_.Attach(cache_->region());
    table_.OpenFile(file, kCachedTableFileKind);
    return cache_->io().InitFileLoadEvent(file);
  }

  // The block's Map entry in the region: false when the Map holds none.
  bool MapEntryOf(uint32_t block, formats::MapEntry* entry) const {
    const std::byte* header = table_.Header(file_);
    const std::byte* found = header == nullptr ? nullptr : cache_->region().FindMapEntry(header, block);
    if (found == nullptr) return false;
    std::memcpy(entry, found, sizeof *entry);
    return entry->BlockNumber == block;
  }

  // Pins the block's copy, read through its Map entry when missing: 0, or
  // the failure of the load (kNullArgument without a Map entry).
  int32_t Load(uint32_t block, CacheBlockGuard* guard) {
    formats::MapEntry entry{};
    if (!MapEntryOf(block, &entry)) return kNullArgument;
    return LoadBlock(*guard, session_.get(), files_.Descriptor(file_, block), entry, kTableDataNode, false);
  }

  // Rewrites the rows area of the pinned block and commits the change at
  // `stamp`: the block is queued as the cached table file queues it, and
  // the stamp is confirmed.
  void CommitChange(CacheBlockGuard& guard, uint32_t seed, int64_t stamp) {
    std::byte* image = reinterpret_cast<std::byte*>(guard.descriptor->DataAddress());
    const int32_t size = guard.descriptor->GetBlockSize();
    for (int32_t at = kRowBlockHeaderSize; at < size; ++at) {
      image[at] = static_cast<std::byte>(ChangedByte(static_cast<size_t>(at), seed));
    }
    BYTE_LAYOUT_STORE(image, BlockHeader, ChangeStamp, stamp);
    std::byte* header = table_.Header(file_);
    if (BYTE_LAYOUT_LOAD(header, formats::CachedFileHeader, NewestChange) < stamp) {
      BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, NewestChange, stamp);
    }
    const auto counter = static_cast<uint8_t>(BYTE_LAYOUT_LOAD(image, BlockHeader, FlushCounter) + 1);
    BYTE_LAYOUT_STORE(image, BlockHeader, FlushCounter, counter);
    BYTE_LAYOUT_STORE(image, BlockHeader, FlushQueued, uint8_t{1});
    BYTE_LAYOUT_STORE(image, BlockHeader, Dirty, uint8_t{0});
    formats::MapEntry entry{};
    (void)MapEntryOf(guard.block_number, &entry);
    const int64_t offset = static_cast<int64_t>(guard.held->index) * formats::kCacheBlockSize;
    (void)flush()->QueueBlock(FlushRingClass::kTable, file_, guard.block_number, size, offset, entry.FilePosition,
                              stamp, stamp, counter);
    cache_->io().AddFlushTimestamp(stamp);
  }

  CBufferCacheManage& cache() { return *cache_; }
  CacheFlushPipeline* flush() { return cache_->io().flush(); }
  RegionFileTable& table() { return table_; }
  SessionTransaction* session() { return session_.get(); }

 private:
  platform::SharedMemory status_memory_;
  formats::StatusBlockView status_view_;
  FakeFiles files_;
  RegionFileTable table_;
  TestSession session_{1};
  uint8_t file_ = 0;
  std::unique_ptr<CBufferCacheManage> cache_;
};

}  // namespace trelun::storage::testing
