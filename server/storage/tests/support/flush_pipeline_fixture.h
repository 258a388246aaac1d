#pragma once
// A flush pipeline over an in-memory region: real header chains of cached
// files in cache blocks behind a fake file table, data blocks placed in
// cache blocks, an injected clock, and a stand-in for the persistence
// service that takes entries off the shared rings.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"
#include "formats/row_block.h"
#include "server/storage/cache/cache_flush_pipeline.h"
#include "server/storage/cache/flush_entry_access.h"
#include "server/storage/tests/support/cached_file_region.h"
#include "server/storage/tests/support/region_file_table.h"

namespace trelun::storage::testing {

// The file table: each open file is a header chain built in the region.
struct FakeFileTable final : RegionFileTable {
  struct File {
    BuiltFile built;
  };
  CachedFileRegion& region;
  std::map<uint8_t, File> files;

  explicit FakeFileTable(CachedFileRegion& r) : RegionFileTable(r.view()), region(r) {}
  File& Add(uint8_t number, const formats::CachedFileKind& kind, int32_t extensions, int32_t maps) {
    File& added = files[number];
    added.built = region.MakeFile(number, kind, extensions, maps);
    OpenFile(number, static_cast<uint8_t>(kind.type));
    return added;
  }
};

// A data block copy in a cache block, changed and queued as a commit
// leaves it.
inline int64_t PlaceBlock(CachedFileRegion& region, uint8_t file, uint32_t number) {
  const uint32_t at = region.TakeBlock();
  std::byte* image = region.view().BlockAt(at);
  auto* head = reinterpret_cast<BlockHeader*>(image);
  std::memcpy(head->Tag, kRowBlockTag, 4);
  head->BlockNumber = number;
  head->FileNumber = file;
  head->BlockSize = 16384;
  head->FlushQueued = 1;
  return CachedFileRegion::OffsetOf(at);
}

// The shared ring entries as they stand, from the server's write position
// back to the oldest ready one.
inline std::vector<formats::FlushQueueEntry> SharedEntries(const CachedFileRegion& region, FlushRingClass ring) {
  formats::CacheBufferHeader* header = region.view().header();
  auto* entries = reinterpret_cast<formats::FlushQueueEntry*>(
      region.view().base() + (ring == FlushRingClass::kTable ? header->TableRingOffset : header->IndexRingOffset));
  const uint8_t read = ring == FlushRingClass::kTable ? header->TableRingReadPos : header->IndexRingReadPos;
  std::vector<formats::FlushQueueEntry> ready;
  for (int i = 0; i < formats::kFlushRingEntries; ++i) {
    formats::FlushQueueEntry& e = entries[(read + i) % formats::kFlushRingEntries];
    if (e.Ready != 0) ready.push_back(e);
  }
  return ready;
}

// The persistence service's consumer loop, reduced to what the server
// relies on: handle in ring order, store a result, free the copy or list
// slot, clear ready, advance and signal.
class StandInService {
 public:
  explicit StandInService(CachedFileRegion& region) : region_(region) {}
  ~StandInService() { Stop(); }
  // Results to store, by (kind, number); 0 for everything else.
  std::map<std::pair<uint8_t, uint32_t>, uint8_t> fail_once;
  std::vector<formats::FlushQueueEntry> handled;
  std::mutex mutex;
  // A slow service: the pause before each entry.
  std::atomic<uint32_t> delay_ms{0};

