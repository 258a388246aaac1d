#pragma once
// The block cache with its load threads and flush drains running in this
// process, over cached files that are either made through NewFile (their
// storage objects exist) or written as finished images (the drains give
// them storage objects, as at a restart). Entries are posted into the
// flush rings as the server posts them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "formats/cache_region.h"
#include "formats/flush_event_names.h"
#include "formats/flush_queue_entry.h"
#include "formats/status_block.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "storage_service/cache/cache_threads.h"
#include "storage_service/tests/support/cache_fixture.h"
#include "storage_service/tests/support/cached_file_image.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service::testing {

class CacheThreadsFixture : public CacheFixture {
 protected:
  ~CacheThreadsFixture() override { StopAll(); }

  void StartCache(int32_t megabytes = 32, int32_t lru_percent = 80, bool file_cache = true) {
    CacheStorageSettings settings = Settings(megabytes, file_cache);
    settings.lru_percent = lru_percent;
    ASSERT_EQ(cache.Initialize(settings), 0);
    setup.cache = &cache;
    setup.files = &files;
    setup.status_block = formats::StatusBlockView(status_bytes.data(), status_bytes.size());
    setup.storage_object_wait_ms = 20000;
    setup.handover_wait_ms = 20000;
    setup.stop_wait_ms = 20000;
    threads = std::make_unique<CacheThreads>(setup);
  }
  void StopAll() {
    if (threads) threads->StopThreads();
    threads.reset();
  }

  // A new file through NewFile; its storage object exists.
  StorageFileEntry& NewCachedFile(uint8_t number, formats::DataFileType type, int64_t size, const char* name) {
    owned.push_back(MakeEntry(number, type, size, 10, name));
    StorageFileEntry& entry = *owned.back();
    EXPECT_EQ(CreateFile(entry), 0);
    SetFile(number, &entry);
    return entry;
  }
  // A finished file on disk, whose storage object a drain makes.
  StorageFileEntry& ImageFile(uint8_t number, formats::DataFileType type, const CachedFileImage& image,
                              const char* name) {
    auto entry = std::make_unique<StorageFileEntry>();
    entry->file_number = number;
    entry->file_type = type;
    entry->file_size = image.file_size;
    entry->max_object_count = 10;
    entry->path = PathOf(name);
    loaded_sizes.push_back(std::make_unique<int64_t>(0));
    entry->loaded_size = loaded_sizes.back().get();
    WriteImage(entry->path, image);
    owned.push_back(std::move(entry));
    SetFile(number, owned.back().get());
    return *owned.back();
  }

  // The environment's side of the table, which the threads read with acquire.
  void SetFile(uint8_t number, StorageFileEntry* entry) {
    std::atomic_ref<StorageFileEntry*>(files[number]).store(entry, std::memory_order_release);
  }

  int32_t StartThreadsAndHead() {
    if (threads->CreateFlushEventsAndThreads() != 0) return -1;
    StorageThreadContext context;
    return threads->InitCacheHead(&context);
  }

  uint8_t LoadState() { return std::atomic_ref<uint8_t>(cache.header()->LoadState).load(std::memory_order_acquire); }

  // The blocks of a file on the free chain that hold a valid block, as the
  // server finds them when it attaches: number -> cache offset.
  std::vector<std::pair<uint32_t, int64_t>> PreloadedBlocks(uint8_t file) {
    std::vector<std::pair<uint32_t, int64_t>> found;
    const formats::CacheRegionView& region = cache.region();
    uint32_t block = static_cast<uint32_t>(cache.header()->FreeBlockHead);
    for (uint32_t steps = 0; block != 0 && steps <= region.CheckedLastBlock(); ++steps) {
      const std::byte* at = region.BlockAt(block);
      if (at == nullptr) break;
      if (std::memcmp(at, kRowBlockTag, 4) == 0 && BYTE_LAYOUT_LOAD(at, BlockHeader, FileNumber) == file) {
        found.emplace_back(BYTE_LAYOUT_LOAD(at, BlockHeader, BlockNumber), static_cast<int64_t>(block) * 16384);
      }
      const uint32_t* next = region.NextBlockEntry(block);
      block = next == nullptr ? 0 : *next;
    }
    return found;
  }
  std::set<uint32_t> PreloadedNumbers(uint8_t file) {
    std::set<uint32_t> numbers;
    for (const auto& [number, offset] : PreloadedBlocks(file)) numbers.insert(number);
    return numbers;
  }

  // --- the server's side of a flush ring ---
  formats::FlushQueueEntry* Ring(formats::DataFileType type) {
    return type == formats::DataFileType::kCachedIndexFile ? cache.index_queue() : cache.table_queue();
  }
  uint8_t& ConsumerPosition(formats::DataFileType type) {
    formats::CacheBufferHeader* head = cache.header();
    return type == formats::DataFileType::kCachedIndexFile ? head->IndexRingReadPos : head->TableRingReadPos;
  }
  // Fills the entry at position, Ready last, and wakes the drain.
  void Post(formats::DataFileType type, uint8_t position, formats::FlushQueueEntry entry) {
    formats::FlushQueueEntry& slot = Ring(type)[position];
    // Everything but Ready, which the drain reads, then Ready last.
    std::memcpy(reinterpret_cast<std::byte*>(&slot) + 1, reinterpret_cast<const std::byte*>(&entry) + 1,
                sizeof entry - 1);
    std::atomic_ref<uint8_t>(slot.Ready).store(1, std::memory_order_release);
    platform::NamedEvent posted;
    if (posted.CreateOrOpen(type == formats::DataFileType::kCachedIndexFile ? formats::kCacheIndexFlushEventName
                                                                            : formats::kCacheFlushEventName,
                            platform::ResetMode::kAuto) == 0) {
      posted.Set();
    }
  }
  bool IsReady(formats::DataFileType type, uint8_t position) {
    return std::atomic_ref<uint8_t>(Ring(type)[position].Ready).load(std::memory_order_acquire) == 1;
  }
  // The entry's result once it is done; -1 when it stays ready for 10 s.
  int WaitDone(formats::DataFileType type, uint8_t position, uint32_t bound_ms = 10000) {
    const uint64_t deadline = platform::MonotonicMs() + bound_ms;
    while (IsReady(type, position)) {
      if (platform::MonotonicMs() >= deadline) return -1;
      platform::SleepMs(1);
    }
    return Ring(type)[position].StagingOrResult;
  }

  static formats::FlushQueueEntry BlockEntry(uint8_t file, uint32_t number, int32_t size, int64_t stamp,
                                             int64_t cache_offset, int64_t position) {
    formats::FlushQueueEntry entry =
        formats::MakeFlushEntry(formats::FlushKind::kBlock, file, number, size, stamp, cache_offset, position);
    entry.StagingOrResult = 1;
    return entry;
  }
  static formats::FlushQueueEntry StampEntry(int64_t stamp, int64_t list_offset = 0, int32_t count = 0) {
    formats::FlushQueueEntry entry =
        formats::MakeFlushEntry(formats::FlushKind::kConfirmedStamp, 0, 0, count, stamp, list_offset, 0);
    entry.SecondStamp = 0;
    return entry;
  }

  std::vector<std::byte> status_bytes = std::vector<std::byte>(formats::kStatusBlockSize);
  CachedFileTable files{};
  std::vector<std::unique_ptr<int64_t>> loaded_sizes;
  std::vector<std::unique_ptr<StorageFileEntry>> owned;
  CacheThreadsSetup setup;
  std::unique_ptr<CacheThreads> threads;
};

}  // namespace trelun::storage_service::testing
