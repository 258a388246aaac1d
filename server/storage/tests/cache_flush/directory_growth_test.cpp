#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/byte_layout_field.h"
#include "server/storage/cache/file_directory_growth.h"
#include "server/storage/cache/file_free_chain.h"
#include "server/storage/tests/support/cached_file_region.h"

namespace trelun::storage::testing {
namespace {

using formats::CachedFileHeader;
using formats::FileExtensionHeader;
using formats::FileMapBlock;

// The system manager's file extension and the cache's system blocks, over
// the test region; answers are scripted.
struct FakeFileSpace final : ICachedFileSpace {
  CachedFileRegion& region;
  std::byte* header = nullptr;
  std::vector<int32_t> alter_answers;  // consumed front first; empty: 0
  std::vector<int64_t> alter_sizes;
  int32_t allocations_left = 1000;
  std::vector<uint32_t> freed;
  int32_t pauses = 0;

  explicit FakeFileSpace(CachedFileRegion& r) : region(r) {}
  int32_t TryAlterFileSize(uint8_t, int64_t new_size) override {
    alter_sizes.push_back(new_size);
    int32_t answer = kOk;
    if (!alter_answers.empty()) {
      answer = alter_answers.front();
      alter_answers.erase(alter_answers.begin());
    }
    if (answer == kOk) BYTE_LAYOUT_STORE(header, CachedFileHeader, FileSize, new_size);
    return answer;
  }
  int32_t AllocSystemBlock(uint32_t* block) override {
    if (allocations_left-- <= 0) return kPinDataBlockFailed;
    *block = region.TakeBlock();
    return kOk;
  }
  void FreeSystemBlock(uint32_t block) override { freed.push_back(block); }
  void PauseBeforeRetry() override { ++pauses; }
};

class DirectoryGrowth : public ::testing::Test {
 protected:
  CachedFileRegion region;
  FakeFileSpace space{region};
  LockPair lock;
  BuiltFile file;
  CachedFileAccess access;

  void Make(int32_t extensions, int64_t file_size = 4194304) {
    file = region.MakeFile(3, formats::kCachedDataFileKind, extensions, 1, 10, file_size);
    space.header = file.header;
    access = {region.view(), file.header, 3, &lock};
  }
  int64_t Used() const { return BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, UsedEnd); }
};

TEST(DirectoryGrowthStep, RoundedNeedAndGrowth) {
  constexpr int64_t kMiB = 1048576;
  struct Case {
    int64_t needed, rounded, growth;
  };
  const Case cases[] = {
      {8 * kMiB, 9 * kMiB, 64 * kMiB},     {80 * kMiB, 81 * kMiB, 162 * kMiB}, {16384, kMiB, 64 * kMiB},
      {63 * kMiB, 64 * kMiB, 64 * kMiB},   {64 * kMiB, 65 * kMiB, 130 * kMiB},
  };
  for (const Case& c : cases) {
    const GrowthStep step = GrowthStepFor(c.needed);
    EXPECT_EQ(step.rounded, c.rounded) << c.needed;
    EXPECT_EQ(step.growth, c.growth) << c.needed;
  }
}

TEST_F(DirectoryGrowth, FullHeaderGainsExactlyOneExtensionLinkedInFrontOfTheMap) {
  Make(0);
  const int64_t used = Used();
  const int64_t first_map = file.maps[0];
  ASSERT_EQ(SetFileMaxObjectNum(access, space, 1017), kOk);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, MaxObjectCount), 1017);
  EXPECT_EQ(Used(), used + 16384);
  EXPECT_TRUE(space.alter_sizes.empty());  // 4 MiB leave room enough
  EXPECT_EQ(BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, FirstExtensionPosition), used);
  const int64_t at = BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, NextHeaderCacheOffset);
  const std::byte* extension = region.view().CacheBlockAt(at);
  ASSERT_NE(extension, nullptr);
  EXPECT_TRUE(formats::BlockHasTag(extension, formats::kDataExtensionTag));
  EXPECT_EQ(BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, Sequence), 1);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, DirectoryCapacity), 511);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, FileNumber), 3);
  // The last extension header ends the chain on disk (a start reads
  // extension headers until a next position of 0).
  EXPECT_EQ(BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, NextPosition), 0);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(extension, FileExtensionHeader, NextCacheOffset), first_map);
  // The system-block chain runs header, new extension, Map.
  const std::vector<uint32_t> chain = region.FileChain(3);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(CachedFileRegion::OffsetOf(chain[1]), at);
  EXPECT_EQ(CachedFileRegion::OffsetOf(chain[2]), first_map);
  // A second call for the same count changes nothing.
  ASSERT_EQ(SetFileMaxObjectNum(access, space, 1017), kOk);
  EXPECT_EQ(Used(), used + 16384);
}

