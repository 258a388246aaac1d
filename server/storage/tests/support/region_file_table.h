#pragma once
// The cached files as the flush writers see them, over the header chains
// in a block cache region: an open file is a number with its kind, whose
// header the region's file-head table names and whose chain is collected
// under a lock of its own. Stands in for the file table and the file
// slots until the cached file classes exist. The region may be attached
// after the table was handed to the flush half (the buffer cache maps it
// in Init), but before any file is opened.
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "server/storage/cache/cache_flush_pipeline.h"

namespace trelun::storage::testing {

class RegionFileTable : public ICachedFileTable {
 public:
  RegionFileTable() = default;
  explicit RegionFileTable(const formats::CacheRegionView& region) : region_(region) {}
  void Attach(const formats::CacheRegionView& region) {
    std::lock_guard<std::mutex> hold(mutex_);
    region_ = region;
  }

  void OpenFile(uint8_t number, uint8_t kind) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto& file = files_[number];
    if (!file) file = std::make_unique<File>();
    file->kind = kind;
  }
  std::byte* Header(uint8_t number) const { return region_.BlockAt(region_.header()->FileHeadBlock[number]); }
  // The Map block numbered map_number (from 1) of the file, or null.
  std::byte* MapBlock(uint8_t number, uint32_t map_number) const {
    std::byte* header = Header(number);
    if (header == nullptr || map_number == 0) return nullptr;
    const int32_t per_block = BYTE_LAYOUT_LOAD(header, formats::CachedFileHeader, EntriesPerMapBlock);
    return region_.FindMapBlock(header, (map_number - 1) * static_cast<uint32_t>(per_block) + 1);
  }
  // While set, the file's lock counts as held by somebody else.
  void HoldElsewhere(uint8_t number, bool held) {
    if (File* file = Find(number)) file->held_elsewhere = held;
  }

  CachedFileStanding Lookup(uint8_t number, uint8_t* kind) override {
    File* file = Find(number);
    if (file == nullptr || Header(number) == nullptr) return CachedFileStanding::kNoEntry;
    *kind = file->kind;
    return CachedFileStanding::kOpen;
  }
  int32_t CollectHeaderFlush(uint8_t number, bool, const SnapshotTarget& target, HeaderCollection* state) override {
    File* file = Find(number);
    std::byte* header = Header(number);
    if (file == nullptr || header == nullptr || file->held_elsewhere.load()) return 1;
    EnterLockPair(file->lock);
    const int32_t rc = BackupFileMap(region_, header, target, state);
    LeaveLockPair(file->lock);
    return rc;
  }
  void SetHeaderFlushStamp(uint8_t number, int64_t stamp) override {
    if (std::byte* header = Header(number)) {
      BYTE_LAYOUT_STORE(header, formats::CachedFileHeader, HandedOverStamp, stamp);
    }
  }
  void MarkHeaderChainChanged(uint8_t number, uint32_t map_number) override {
    std::byte* block = map_number == 0 ? Header(number) : MapBlock(number, map_number);
    if (block == nullptr) return;
    const size_t at =
        map_number == 0 ? offsetof(formats::CachedFileHeader, Changed) : offsetof(formats::FileMapBlock, Changed);
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(block + at)).store(1);
  }

 private:
  struct File {
    uint8_t kind = kCachedTableFileKind;
    LockPair lock;
    std::atomic<bool> held_elsewhere{false};
  };
  File* Find(uint8_t number) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = files_.find(number);
    return it == files_.end() ? nullptr : it->second.get();
  }

  formats::CacheRegionView region_;
  std::mutex mutex_;
  std::map<uint8_t, std::unique_ptr<File>> files_;
};

}  // namespace trelun::storage::testing
