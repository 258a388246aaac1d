// Block allocation of a cached table file: size classes, the growth rule,
// free chains, appends and Map blocks, and claims.
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/cached_file_growth.h"
#include "server/storage/tests/support/cached_table_fixture.h"

namespace trelun::storage::testing {
namespace {

using formats::CachedFileHeader;

TEST(CachedFileGrowth, SizeClassesAndGrowthSteps) {
  struct Case {
    int64_t n;
    int32_t size_class;
  };
  for (const Case& c : {Case{1, 0}, Case{16384, 0}, Case{16385, 1}, Case{32768, 1}, Case{4194304, 8},
                        Case{4194305, 9}, Case{8388608, 9}, Case{20971520, 9}}) {
    EXPECT_EQ(SizeClass(c.n), c.size_class) << c.n;
  }
  EXPECT_EQ(ExtensionBytes(16384), 67108864);
  EXPECT_EQ(ExtensionBytes(16777216), 67108864);
  EXPECT_EQ(ExtensionBytes(20971520), 50331648);
  // Free room of exactly n + 262144 grows the file; one byte more does not.
  EXPECT_TRUE(NeedsExtension(1000 + 16384 + 262144, 1000, 16384));
  EXPECT_FALSE(NeedsExtension(1000 + 16384 + 262145, 1000, 16384));
}

class CachedTableAlloc : public CachedTableFixture {
 protected:
  // Allocates one 16 KiB block for the table; the result code.
  int32_t Alloc(Txn& txn, CTableManage* manager, uint32_t* number) {
    BlockContext context = ContextFor(txn, manager);
    CacheBlockGuard guard(cache_.get());
    return file_->AllocFileBlock(context, guard, *manager, kBlock, number);
  }
  int64_t UsedEnd() { return BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, UsedEnd); }
  void SetFileSize(int64_t size) { BYTE_LAYOUT_STORE(Header(), CachedFileHeader, FileSize, size); }
};

TEST_F(CachedTableAlloc, TheFileGrowsOnlyWhenTheRoomBeyondItsEndIsShort) {
  MakeFile();
  ASSERT_EQ(Open(), kOk);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  ASSERT_NE(manager, nullptr);

  SetFileSize(UsedEnd() + kBlock + 262144);
  uint32_t number = 0;
  const int64_t before = BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, FileSize);
  ASSERT_EQ(Alloc(txn, manager, &number), kOk);
  ASSERT_EQ(space_.resizes.size(), 1u);
  EXPECT_EQ(space_.resizes[0], before + 67108864);
  EXPECT_EQ(number, 1u);

  SetFileSize(UsedEnd() + kBlock + 262145);
  ASSERT_EQ(Alloc(txn, manager, &number), kOk);
  EXPECT_EQ(space_.resizes.size(), 1u);
  EXPECT_EQ(number, 2u);

  // A refused growth is only logged; the append fails when nothing fits.
  space_.answer = 5;
  SetFileSize(UsedEnd() + kBlock - 1);
  EXPECT_EQ(Alloc(txn, manager, &number), kDataFileNoEmptyBlocks);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, NextBlockNumber), 3);
}

TEST_F(CachedTableAlloc, ANewBlockIsMappedListedClaimedAndInTheCache) {
  MakeFile();
  ASSERT_EQ(Open(), kOk);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  const int64_t used = UsedEnd();
  uint32_t number = 0;
  ASSERT_EQ(Alloc(txn, manager, &number), kOk);
  const formats::MapEntry entry = MapEntryBytes(number);
  EXPECT_EQ(entry.OwnerTableId, trelun::testing::kRowObjectId);
  EXPECT_EQ(entry.FilePosition, used);
  EXPECT_EQ(entry.Size, kBlock);
  EXPECT_EQ(UsedEnd(), used + kBlock);
  EXPECT_TRUE(manager->HasBlock(number, kOnFreeSpaceChain));
  CTableBlock* block = file_->FindTableBlock(number);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->state().claim.load(), kBlockClaimed);
  ASSERT_NE(block->DataAddress(), nullptr);
  EXPECT_EQ(BLOCK_LOAD(block->DataAddress(), BlockHeader, BlockNumber), number);
  EXPECT_TRUE(txn.info->current_modified->Contains(kTableFileNumber, number));
}

// A block joins its table's chains only once its image is made: a scan or
// an insert search that met it earlier would have loaded it from file
// bytes never written (or seen a dropped table's old rows). Making the
// image here evicts a copy from the full cache, and the eviction looks at
// the table in the middle of the allocation.
class CachedTableNewBlock : public CachedTableAlloc, public ::testing::WithParamInterface<bool> {};

