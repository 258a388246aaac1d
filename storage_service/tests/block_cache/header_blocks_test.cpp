/*
 * Checks how the cache hands out file header blocks from a shared free chain, reserves load slots
 * for a file, and fills a file's chain with the first blocks of a new file. A file must call
 * AllocFileHeaderBlock once for each block it needs before InstallNewFileHeader, which copies the
 * buffer in chain order and links the copies. Each test starts on a newly initialized cache, so
 * exact block numbers and offsets can be expected.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"
#include "storage_service/tests/support/cache_fixture.h"

namespace trelun::storage_service {
namespace {

using formats::kCacheBlockSize;

class HeaderBlocks : public testing::CacheFixture {
 protected:
  void SetUp() override { ASSERT_EQ(cache.Initialize(Settings(32)), kOk); }
  std::vector<uint32_t> ChainOf(uint8_t file) const {
    std::vector<uint32_t> chain;
    // Block number 0 ends a chain, so a file whose head is 0 gives an empty result; otherwise the
    // blocks come in link order, head first.
    for (uint32_t b = cache.header()->FileHeadBlock[file]; b != 0; b = *cache.region().NextBlockEntry(b)) {
      chain.push_back(b);
    }
    return chain;
  }
  HeldLockTable owner;
};

TEST_F(HeaderBlocks, AFileChainsItsBlocksAndGetsLoadSlotsOnce) {
  int64_t offset = 0;
  ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, 12, &offset), kOk);
  EXPECT_EQ(offset, 3 * kCacheBlockSize);
  ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, 30, &offset), kOk);
  ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, 12, &offset), kOk);
  ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, 12, &offset), kOk);
  // New blocks join at the tail: file 12 got 3, then 5 and 6 after file 30 had taken 4.
  EXPECT_EQ(ChainOf(12), (std::vector<uint32_t>{3, 5, 6}));
  EXPECT_EQ(ChainOf(30), (std::vector<uint32_t>{4}));
  EXPECT_EQ(cache.header()->FreeBlockHead, 7);
  EXPECT_EQ(cache.header()->LoadGroups[12].SlotArrayOffset, 17608);
  EXPECT_EQ(cache.header()->LoadGroups[30].SlotArrayOffset, 17608 + 64 * 32);
  // Two files at 64 slots each take 128; the second and third blocks of file 12 take none.
  EXPECT_EQ(cache.header()->LoadSlotsFree, 473 - 128);
}

TEST_F(HeaderBlocks, NoLoadSlotReachesPastTheHeaderBlocks) {
  int64_t offset = 0;
  // With at least 64 slots a file, 473 free slots last for seven files at most (7 * 64 = 448), so
  // later files need slots from elsewhere.
  for (int file = 1; file <= 40; ++file) {
    ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, static_cast<uint8_t>(file), &offset), kOk) << file;
    const formats::FileLoadRing& group = cache.header()->LoadGroups[file];
    ASSERT_GE(group.SlotCount, 64);
    const int64_t end = group.SlotArrayOffset + int64_t{group.SlotCount} * formats::kLoadSlotSize;
    if (group.SlotArrayOffset < formats::kCacheHeaderBlocksEnd) {
      EXPECT_LE(end, formats::kCacheHeaderBlocksEnd) << file;
    } else {
      // A load-slot block taken from the free chain.
      EXPECT_LE(end, (group.SlotArrayOffset / kCacheBlockSize + 1) * kCacheBlockSize) << file;
    }
  }
}

TEST_F(HeaderBlocks, AnEmptyFreeChainGives9500) {
  int64_t offset = 0;
  int taken = 0;
  int32_t rc = kOk;
  while ((rc = cache.AllocFileHeaderBlock(&owner, 3, &offset)) == kOk) ++taken;
  EXPECT_EQ(rc, kNoFreeCacheBlock);
  // Blocks 3 to 1639, both included, make 1637.
  EXPECT_EQ(taken, 1639 - 3 + 1);
  EXPECT_EQ(cache.AllocFileHeaderBlock(&owner, 4, &offset), kNoFreeCacheBlock);
}

// The buffer of a new file: header, n extension headers, Map block, each
// marked with its index so that the copies can be told apart.
std::vector<std::byte> FirstBlocks(int32_t n) {
  std::vector<std::byte> blocks(static_cast<size_t>((n + 2) * kCacheBlockSize));
  for (int32_t i = 0; i < n + 2; ++i) std::memset(blocks.data() + i * kCacheBlockSize + 200, 0x40 + i, 64);
  return blocks;
}

TEST_F(HeaderBlocks, ANewFileHeaderIsLinkedThroughItsChain) {
  for (int32_t n : {0, 2}) {
    const auto file = static_cast<uint8_t>(50 + n);
    for (int32_t i = 0; i < n + 2; ++i) {
      int64_t offset = 0;
      ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, file, &offset), kOk);
    }
    const std::vector<uint32_t> chain = ChainOf(file);
    const std::vector<std::byte> blocks = FirstBlocks(n);
    ASSERT_EQ(cache.InstallNewFileHeader(&owner, file, blocks.data(), n), kOk);
    for (int32_t i = 0; i < n + 2; ++i) {
      EXPECT_EQ(cache.region().BlockAt(chain[i])[200], std::byte(0x40 + i)) << n << " block " << i;
    }
    const std::byte* head = cache.region().BlockAt(chain[0]);
    EXPECT_EQ(BYTE_LAYOUT_LOAD(head, formats::CachedFileHeader, NextHeaderCacheOffset), chain[1] * kCacheBlockSize);
    // The pass with i = n checks that the last extension header links to the Map block at chain[n
    // + 1]. For n = 0 no pass runs, as the header itself links to the Map block.
    for (int32_t i = 1; i <= n; ++i) {
      EXPECT_EQ(BYTE_LAYOUT_LOAD(cache.region().BlockAt(chain[i]), formats::FileExtensionHeader, NextCacheOffset),
                chain[i + 1] * kCacheBlockSize);
    }
    EXPECT_EQ(seams.load_threads.back(), file);
  }
}

TEST_F(HeaderBlocks, ANewFileHeaderNeedsTheWholeChain) {
  const std::vector<std::byte> blocks = FirstBlocks(1);
  EXPECT_EQ(cache.InstallNewFileHeader(&owner, 60, blocks.data(), 1), kNoFreeCacheBlock);  // no header block
  int64_t offset = 0;
  // One extension header makes three blocks necessary, so two still fall short.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, 60, &offset), kOk);
  EXPECT_EQ(cache.InstallNewFileHeader(&owner, 60, blocks.data(), 1), kNoFreeCacheBlock);  // no Map block
  EXPECT_TRUE(seams.load_threads.empty());
  // With the third block present the install gets as far as the load thread, whose error comes
  // back unchanged.
  seams.load_thread_result = 23;
  ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, 60, &offset), kOk);
  EXPECT_EQ(cache.InstallNewFileHeader(&owner, 60, blocks.data(), 1), 23);
}

}  // namespace
}  // namespace trelun::storage_service