TEST_F(DirectoryGrowth, NewExtensionsFollowTheLastExistingOne) {
  Make(1);
  ASSERT_EQ(SetFileMaxObjectNum(access, space, 506 + 511 * 3), kOk);
  int64_t at = BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, NextHeaderCacheOffset);
  for (int sequence = 1; sequence <= 3; ++sequence) {
    const std::byte* block = region.view().CacheBlockAt(at);
    ASSERT_TRUE(formats::BlockHasTag(block, formats::kDataExtensionTag)) << sequence;
    EXPECT_EQ(BYTE_LAYOUT_LOAD(block, FileExtensionHeader, Sequence), sequence);
    at = BYTE_LAYOUT_LOAD(block, FileExtensionHeader, NextCacheOffset);
  }
  EXPECT_EQ(at, file.maps[0]);
  EXPECT_EQ(region.FileChain(3).size(), 5u);
}

TEST_F(DirectoryGrowth, FileWithoutRoomIsExtendedFirst) {
  struct Case {
    const char* what;
    std::vector<int32_t> answers;
    int32_t result;
    int32_t pauses;
  };
  const Case cases[] = {
      {"extended", {kOk}, kOk, 0},
      {"file table busy, then extended", {kFileTableBusy, kOk}, kOk, 1},
      {"extension failed", {5}, kBtreeFileFull, 0},
  };
  for (const Case& c : cases) {
    CachedFileRegion fresh;
    FakeFileSpace fake(fresh);
    BuiltFile built = fresh.MakeFile(3, formats::kCachedDataFileKind, 0, 1, 10, 2 * 16384);
    fake.header = built.header;
    fake.alter_answers = c.answers;
    const int64_t size = BYTE_LAYOUT_LOAD(built.header, CachedFileHeader, FileSize);
    EXPECT_EQ(SetFileMaxObjectNum({fresh.view(), built.header, 3, &lock}, fake, 600), c.result) << c.what;
    EXPECT_EQ(fake.pauses, c.pauses) << c.what;
    ASSERT_FALSE(fake.alter_sizes.empty()) << c.what;
    EXPECT_EQ(fake.alter_sizes.front(), size + 64 * 1048576) << c.what;
    const bool grown = c.result == kOk;
    EXPECT_EQ(BYTE_LAYOUT_LOAD(built.header, CachedFileHeader, MaxObjectCount), grown ? 600 : 506) << c.what;
    EXPECT_EQ(BYTE_LAYOUT_LOAD(built.header, CachedFileHeader, FirstExtensionPosition) != 0, grown) << c.what;
  }
}

TEST_F(DirectoryGrowth, AllocationFailureGivesTheNewHeadersBack) {
  Make(0);
  space.allocations_left = 1;  // the second of two headers cannot be had
  EXPECT_EQ(SetFileMaxObjectNum(access, space, 506 + 511 * 2), kPinDataBlockFailed);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, MaxObjectCount), 506);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, FirstExtensionPosition), 0);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, NextHeaderCacheOffset), file.maps[0]);
  EXPECT_EQ(space.freed.size(), 1u);
  EXPECT_EQ(region.FileChain(3).size(), 2u);
}

TEST_F(DirectoryGrowth, FreedBlockHeadsTheChainOfItsSizeClass) {
  Make(0);
  std::byte* map = region.view().CacheBlockAt(file.maps[0]);
  auto* entries = reinterpret_cast<formats::MapEntry*>(map + formats::kMapEntriesOffset);
  for (uint32_t b = 1; b <= 3; ++b) entries[b - 1] = {b, b == 3 ? 16384 : 32768, 0, 77, 16384 * (b + 1)};
  struct Step {
    uint32_t block;
    int32_t size;
    int32_t size_class;
    uint32_t links_to;
  };
  const Step steps[] = {{1, 32768, 1, 0}, {2, 32768, 1, 1}, {3, 16384, 0, 0}};
  for (const Step& s : steps) {
    BYTE_LAYOUT_STORE(map, FileMapBlock, Changed, uint8_t{0});
    BYTE_LAYOUT_STORE(file.header, CachedFileHeader, Changed, uint8_t{0});
    ASSERT_EQ(RecycleFileBlock(access, nullptr, s.block, s.size), kOk);
    int32_t head = 0;  // the heads sit at offset 122: not aligned for int32_t
    std::memcpy(&head, file.header + formats::kFreeChainHeadsOffset + 4 * s.size_class, sizeof head);
    EXPECT_EQ(head, static_cast<int32_t>(s.block)) << s.block;
    EXPECT_EQ(entries[s.block - 1].NextBlockNumber, s.links_to) << s.block;
    EXPECT_EQ(entries[s.block - 1].OwnerTableId, 0u) << s.block;
    EXPECT_EQ(entries[s.block - 1].FilePosition, 16384 * (s.block + 1)) << "the entry keeps its place";
    EXPECT_EQ(BYTE_LAYOUT_LOAD(map, FileMapBlock, Changed), 1);
    EXPECT_EQ(BYTE_LAYOUT_LOAD(file.header, CachedFileHeader, Changed), 1);
  }
  struct Unlinks final : IObjectBlockUnlink {
    std::vector<uint32_t> blocks;
    void UnlinkBlock(uint32_t block) override { blocks.push_back(block); }
  } owner;
  // A block beyond every Map block changes no chain, but is unlinked first.
  EXPECT_NE(RecycleFileBlock(access, &owner, 681, 16384), kOk);
  EXPECT_EQ(owner.blocks, std::vector<uint32_t>{681});
}

}  // namespace
}  // namespace trelun::storage::testing