  void Start() {
    running_ = true;
    thread_ = std::thread([this] {
      while (running_.load()) {
        if (!HandleOne(FlushRingClass::kTable) && !HandleOne(FlushRingClass::kIndex)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // Handles the entry at the read position of a ring when it is ready.
  bool HandleOne(FlushRingClass ring) {
    formats::CacheBufferHeader* header = region_.view().header();
    uint8_t& read = ring == FlushRingClass::kTable ? header->TableRingReadPos : header->IndexRingReadPos;
    auto* entries = reinterpret_cast<formats::FlushQueueEntry*>(
        region_.view().base() + (ring == FlushRingClass::kTable ? header->TableRingOffset : header->IndexRingOffset));
    formats::FlushQueueEntry& entry = entries[read];
    if (!IsReady(entry)) return false;
    if (const uint32_t pause = delay_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    std::lock_guard<std::mutex> lock(mutex);
    handled.push_back(entry);
    uint8_t result = 0;
    auto it = fail_once.find({entry.Kind, entry.BlockNumber});
    if (it != fail_once.end()) {
      result = it->second;
      fail_once.erase(it);
    }
    const auto kind = static_cast<formats::FlushKind>(entry.Kind);
    auto* copy_table = reinterpret_cast<formats::StagingRecord*>(region_.view().base() + formats::kHeaderStagingOffset);
    auto* list_table = reinterpret_cast<formats::StagingRecord*>(region_.view().base() + formats::kStampStagingOffset);
    if (kind == formats::FlushKind::kFileHeader || kind == formats::FlushKind::kMapBlock ||
        kind == formats::FlushKind::kExtensionHeader) {
      std::atomic_ref<uint8_t>(copy_table[entry.StagingOrResult % 16].Busy).store(0);
    } else if (kind == formats::FlushKind::kConfirmedStamp && entry.Size > 0) {
      std::atomic_ref<uint8_t>(list_table[entry.StagingOrResult % 32].Busy).store(0);
    }
    entry.StagingOrResult = result;
    ReadyOf(entry).store(0);
    read = static_cast<uint8_t>((read + 1) % formats::kFlushRingEntries);
    return true;
  }
  size_t HandledCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return handled.size();
  }

 private:
  CachedFileRegion& region_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// Where the first entry the service handled of `kind` and `number` (a
// stamp: its value) stands; -1 when it handled none.
inline int HandledPlace(StandInService& service, formats::FlushKind kind, int64_t number) {
  std::lock_guard<std::mutex> lock(service.mutex);
  for (size_t i = 0; i < service.handled.size(); ++i) {
    const formats::FlushQueueEntry& e = service.handled[i];
    if (e.Kind != static_cast<uint8_t>(kind)) continue;
    if ((kind == formats::FlushKind::kConfirmedStamp ? e.Stamp : int64_t{e.BlockNumber}) == number) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Handles every ready entry of the table ring, in ring order.
inline void HandleTableRing(StandInService& service) {
  while (service.HandleOne(FlushRingClass::kTable)) {
  }
}

// The service handled block `block`, and later the stamp that covers it.
inline void ExpectBlockBeforeStamp(StandInService& service, uint32_t block, int64_t stamp) {
  const int block_at = HandledPlace(service, formats::FlushKind::kBlock, block);
  const int stamp_at = HandledPlace(service, formats::FlushKind::kConfirmedStamp, stamp);
  ASSERT_GE(block_at, 0) << "block " << block << " was not handled";
  ASSERT_GE(stamp_at, 0) << "stamp " << stamp << " was not handled";
  EXPECT_LT(block_at, stamp_at);
}

class FlushPipelineTest : public ::testing::Test {
 protected:
  CachedFileRegion region;
  FakeFileTable files{region};
  std::atomic<uint64_t> now{1000};
  std::unique_ptr<CacheFlushPipeline> pipeline;

  void SetUp() override { Make({}); }
  void Make(CacheFlushSettings settings) {
    pipeline.reset();
    settings.region = region.view();
    settings.files = &files;
    settings.now_ms = [this] { return now.load(); };
    pipeline = std::make_unique<CacheFlushPipeline>(settings);
    pipeline->slots().Reset();
  }
  int32_t Queue(uint8_t file, uint32_t block, int64_t offset, int64_t stamp, uint8_t counter = 1,
                FlushRingClass ring = FlushRingClass::kTable) {
    return pipeline->QueueBlock(ring, file, block, 16384, offset, 16384 * int64_t{block + 1}, stamp, stamp, counter);
  }
  // Drains and cuts whatever the collector holds.
  void CutNow(FlushRingClass ring = FlushRingClass::kTable) {
    pipeline->WakeFlushCollectors();
    pipeline->CollectTurn(ring);
  }
};

}  // namespace trelun::storage::testing