TEST_P(CachedTableNewBlock, JoinsItsTableOnlyOnceItsImageIsMade) {
  const bool recycled = GetParam();
  MakeFile();
  if (recycled) {
    PutMapEntry(1, 0, 0);
    BYTE_LAYOUT_STORE(Header(), CachedFileHeader, UsedEnd, int64_t{8} * kBlock);
  }
  ASSERT_EQ(Open(), kOk);
  if (recycled) StoreUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset, 1);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  ASSERT_NE(manager, nullptr);
  const int32_t copies = cache_->cold_count();
  for (int32_t i = 1; i <= copies; ++i) {
    CacheBlockGuard scratch(cache_.get());
    ASSERT_EQ(scratch.HoldBlockByNumber(nullptr, kTableFileNumber + 1, static_cast<uint32_t>(i), kBlock), kOk);
  }
  int32_t looks = 0;
  int32_t listed_without_image = 0;
  callbacks_.on_foreign_release = [&] {
    ++looks;
    manager->VisitBlocks([&](const TableBlockNode& node) {
      if (node.block->DataAddress() == nullptr) ++listed_without_image;
    });
  };
  uint32_t number = 0;
  ASSERT_EQ(Alloc(txn, manager, &number), kOk);
  callbacks_.on_foreign_release = nullptr;
  EXPECT_EQ(number, 1u);
  EXPECT_GT(looks, 0);
  EXPECT_EQ(listed_without_image, 0);
  EXPECT_TRUE(manager->HasBlock(number, kOnFreeSpaceChain));
  EXPECT_EQ(MapEntryBytes(number).OwnerTableId, trelun::testing::kRowObjectId);
}

INSTANTIATE_TEST_SUITE_P(AppendedOrRecycled, CachedTableNewBlock, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Recycled" : "Appended";
                         });

TEST_F(CachedTableAlloc, ARecycleChainWhoseHeadHasAnOwnerIsCutToEmpty) {
  MakeFile();
  PutMapEntry(1, 55, 0);  // owned by another table, yet at the head of class 0
  ASSERT_EQ(Open(), kOk);
  StoreUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset, 1);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  uint32_t number = 0;
  ASSERT_EQ(Alloc(txn, manager, &number), kOk);
  EXPECT_EQ(number, 2u);  // appended
  EXPECT_EQ(LoadUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset), 0u);
  EXPECT_EQ(MapEntryBytes(1).OwnerTableId, 55u);
}

TEST_F(CachedTableAlloc, AFreedBlockOfTheRightClassIsTakenBeforeAppending) {
  MakeFile();
  PutMapEntry(1, 0, 0);
  PutMapEntry(2, 0, 1);
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, UsedEnd, int64_t{8} * kBlock);
  ASSERT_EQ(Open(), kOk);
  StoreUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset, 2);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  uint32_t number = 0;
  ASSERT_EQ(Alloc(txn, manager, &number), kOk);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(LoadUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset), 1u);
  ASSERT_EQ(Alloc(txn, manager, &number), kOk);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(UsedEnd(), int64_t{8} * kBlock);
  EXPECT_EQ(manager->GetBlockCount(), 2);
}

// A freed large block serves a smaller request only when the cache can
// hold it. A block of almost 4 MB, given back by a statement that failed
// because the 6 MiB large-block area can never carve a piece above half of
// it, once made every later request for 2 MB take it and fail the same
// way, for good. Parameter: the freed block's size (the request's size
// class, at least the request).
class CachedTableLargeRecycle : public CachedTableAlloc, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CachedTableLargeRecycle, AFreedBlockTheCacheCannotHoldIsLeftAndTheRequestAppends) {
  constexpr int32_t kRequest = 2162688;
  const int32_t freed_size = GetParam();
  const bool taken = freed_size <= 3000000;
  MakeFile(1, 64 * 1048576);
  PutMapEntry(1, 0, 0, freed_size);
  const int64_t used_end = int64_t{5} * kBlock + freed_size;
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, UsedEnd, used_end);
  ASSERT_EQ(Open(), kOk);
  const int32_t size_class = SizeClass(freed_size);
  ASSERT_EQ(size_class, SizeClass(kRequest));
  const int32_t head = formats::kFreeChainHeadsOffset + 4 * size_class;
  StoreUnaligned<uint32_t>(formats::LayoutBytes(Header()), head, 1);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  BlockContext context = ContextFor(txn, manager);
  uint32_t number = 0;
  {
    CacheBlockGuard guard(cache_.get());
    ASSERT_EQ(file_->AllocFileBlock(context, guard, *manager, kRequest, &number), kOk);
  }
  EXPECT_EQ(number, taken ? 1u : 2u);
  EXPECT_EQ(LoadUnaligned<uint32_t>(formats::LayoutBytes(Header()), head), taken ? 0u : 1u);
  EXPECT_EQ(UsedEnd(), taken ? used_end : used_end + kRequest);
}

