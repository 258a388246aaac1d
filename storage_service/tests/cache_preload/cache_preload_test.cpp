#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/cached_file.h"
#include "storage_service/cache/cache_head_start.h"
#include "storage_service/tests/support/cache_threads_fixture.h"

namespace trelun::storage_service {
namespace {

using formats::DataFileType;
using testing::BuildCachedFileImage;
using testing::ImageBlock;
using testing::ImageEntry;
constexpr int64_t kUnit = 16384;
constexpr int64_t kMegabyte = 1048576;
// Room enough that no drain grows the files meanwhile.
constexpr int64_t kFileSize = 160 * kMegabyte;

// The sizes of a 32 MB cache: R = total - FIFO - tail.
PreloadSizes Sizes(int64_t region, int64_t used, int64_t index_bytes, int64_t index_units) {
  PreloadSizes sizes;
  sizes.total = 32 * kMegabyte;
  sizes.reserved_tail = 393216;
  sizes.fifo = sizes.total - sizes.reserved_tail - region;
  sizes.used = used;
  sizes.index_bytes = index_bytes;
  sizes.index_units = index_units;
  return sizes;
}

TEST(PreloadMode, ChosenFromRegionUsedAndIndexSizes) {
  const int64_t r = 1000 * kUnit;
  const int64_t u = 10 * kUnit;
  struct Case {
    int64_t t;
    int64_t f;
    PreloadMode mode;
  } cases[] = {
      {r - u, 0, PreloadMode::kEverything},                          // R = U + T: every index block fits
      {r - u + 1, 0, PreloadMode::kIndexBudget},                     // one byte more
      {r - u + kUnit, r - u, PreloadMode::kIndexBudget},             // R = U + F
      {r - u + kUnit, r - u + kUnit, PreloadMode::kHotIndexBlocks},  // R < U + F
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoosePreloadMode(Sizes(r, u, c.t, c.f)).mode, c.mode) << "T " << c.t << " F " << c.f;
  }
  // G = total - (T - F) / 100 - U - FIFO - tail - F, integer division.
  const PreloadSizes sizes = Sizes(r, u, r - u + 101, 5 * kUnit);
  EXPECT_EQ(ChoosePreloadMode(sizes).class1_budget, sizes.total - (sizes.index_bytes - sizes.index_units) / 100 - u -
                                                        sizes.fifo - sizes.reserved_tail - 5 * kUnit);
}

TEST(PreloadMode, DecisionsPerPreloadClass) {
  struct Case {
    PreloadChoice choice;
    std::vector<uint8_t> classes;
    std::vector<bool> loaded;
  } cases[] = {
      {{PreloadMode::kEverything, 0}, {0, 1, 2, 5, 6, 7}, {true, true, true, true, false, false}},
      {{PreloadMode::kHotIndexBlocks, 0}, {0, 1, 2, 5, 6}, {false, false, true, true, false}},
      // Class 1 while the class-1 blocks loaded so far stay below G; any
      // other class follows the last decision.
      {{PreloadMode::kIndexBudget, 2 * kUnit},
       {0, 1, 0, 1, 1, 6, 3, 6},
       {false, true, true, true, false, false, true, true}},
      {{PreloadMode::kIndexBudget, 0}, {1, 0, 2}, {false, false, true}},
  };
  for (const Case& c : cases) {
    PreloadPolicy policy(c.choice);
    for (size_t i = 0; i < c.classes.size(); ++i) {
      EXPECT_EQ(policy.Decide(c.classes[i], static_cast<int32_t>(kUnit)), c.loaded[i])
          << "mode " << static_cast<int>(c.choice.mode) << " block " << i;
    }
  }
}

// A cache of 32 MB at LRU 2 %: a block region of 40 blocks, of which the
// two files' header and Map blocks take 4 after the first 3.
class Preload : public testing::CacheThreadsFixture {
 protected:
  void SetUp() override { StartCache(32, 2); }
  // Index blocks 1..7 in the order of these preload classes.
  static std::vector<ImageBlock> IndexBlocks() {
    const uint8_t classes[] = {1, 0, 6, 2, 3, 4, 5};
    std::vector<ImageBlock> blocks;
    for (uint32_t i = 0; i < 7; ++i) blocks.push_back({i + 1, classes[i], true, 16384});
    return blocks;
  }
};

TEST_F(Preload, ModesLoadTheBlocksTheirClassesAllow) {
  struct Case {
    const char* name;
    std::vector<ImageEntry> unplaced;
    std::set<uint32_t> index_loaded;
    std::set<uint32_t> data_loaded;
  };
  std::vector<ImageEntry> many_units;
  for (uint32_t n = 8; n < 8 + 30; ++n) many_units.push_back({n, 16384, true});
  const Case cases[] = {
      // T = F = 7 units fit in the 33 free blocks.
      {"mode 2", {}, {1, 2, 4, 5, 6, 7}, {1, 2}},
      // One large entry: T no longer fits, F does.
      {"mode 1", {{8, 8388608, true}}, {1, 2, 3, 4, 5, 6, 7}, {}},
      // 37 units: not even F fits.
      {"mode 0", many_units, {4, 5, 6, 7}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopAll();
    owned.clear();
    files = {};
    StartCache(32, 2);
    ImageFile(20, DataFileType::kCachedIndexFile,
              BuildCachedFileImage(formats::kCachedIndexFileKind, 20, kFileSize, IndexBlocks(), c.unplaced),
              "index.dbf");
    ImageFile(21, DataFileType::kCachedTableDataFile,
              BuildCachedFileImage(formats::kCachedDataFileKind, 21, kFileSize, {{1}, {2}}), "table.dbf");
    ASSERT_EQ(StartThreadsAndHead(), 0);
    EXPECT_EQ(LoadState(), 0);
    EXPECT_EQ(PreloadedNumbers(20), c.index_loaded);
    EXPECT_EQ(PreloadedNumbers(21), c.data_loaded);
  }
}

TEST_F(Preload, PreloadedBlocksAreTheFileBytes) {
  const auto image = BuildCachedFileImage(formats::kCachedDataFileKind, 21, kFileSize, {{1}, {2}, {3}});
  ImageFile(21, DataFileType::kCachedTableDataFile, image, "table.dbf");
  ASSERT_EQ(StartThreadsAndHead(), 0);
  const auto blocks = PreloadedBlocks(21);
  ASSERT_EQ(blocks.size(), 3u);
  for (const auto& [number, offset] : blocks) {
    EXPECT_EQ(std::memcmp(cache.region().base() + offset, image.bytes.data() + image.positions[number - 1], kUnit), 0)
        << number;
  }
  EXPECT_EQ(loaded_size, 0);  // the fixture's counter is not this file's
  EXPECT_EQ(*loaded_sizes.back(), kFileSize);
}

TEST_F(Preload, ABlockAcrossAWindowEndIsPassedWholeInTheNextWindow) {
  StopAll();
  StartCache(32, 80);
  // 500 blocks end 196608 bytes before the first 8 MiB window does; the
  // 2 MB block after them reaches past it.
  std::vector<ImageBlock> blocks;
  for (uint32_t n = 1; n <= 500; ++n) blocks.push_back({n});
  blocks.push_back({501, 0, true, 2097152});
  for (uint32_t n = 502; n <= 504; ++n) blocks.push_back({n});
  ImageFile(21, DataFileType::kCachedTableDataFile,
            BuildCachedFileImage(formats::kCachedDataFileKind, 21, kFileSize, blocks), "table.dbf");
  ASSERT_EQ(StartThreadsAndHead(), 0);
  const std::set<uint32_t> loaded = PreloadedNumbers(21);
  EXPECT_EQ(loaded.size(), 503u);
  EXPECT_EQ(loaded.count(501), 0u);  // only one-block blocks are preloaded
  EXPECT_EQ(loaded.count(504), 1u);
}

// The log entry that refuses a cached file whose header disagrees with it.
constexpr int32_t kHeaderFieldRefused = 80001014;

// Whether some logged text names `field`.
bool Names(const testing::LogCapture& log, const std::string& field) {
  for (const std::string& text : log.Texts()) {
    if (text.find(field) != std::string::npos) return true;
  }
  return false;
}

TEST_F(Preload, AnIndexFileUsedUpTo32768IsRaisedToItsMap) {
  auto image = BuildCachedFileImage(formats::kCachedIndexFileKind, 20, kFileSize, IndexBlocks());
  // The blocks stay on disk and in the Map, but the used end says none (a
  // kill can leave the header behind its Map): the used end is raised to
  // the Map's blocks, so no new block is written over them, and they load.
  BYTE_LAYOUT_STORE(image.bytes.data(), formats::CachedFileHeader, UsedEnd, int64_t{32768});
  ImageFile(20, DataFileType::kCachedIndexFile, image, "index.dbf");
  testing::LogCapture log;
  ASSERT_EQ(StartThreadsAndHead(), 0);
  EXPECT_EQ(log.Count(kHeaderFieldRefused), 0);
  EXPECT_FALSE(PreloadedNumbers(20).empty());
  StopAll();
}

TEST_F(Preload, AFreeChainUsedUpByIndexBlocksLeavesDataBlocksOut) {
  // 40 class-2 index blocks for the 33 free blocks.
  std::vector<ImageBlock> blocks;
  for (uint32_t n = 1; n <= 40; ++n) blocks.push_back({n, 2, true, 16384});
  ImageFile(20, DataFileType::kCachedIndexFile,
            BuildCachedFileImage(formats::kCachedIndexFileKind, 20, kFileSize, blocks), "index.dbf");
  ImageFile(21, DataFileType::kCachedTableDataFile,
            BuildCachedFileImage(formats::kCachedDataFileKind, 21, kFileSize, {{1}, {2}}), "table.dbf");
  ASSERT_EQ(StartThreadsAndHead(), 0);
  EXPECT_EQ(LoadState(), 0);
  EXPECT_EQ(PreloadedNumbers(20).size(), 33u);
  EXPECT_TRUE(PreloadedNumbers(21).empty());
}

TEST_F(Preload, ABrokenMapChainFailsTheStart) {
  ImageFile(20, DataFileType::kCachedIndexFile,
            BuildCachedFileImage(formats::kCachedIndexFileKind, 20, kFileSize, IndexBlocks()), "index.dbf");
  ASSERT_EQ(threads->CreateFlushEventsAndThreads(), 0);
  const uint64_t deadline = platform::MonotonicMs() + 10000;
  while (!threads->drain(DataFileType::kCachedIndexFile).storage_objects_ready() &&
         platform::MonotonicMs() < deadline) {
    platform::SleepMs(1);
  }
  // The header's link now names a block that is not a Map block.
  std::byte* header = cache.FileHeaderBlock(20);
  ASSERT_NE(header, nullptr);
  const int64_t map = BYTE_LAYOUT_LOAD(header, formats::CachedFileHeader, NextHeaderCacheOffset);
  std::memcpy(cache.region().base() + map, "XXXX", 4);
  StorageThreadContext context;
  EXPECT_LT(threads->InitCacheHead(&context), 0);
  EXPECT_EQ(LoadState(), 255);
  EXPECT_EQ(setup.status_block.ProgressText(), "Load failed!");
}

TEST_F(Preload, AHeaderWithAnotherBlockSizeFailsTheStart) {
  auto image = BuildCachedFileImage(formats::kCachedDataFileKind, 21, kFileSize, {{1}});
  BYTE_LAYOUT_STORE(image.bytes.data(), formats::CachedFileHeader, BlockSize, int32_t{8192});
  ImageFile(21, DataFileType::kCachedTableDataFile, image, "table.dbf");
  testing::LogCapture log;
  EXPECT_LT(StartThreadsAndHead(), 0);
  EXPECT_EQ(LoadState(), 255);
  EXPECT_EQ(log.Count(kHeaderFieldRefused), 1);
  EXPECT_TRUE(Names(log, "BlockSize"));
  StopAll();  // the load threads may still log: stopped while the capture lives
}

TEST_F(Preload, AnAdoptedCacheIsReadyWithoutPreload) {
  ASSERT_EQ(StartThreadsAndHead(), 0);
  StopAll();
  server_attached = true;
  StartCache(32, 2);
  ASSERT_TRUE(cache.adopted());
  EXPECT_EQ(StartThreadsAndHead(), 0);
  EXPECT_EQ(LoadState(), 0);
}

}  // namespace
}  // namespace trelun::storage_service
