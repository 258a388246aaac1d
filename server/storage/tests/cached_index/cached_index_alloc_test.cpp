#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_index_rig.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::storage::testing {
namespace {

using CachedIndexAlloc = CachedIndexFixture;

constexpr uint32_t kIndex = 21;

bool Logged(trelun::testing::TraceCapture& trace, int32_t code) {
  for (const auto& line : trace.Lines()) {
    if (line.code == code) return true;
  }
  return false;
}

TEST_F(CachedIndexAlloc, ANewBlockIsPinnedWithItsHeaderWrittenAndRegistered) {
  BuildAndOpen();
  IndexInfo* index = descriptors.Add(kIndex);
  const int64_t used = header->UsedEnd;
  CacheBlockGuard guard(cache.get());
  uint32_t block = 0;
  uint64_t block64 = 0;
  ASSERT_EQ(file->AllocBlock(Context(300), &guard, kIndex, &block, &block64, kIndexBlockSize, kAllocRootOrMeta), kOk);
  EXPECT_EQ(block, 1u);
  EXPECT_EQ(block64, 1u);
  ASSERT_TRUE(guard.holds());
  const auto* head = reinterpret_cast<const IndexBlockHead*>(file->GetBlockObject(1)->DataAddress());
  EXPECT_EQ(std::memcmp(+head->Tag, "QKDB", 4), 0);
  EXPECT_EQ(+head->BlockNumber, 1u);
  EXPECT_EQ(+head->NewestChange, 300);
  EXPECT_EQ(+head->FileNumber, kIndexFileNumber);
  EXPECT_EQ(+head->Dirty, 1);
  EXPECT_EQ(+head->DataStart, kIndexBlockHeaderSize);
  EXPECT_TRUE(modified.Contains(kIndexFileNumber, 1));
  const formats::MapEntry* entry = EntryOf(1);
  EXPECT_EQ(+entry->OwnerTableId, kIndex);
  EXPECT_EQ(+entry->FilePosition, used);
  EXPECT_EQ(+header->UsedEnd, used + kIndexBlockSize);
  EXPECT_EQ(+header->NextBlockNumber, 2);
  EXPECT_EQ(+header->NewestChange, 300);
  EXPECT_EQ(index->m_nBlockCount, 1);
  EXPECT_EQ(index->m_nBlockBytes, kIndexBlockSize);
  EXPECT_EQ(file->AllocBlock(Context(), &guard, kIndex, &block, &block64, 0, kAllocRootOrMeta), kBadArgument);
}

// A kill between the header's write and its Map block's leaves a header
// that counts blocks 1 and 2 over a Map block that never heard of them.
// The blocks made next must still be read by the next load of the file.
TEST_F(CachedIndexAlloc, BlocksMadeOverAMapBlockLeftBehindItsHeaderAreFoundByTheNextOpen) {
  Build();
  formats::FileMapBlock* map = MapAt(built.maps[0]);
  ASSERT_EQ(+map->UsedEntries, 0);
  header->NextBlockNumber = 3;
  header->BlockCount = 2;
  header->UsedEnd += 2 * kIndexBlockSize;
  Open();
  EXPECT_EQ(file->GetBlockObject(1), nullptr);
  ASSERT_EQ(Alloc(kIndex), 3u);
  ASSERT_EQ(Alloc(kIndex), 4u);
  EXPECT_EQ(+map->UsedEntries, 4);
  CCacheIndexFile again(Services());
  ASSERT_EQ(again.Open(kIndexFileNumber), kOk);
  EXPECT_EQ(again.GetBlockObject(1), nullptr);
  for (const uint32_t block : {3u, 4u}) {
    EXPECT_NE(again.GetBlockObject(block), nullptr) << block;
    EXPECT_EQ(again.GetBlockOwner(block), kIndex) << block;
  }
}

TEST_F(CachedIndexAlloc, AFreeBlockOfTheWantedSizeIsTakenFromDeepInTheChain) {
  BuildAndOpen();
  for (uint32_t b = 1; b <= 4; ++b) ASSERT_EQ(Alloc(kIndex), b);
  for (uint32_t b = 1; b <= 4; ++b) ASSERT_EQ(file->FreeBlock(Context(), b, 0), kOk);
  // The chain is 4, 3, 2, 1; 4 and 3 are of another size.
  ASSERT_EQ(FreeHead(), 4u);
  EntryOf(4)->Size = 8192;
  EntryOf(3)->Size = 8192;
  EXPECT_EQ(Alloc(kIndex), 2u);
  EXPECT_EQ(FreeHead(), 4u);
  EXPECT_EQ(+EntryOf(4)->NextBlockNumber, 3u);
  EXPECT_EQ(+EntryOf(3)->NextBlockNumber, 1u);  // relinked past 2
  EXPECT_EQ(+EntryOf(2)->OwnerTableId, kIndex);
  EXPECT_EQ(+EntryOf(2)->NextBlockNumber, 0u);
}

TEST_F(CachedIndexAlloc, ALeafReusesAFreeBlockInsideTheReserveOnlyWithFourFreeBlocksBehindIt) {
  BuildAndOpen();
  for (uint32_t b = 1; b <= 5; ++b) ASSERT_EQ(Alloc(kIndex), b);
  header->FileSize = header->UsedEnd + 100000;  // less than 256 KiB of room
  space.result = kFailed;                        // and it cannot grow
  for (uint32_t b = 1; b <= 4; ++b) ASSERT_EQ(file->FreeBlock(Context(), b, 0), kOk);
  int32_t rc = kOk;
  // Block 4 heads the chain with three behind it.
  EXPECT_EQ(Alloc(kIndex, kAllocLeaf, &rc), 0u);
  EXPECT_EQ(rc, kBtreeFileFull);
  EXPECT_EQ(FreeHead(), 4u);
  // A block of another kind is not held to the reserve.
  EXPECT_EQ(Alloc(kIndex, kAllocRootOrMeta), 4u);
  ASSERT_EQ(file->FreeBlock(Context(), 4, 0), kOk);
  ASSERT_EQ(file->FreeBlock(Context(), 5, 0), kOk);
  // Now 5 heads it with four behind it.
  EXPECT_EQ(Alloc(kIndex, kAllocLeaf), 5u);
}

TEST_F(CachedIndexAlloc, AShortFileGrowsBy64MiBBeforeANewBlockAndAFailedGrowthIsLogged) {
  BuildAndOpen();
  const int64_t size = header->UsedEnd + kIndexGrowthThreshold;  // exactly 512 KiB of room
  header->FileSize = size;
  {
    trelun::testing::TraceCapture trace;
    EXPECT_EQ(Alloc(kIndex), 1u);
    ASSERT_EQ(space.asked.size(), 1u);
    EXPECT_EQ(space.asked[0], size + kIndexGrowthStep);
    EXPECT_EQ(+header->FileSize, size + kIndexGrowthStep);
    EXPECT_TRUE(Logged(trace, 120003001));
  }
  header->FileSize = header->UsedEnd + 2 * kIndexBlockSize;
  space.result = kFailed;
  {
    trelun::testing::TraceCapture trace;
    EXPECT_EQ(Alloc(kIndex), 2u);  // still fits
    EXPECT_TRUE(Logged(trace, 120003002));
  }
  // Busy: tried again after the pause; here another session's growth
  // shows at the second try.
  header->FileSize = header->UsedEnd + kIndexBlockSize;
  space.result = kFileTableBusy;
  space.on_pause = [this] { header->FileSize += kIndexGrowthStep; };
  EXPECT_EQ(Alloc(kIndex), 3u);
  EXPECT_EQ(space.pauses, 1);
}

TEST_F(CachedIndexAlloc, Block680FillsMapBlock1AndMakesMapBlock2BehindIt) {
  BuildAndOpen();
  for (uint32_t b = 1; b < 680; ++b) ASSERT_EQ(Alloc(kIndex), b);
  formats::FileMapBlock* first = MapAt(built.maps[0]);
  EXPECT_EQ(+first->NextCacheOffset, 0);
  ASSERT_EQ(Alloc(kIndex), 680u);
  EXPECT_EQ(+first->UsedEntries, 680);
  ASSERT_NE(+first->NextCacheOffset, 0);
  formats::FileMapBlock* second = MapAt(first->NextCacheOffset);
  EXPECT_EQ(std::memcmp(+second->Tag, "QKDM", 4), 0);
  EXPECT_EQ(+second->MapBlockNumber, 2);
  EXPECT_EQ(+second->UsedEntries, 0);
  EXPECT_EQ(+first->NextPosition, +EntryOf(680)->FilePosition + kIndexBlockSize);
  ASSERT_EQ(Alloc(kIndex), 681u);
  EXPECT_EQ(+second->UsedEntries, 1);
  const auto* entries = reinterpret_cast<const formats::MapEntry*>(reinterpret_cast<std::byte*>(second) +
                                                                  formats::kMapEntriesOffset);
  EXPECT_EQ(+entries[0].BlockNumber, 681u);
  EXPECT_EQ(+entries[0].FilePosition, +first->NextPosition + kIndexBlockSize);
  EXPECT_EQ(file->GetBlockOwner(681), kIndex);
}

TEST_F(CachedIndexAlloc, WithoutRoomForMapBlock2The680thIsMadeAndThe681stMakesItOrGives1000) {
  BuildAndOpen();
  for (uint32_t b = 1; b < 680; ++b) ASSERT_EQ(Alloc(kIndex), b);
  space.result = kFailed;  // the file cannot grow
  header->FileSize = header->UsedEnd + kIndexBlockSize;
  ASSERT_EQ(Alloc(kIndex), 680u);
  formats::FileMapBlock* first = MapAt(built.maps[0]);
  EXPECT_EQ(+first->NextCacheOffset, 0);
  // Room for the Map block alone: neither is made.
  header->FileSize = header->UsedEnd + kIndexBlockSize;
  int32_t rc = kOk;
  EXPECT_EQ(Alloc(kIndex, kAllocRootOrMeta, &rc), 0u);
  EXPECT_EQ(rc, kDataFileNoEmptyBlocks);
  EXPECT_EQ(+first->NextCacheOffset, 0);
  EXPECT_EQ(+header->NextBlockNumber, 681);
  // Room for both: the allocation of 681 makes Map block 2 first.
  header->FileSize = header->UsedEnd + 2 * kIndexBlockSize;
  ASSERT_EQ(Alloc(kIndex), 681u);
  ASSERT_NE(+first->NextCacheOffset, 0);
  EXPECT_EQ(+MapAt(first->NextCacheOffset)->MapBlockNumber, 2);
  EXPECT_EQ(+EntryOf(681)->FilePosition, +first->NextPosition + kIndexBlockSize);
  EXPECT_EQ(+header->UsedEnd, +header->FileSize);
}

TEST_F(CachedIndexAlloc, FreeingPutsTheBlockAtTheHeadAndFreeingBlock0OrAFreeBlockChangesNothing) {
  BuildAndOpen();
  IndexInfo* index = descriptors.Add(kIndex);
  ASSERT_EQ(Alloc(kIndex), 1u);
  ASSERT_EQ(Alloc(kIndex), 2u);
  ASSERT_EQ(file->FreeBlock(Context(400), 1, 0), kOk);
  EXPECT_EQ(FreeHead(), 1u);
  EXPECT_EQ(+EntryOf(1)->OwnerTableId, 0u);
  EXPECT_EQ(index->m_nBlockCount, 1);
  EXPECT_FALSE(modified.Contains(kIndexFileNumber, 1));
  EXPECT_TRUE(flush_queue.HasHeaderWork(kIndexFileNumber));
  EXPECT_EQ(file->GetBlockObject(1)->DataAddress(), nullptr);  // its cache copy is dropped
  std::vector<std::byte> before(built.header, built.header + formats::kCachedFileUnit);
  std::vector<std::byte> map_before(reinterpret_cast<std::byte*>(MapAt(built.maps[0])),
                                    reinterpret_cast<std::byte*>(MapAt(built.maps[0])) + formats::kCachedFileUnit);
  trelun::testing::TraceCapture trace;
  EXPECT_EQ(file->FreeBlock(Context(500), 0, 0), kOk);
  EXPECT_EQ(file->FreeBlock(Context(500), 1, 0), kOk);     // free already
  EXPECT_EQ(file->FreeBlock(Context(500), 9999, 0), kOk);  // unknown
  EXPECT_EQ(std::memcmp(before.data(), built.header, before.size()), 0);
  EXPECT_EQ(std::memcmp(map_before.data(), MapAt(built.maps[0]), map_before.size()), 0);
  EXPECT_EQ(index->m_nBlockCount, 1);
  EXPECT_TRUE(Logged(trace, 120003005));
}

TEST_F(CachedIndexAlloc, FileUsageCountsTheRoomAndTheFreeChain) {
  BuildAndOpen();
  for (int i = 0; i < 3; ++i) ASSERT_NE(Alloc(kIndex), 0u);
  FileUsage usage;
  ASSERT_EQ(file->GetFileUsage(StorageCallContext{}, &usage), kOk);
  EXPECT_EQ(usage.size, kIndexFileSize);
  EXPECT_EQ(usage.free, kIndexFileSize - +header->UsedEnd);
  ASSERT_EQ(file->FreeBlock(Context(), 2, 0), kOk);
  ASSERT_EQ(file->GetFileUsage(StorageCallContext{}, &usage), kOk);
  EXPECT_EQ(usage.free, kIndexFileSize - +header->UsedEnd + kIndexBlockSize);
  EXPECT_EQ(usage.used, usage.size - usage.free);
}

// The header and the Map blocks reach the disk apart. A kill after index A
// took block 5 from the head of the free chain, with the Map block saved
// and the header not, leaves a header whose chain starts at 5 while the
// Map gives 5 to A. Freeing 5 again (A's keys rebuilt after the kill) then
// linked it to itself, and the next two allocations both got it: two
// trees shared one block and every insert through the other one's node
// answered 37.
TEST_F(CachedIndexAlloc, AFreeChainThatNamesABlockAnIndexHoldsIsRebuiltFromTheMapAtOpen) {
  constexpr uint32_t kOther = 22;
  Build();
  // Blocks 1 to 5 as the disk held them: 4 free, every other one owned.
  const int64_t first = header->UsedEnd;
  for (uint32_t b = 1; b <= 5; ++b) {
    formats::MapEntry* entry = EntryOf(b);
    ASSERT_NE(entry, nullptr);
    entry->BlockNumber = b;
    entry->Size = kIndexBlockSize;
    entry->NextBlockNumber = 0;
    entry->OwnerTableId = b == 4 ? 0 : (b == 3 ? kOther : kIndex);
    entry->FilePosition = first + static_cast<int64_t>(b - 1) * kIndexBlockSize;
  }
  MapAt(built.maps[0])->UsedEntries = 5;
  header->NextBlockNumber = 6;
  header->BlockCount = 5;
  header->UsedEnd = first + 5 * kIndexBlockSize;
  const uint32_t stale_head = 5;
  std::memcpy(built.header + formats::kFreeChainHeadsOffset, &stale_head, sizeof stale_head);
  {
    trelun::testing::TraceCapture trace;
    Open();
    EXPECT_TRUE(Logged(trace, 120002020));
  }
  EXPECT_EQ(FreeHead(), 4u);
  EXPECT_EQ(+EntryOf(4)->NextBlockNumber, 0u);
  EXPECT_EQ(+EntryOf(5)->OwnerTableId, kIndex);
  // A's blocks go back (the rebuild of its keys), one comes back to it,
  // and the other index takes two: four different blocks.
  ASSERT_EQ(file->FreeBlock(Context(), 5, 0), kOk);
  const uint32_t for_index = Alloc(kIndex);
  const uint32_t for_other = Alloc(kOther);
  const uint32_t for_other_next = Alloc(kOther);
  EXPECT_EQ(for_index, 5u);
  EXPECT_EQ(for_other, 4u);
  EXPECT_EQ(for_other_next, 6u);
  EXPECT_EQ(+EntryOf(5)->OwnerTableId, kIndex);
  EXPECT_EQ(+EntryOf(4)->OwnerTableId, kOther);
  // A chain that agrees with the Map is left as it is; one that comes
  // back to a block it passed is rebuilt too.
  const auto opened_with_repair = [this] {
    CCacheIndexFile again(Services());
    trelun::testing::TraceCapture trace;
    EXPECT_EQ(again.Open(kIndexFileNumber), kOk);
    return Logged(trace, 120002020);
  };
  ASSERT_EQ(file->FreeBlock(Context(), 1, 0), kOk);
  ASSERT_EQ(file->FreeBlock(Context(), 2, 0), kOk);
  EXPECT_FALSE(opened_with_repair());
  EXPECT_EQ(FreeHead(), 2u);
  EXPECT_EQ(+EntryOf(2)->NextBlockNumber, 1u);
  EntryOf(1)->NextBlockNumber = 2;
  EXPECT_TRUE(opened_with_repair());
  EXPECT_EQ(FreeHead(), 1u);
  EXPECT_EQ(+EntryOf(1)->NextBlockNumber, 2u);
  EXPECT_EQ(+EntryOf(2)->NextBlockNumber, 0u);
}

// While the file is open: a chain whose link reaches a block an index
// holds ends there; the allocation makes a new block instead.
TEST_F(CachedIndexAlloc, AnAllocationNeverHandsOutABlockTheMapGivesAnIndex) {
  constexpr uint32_t kOther = 22;
  BuildAndOpen();
  for (uint32_t b = 1; b <= 4; ++b) ASSERT_EQ(Alloc(kIndex), b);
  ASSERT_EQ(file->FreeBlock(Context(), 2, 0), kOk);
  ASSERT_EQ(file->FreeBlock(Context(), 3, 0), kOk);
  // The chain is 3, 2; block 2 is the index's again without leaving it.
  EntryOf(2)->OwnerTableId = kIndex;
  EXPECT_EQ(Alloc(kOther), 3u);
  trelun::testing::TraceCapture trace;
  EXPECT_EQ(Alloc(kOther), 5u);
  EXPECT_TRUE(Logged(trace, 120003006));
  EXPECT_EQ(+EntryOf(2)->OwnerTableId, kIndex);
  EXPECT_EQ(FreeHead(), 0u);
}

}  // namespace
}  // namespace trelun::storage::testing