INSTANTIATE_TEST_SUITE_P(FreedSizes, CachedTableLargeRecycle, ::testing::Values(4014080, 2621440, 2162688));

TEST_F(CachedTableAlloc, TheLastEntryOfAMapBlockBringsTheNextMapBlock) {
  MakeFile();
  ASSERT_EQ(Open(), kOk);
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, NextBlockNumber, 680);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  uint32_t number = 0;
  ASSERT_EQ(Alloc(txn, manager, &number), kOk);
  EXPECT_EQ(number, 680u);
  ASSERT_NE(file_->map_blocks().Find(2), nullptr);
  std::byte* second = static_cast<std::byte*>(file_->map_blocks().Find(2));
  EXPECT_TRUE(formats::BlockHasTag(second, formats::kMapBlockTag));
  EXPECT_EQ(BYTE_LAYOUT_LOAD(MapBlock(1), formats::FileMapBlock, NextCacheOffset),
            second - region_.view().base());
  ASSERT_EQ(Alloc(txn, manager, &number), kOk);
  EXPECT_EQ(number, 681u);
}

TEST_F(CachedTableAlloc, WithoutRoomForTheNextMapBlockTheAppendIsTakenBack) {
  MakeFile();
  ASSERT_EQ(Open(), kOk);
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, NextBlockNumber, 680);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  space_.answer = 5;
  SetFileSize(UsedEnd() + kBlock + 100);  // the block fits, the Map block after it does not
  const int64_t used = UsedEnd();
  uint32_t number = 0;
  EXPECT_EQ(Alloc(txn, manager, &number), kDataFileNoEmptyBlocks);
  EXPECT_EQ(UsedEnd(), used);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, NextBlockNumber), 680);
  EXPECT_EQ(file_->FindTableBlock(680), nullptr);
  EXPECT_EQ(manager->GetBlockCount(), 0);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Entry(0), formats::TableObjectEntry, FreeSpaceChainHead), 0);
}

TEST_F(CachedTableAlloc, AClaimedBlockIsNeverFilledByASecondTransaction) {
  MakeFile();
  ASSERT_EQ(Open(), kOk);
  Txn& first = Writer();
  Txn& second = Writer();
  CTableManage* manager = AddTable(first);
  uint32_t number = 0;
  ASSERT_EQ(Alloc(first, manager, &number), kOk);
  CTableBlock* block = file_->FindTableBlock(number);
  EXPECT_FALSE(file_->ClaimBlock(*block, second.context.stamp, 0));
  EXPECT_TRUE(file_->ClaimBlock(*block, first.context.stamp, 0));

  // While the first holds its claim, the second's row goes to a new block.
  BlockContext context = ContextFor(second, manager);
  const std::string row(100, 'r');
  DataID id = 0;
  ASSERT_EQ(file_->InsertRecord(context, reinterpret_cast<const uint8_t*>(row.data()), 100, &id), kOk);
  EXPECT_NE(DataIDBlock(id), static_cast<int64_t>(number));

  file_->Unclaim(*block);
  EXPECT_TRUE(file_->ClaimBlock(*block, second.context.stamp, 0));
  file_->Unclaim(*block);
}

TEST_F(CachedTableAlloc, ARowLargerThanACacheBlockLivesInAFifoPiece) {
  MakeFile();
  ASSERT_EQ(Open(), kOk);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  BlockContext context = ContextFor(txn, manager);
  EXPECT_EQ(RowRoomNeeded(16000), 16064);
  EXPECT_EQ(NewRowBlockSize(RowRoomNeeded(16000)), 16384);
  EXPECT_EQ(NewRowBlockSize(RowRoomNeeded(16200)), 32768);
  const std::string row(16200, 'x');
  DataID id = 0;
  ASSERT_EQ(file_->InsertRecord(context, reinterpret_cast<const uint8_t*>(row.data()), 16200, &id), kOk);
  EXPECT_EQ(manager->GetBlockCount(), 1);
  EXPECT_EQ(ReadRowOf(txn, manager, id), row);
  CTableBlock* block = file_->FindTableBlock(static_cast<uint32_t>(DataIDBlock(id)));
  ASSERT_NE(block, nullptr);
  void* holder = nullptr;
  uint8_t hold = 0;
  block->GetHolder(&holder, &hold);
  EXPECT_EQ(hold, kHoldFifoPiece);
  EXPECT_EQ(block->GetBlockSize(), 32768);
}

}  // namespace
}  // namespace trelun::storage::testing
