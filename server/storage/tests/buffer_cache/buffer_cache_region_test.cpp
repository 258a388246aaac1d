// Start-up of the buffer cache over a region the persistence service's
// code formatted: acceptance, damaged regions, and binding the copies a
// previous run left behind.
#include <cstring>

#include "formats/cache_region_view.h"
#include "formats/row_block_access.h"
#include "platform/tests/support/wait_until.h"
#include "server/storage/tests/support/buffer_cache_fixture.h"

namespace trelun::storage::testing {
namespace {

using RegionStart = BufferCacheFixture;

TEST_F(RegionStart, FormattedRegionIsAcceptedWithEveryFreeBlockCold) {
  ASSERT_TRUE(StartRegion());
  auto cache = StartCache();
  const formats::CacheBufferHeader* head = MapHeader();
  EXPECT_EQ(cache->entry_count(), head->LastBlock + 1);
  EXPECT_EQ(cache->hot_limit(), head->LastBlock / 20);
  // The chain of a new region runs from the first free block to the last.
  const uint32_t first_free = head->LastBlock / formats::kNextBlockEntriesPerBlock + 3;
  EXPECT_EQ(cache->cold_count(), static_cast<int32_t>(head->LastBlock - first_free + 1));
  EXPECT_EQ(cache->cold_tail()->index, static_cast<int32_t>(head->LastBlock));
}

TEST_F(RegionStart, DamagedOrUnloadedRegionsAreRefused) {
  struct Case {
    const char* what;
    int load_state;
    void (*damage)(formats::CacheBufferHeader* head, const formats::CacheRegionView& view);
    int32_t code;
  };
  const Case cases[] = {
      {"bad tag", 0, [](formats::CacheBufferHeader* head, const formats::CacheRegionView&) { head->Tag[0] = 'X'; },
       kCacheMemoryDataDamaged},
      {"load failed", 255, nullptr, kLoadCacheMemoryFailed},
      {"load never ends", 1, nullptr, kLoadCacheMemoryFailed},
      {"chain beyond the last block", 0,
       [](formats::CacheBufferHeader* head, const formats::CacheRegionView& view) {
         *view.NextBlockEntry(head->LastBlock) = head->LastBlock + 1;
       },
       kCacheMemoryDataDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(StartRegion(32, 80, c.load_state));
    formats::CacheBufferHeader* head = MapHeader();
    if (c.damage != nullptr) c.damage(head, formats::CacheRegionView(static_cast<std::byte*>(view.data()), view.size()));
    // Every clock reading moves ten seconds on: the 300 s bound passes
    // after a few dozen looks.
    clock.step_ns = 10'000'000'000ull;
    CBufferCacheManage cache(Settings());
    EXPECT_EQ(cache.Init(), c.code);
    clock.step_ns = 0;
    view.Close();
    helper.Stop();
  }
}

TEST_F(RegionStart, AllLruNoFifoWithTheSmallestCache) {
  ASSERT_TRUE(StartRegion(32, 98));
  const formats::CacheBufferHeader* head = MapHeader();
  EXPECT_EQ(head->FifoSize, 0);
  EXPECT_EQ(head->FifoStart, head->FifoEnd);
  auto cache = StartCache();
}

// Writes a block image into a cache block of the region.
void PlaceImage(uint8_t* image, uint8_t file, uint32_t block, uint8_t node_type, uint8_t dirty) {
  InitBlockHeader(image, block, kBlock, file, 77);
  auto* head = reinterpret_cast<BlockHeader*>(image);
  head->PreloadClass = node_type;
  head->Dirty = dirty;
}

struct KindByFile final : ICachedFiles {
  FakeFiles* files;
  explicit KindByFile(FakeFiles* inner) : files(inner) {}
  CachedFileStanding Standing(uint8_t file, uint8_t* kind) override {
    *kind = file == 4 ? kCachedIndexFileKind : kCachedTableFileKind;
    return CachedFileStanding::kOpen;
  }
  int32_t ReleaseCachedBlock(uint8_t f, uint32_t b, CacheBlockEntry* e, uint16_t p) override {
    return files->ReleaseCachedBlock(f, b, e, p);
  }
  int32_t AttachCacheBlock(uint8_t f, uint32_t b, CacheBlockEntry* e, uint8_t* i, CachedBlockDescriptor** d) override {
    return files->AttachCacheBlock(f, b, e, i, d);
  }
  void QueueBlockFlush(SessionTransaction* s, uint8_t f, uint32_t b, int64_t st) override {
    files->QueueBlockFlush(s, f, b, st);
  }
  void RequeueBlockFlush(SessionTransaction*, uint8_t, uint32_t) override {}
};

TEST_F(RegionStart, RestartRebindsValidImagesRequeuesFlaggedOnesAndMovesTrunkNodes) {
  ASSERT_TRUE(StartRegion());
  formats::CacheBufferHeader* head = MapHeader();
  auto* base = static_cast<uint8_t*>(view.data());
  const uint32_t valid = head->LastBlock, flagged = head->LastBlock - 1, trunk = head->LastBlock - 2;
  const uint32_t damaged = head->LastBlock - 3;
  PlaceImage(base + valid * kBlock, 3, 7, 0, 0);
  PlaceImage(base + flagged * kBlock, 3, 8, 0, 1);
  PlaceImage(base + trunk * kBlock, 4, 9, 3, 0);
  PlaceImage(base + damaged * kBlock, 3, 0, 0, 0);  // no block number: not a copy

  KindByFile kinds(&files);
  BufferCacheSettings settings = Settings();
  settings.files = &kinds;
  CBufferCacheManage cache(settings);
  ASSERT_EQ(cache.Init(), kOk);
  TestSession session(1);
  ASSERT_EQ(cache.AttachCacheBlocks(session.get()), kOk);

  struct Expect {
    uint32_t cache_block;
    uint8_t file;
    uint32_t block;
    CacheListState list;
    CacheBlockKind kind;
  };
  for (const Expect& e : {Expect{valid, 3, 7, CacheListState::kCold, CacheBlockKind::kTableData},
                          Expect{flagged, 3, 8, CacheListState::kCold, CacheBlockKind::kTableData},
                          Expect{trunk, 4, 9, CacheListState::kTrunk, CacheBlockKind::kIndexTrunk}}) {
    SCOPED_TRACE(e.cache_block);
    CacheBlockEntry* entry = cache.EntryAt(e.cache_block);
    EXPECT_TRUE(entry->Holds(e.file, e.block));
    EXPECT_EQ(entry->LoadState(), kCopyLoaded);
    EXPECT_EQ(entry->list_state.load(), e.list);
    EXPECT_EQ(entry->kind.load(), e.kind);
    void* bound = nullptr;
    uint8_t hold = 0;
    files.Descriptor(e.file, e.block)->GetHolder(&bound, &hold);
    EXPECT_EQ(bound, entry);
  }
  EXPECT_EQ(cache.trunk_head(), cache.EntryAt(trunk));
  EXPECT_TRUE(cache.EntryAt(damaged)->IsFree());
  EXPECT_EQ(files.queued_flushes, (std::vector<std::pair<uint8_t, uint32_t>>{{3, 8}}));
}

}  // namespace
}  // namespace trelun::storage::testing

namespace trelun::storage::testing {
namespace {

// The cache of the server started over a region another server left: its
// own files (nothing bound yet) and the copies bound at its start.
struct NextServer {
  explicit NextServer(BufferCacheSettings settings) : kinds(&files), cache(WithFiles(settings, &kinds)) {}
  static BufferCacheSettings WithFiles(BufferCacheSettings settings, ICachedFiles* files) {
    settings.files = files;
    return settings;
  }
  // Init and the binding of the copies found.
  int32_t Start() {
    if (const int32_t rc = cache.Init(); rc != kOk) return rc;
    return cache.AttachCacheBlocks(session.get());
  }
  // What the file's block is bound to.
  void* Bound(uint8_t file, uint32_t block) {
    void* bound = nullptr;
    uint8_t hold = 0;
    files.Descriptor(file, block)->GetHolder(&bound, &hold);
    return bound;
  }
  FakeFiles files;
  KindByFile kinds;
  CBufferCacheManage cache;
  TestSession session{2};
};

// Two copies of one block left in the region (one of them a copy the
// server had let go before it was killed, or a copy the next server read
// again): the copy with the newer change is the block, whatever the region
// order and the write marks; a tie goes to the copy with unsaved changes.
// The other copy no longer names the block, so no later start binds it.
TEST_F(RegionStart, OfTwoCopiesOfOneBlockTheNewerChangeIsBound) {
  struct Copy {
    int64_t stamp;
    uint8_t dirty;
  };
  struct Case {
    const char* what;
    Copy first, second;  // in region order
    int bound;           // 1, 2, or 0: neither, the block is read again
  };
  for (const Case& c : {
           Case{"an older copy with changes before a newer saved one", {50, 1}, {90, 0}, 0},
           Case{"a newer saved copy before an older one with changes", {90, 0}, {50, 1}, 1},
           Case{"two with changes, the older first", {50, 1}, {90, 1}, 2},
           Case{"two with changes, the newer first", {90, 1}, {50, 1}, 1},
           Case{"the same change, saved and unsaved", {70, 0}, {70, 1}, 2},
       }) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(StartRegion());
    formats::CacheBufferHeader* head = MapHeader();
    auto* base = static_cast<uint8_t*>(view.data());
    const uint32_t places[] = {head->LastBlock - 1, head->LastBlock};
    for (int n = 0; n < 2; ++n) {
      uint8_t* image = base + places[n] * kBlock;
      const Copy& copy = n == 0 ? c.first : c.second;
      PlaceImage(image, 3, 8, 0, copy.dirty);
      reinterpret_cast<BlockHeader*>(image)->ChangeStamp = copy.stamp;
    }
    NextServer next(Settings());
    ASSERT_EQ(next.Start(), kOk);
    void* bound = next.Bound(3, 8);
    for (int n = 0; n < 2; ++n) {
      CacheBlockEntry* entry = next.cache.EntryAt(places[n]);
      const bool is_bound = c.bound == n + 1;
      EXPECT_EQ(bound == entry, is_bound) << "copy " << n + 1;
      EXPECT_EQ(entry->Holds(3, 8), is_bound) << "copy " << n + 1;
      EXPECT_EQ(reinterpret_cast<BlockHeader*>(base + places[n] * kBlock)->BlockNumber, is_bound ? 8u : 0u)
          << "copy " << n + 1;
    }
    EXPECT_EQ(bound == nullptr, c.bound == 0);
    next.cache.Close();
    view.Close();
    helper.Stop();
  }
}

// A copy the server lets go of (the block freed while its changes were not
// saved yet, at once or by the last unpin of a pinned copy) forgets the
// block in the region: neither the persistence service nor the start of
// the next server after a kill of this one takes its bytes for the block.
TEST_F(RegionStart, ACopyLetGoOfNamesNoBlockForTheNextStart) {
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned ? "let go while pinned" : "let go unpinned");
    ASSERT_TRUE(StartRegion());
    uint32_t place = 0;
    {
      KindByFile kinds(&files);
      CBufferCacheManage cache(NextServer::WithFiles(Settings(), &kinds));
      ASSERT_EQ(cache.Init(), kOk);
      TestSession session(1);
      CacheBlockGuard copy(&cache);
      ASSERT_EQ(copy.HoldNewBlock(session.get(), files.Descriptor(3, 8), 7), kOk);
      place = static_cast<uint32_t>(copy.held->index);
      uint8_t* image = cache.ImageOf(copy.held);
      PlaceImage(image, 3, 8, 0, 1);
      reinterpret_cast<BlockHeader*>(image)->FlushQueued = 1;
      if (!pinned) {
        ASSERT_EQ(copy.Release(session.get()), kOk);
      }
      cache.DropCacheBlock(session.get(), files.Descriptor(3, 8), 3, 8);
      if (pinned) {
        ASSERT_EQ(copy.Release(session.get()), kOk);
      }
      EXPECT_TRUE(cache.EntryAt(place)->IsFree());
      const auto* head = reinterpret_cast<const BlockHeader*>(image);
      EXPECT_EQ(head->BlockNumber, 0u);
      EXPECT_EQ(head->Dirty, 0);
      EXPECT_EQ(head->FlushQueued, 0);
      cache.Close();
    }
    NextServer next(Settings());
    ASSERT_EQ(next.Start(), kOk);
    EXPECT_TRUE(next.cache.EntryAt(place)->IsFree());
    EXPECT_EQ(next.Bound(3, 8), nullptr);
    EXPECT_TRUE(next.files.queued_flushes.empty());
    next.cache.Close();
    view.Close();
    helper.Stop();
  }
}

TEST_F(RegionStart, WithoutAStandInInitStartsTheFlushHalfAndCloseStopsIt) {
  ASSERT_TRUE(StartRegion());
  BufferCacheSettings settings = Settings();
  settings.flush = nullptr;
  settings.flush_settings.flush_all_bound_ms = 200;
  CBufferCacheManage cache(settings);
  ASSERT_EQ(cache.Init(), kOk);
  CacheFlushPipeline* flush = cache.io().flush();
  ASSERT_NE(flush, nullptr);
  EXPECT_EQ(cache.flush_half(), flush);
  // Its threads run: a confirmed stamp reaches the shared table ring,
  // which nobody here takes.
  const formats::CacheRegionView region = cache.region();
  cache.io().AddFlushTimestamp(77);
  flush->WakeFlushCollectors();
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return !SharedFlushRing(region, FlushRingClass::kTable).Empty(); }));
  cache.Close();
  EXPECT_EQ(cache.io().flush(), nullptr);
  EXPECT_EQ(cache.flush_half(), nullptr);
}

}  // namespace
}  // namespace trelun::storage::testing
