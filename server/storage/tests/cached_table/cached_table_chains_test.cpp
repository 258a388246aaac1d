// A cached table's block chains as its manager binds them at open: the
// list and map it builds, chains cut at a bad link and the table's other
// blocks put back on the free-space chain, and the share-lock counter.
#include <set>

#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_table_fixture.h"

namespace trelun::storage::testing {
namespace {

using formats::TableObjectEntry;

constexpr uint32_t kTable = trelun::testing::kRowObjectId;

// Chain reads the links from the Map entries and the heads from the directory entry, while Manager
// gives the list built in memory. Comparing the two shows whether file and memory agree.
class CachedTableChains : public CachedTableFixture {
 protected:
  uint32_t NextOf(uint32_t n) {
    return MapEntryBytes(n).NextBlockNumber;
  }
  // Follows the free-space chain when true, the full chain when false, until a link of 0. The
  // limit of 100 turns a loop in the links into a failed comparison instead of an endless test. It
  // reads directory entry 0, so the table must be in that entry.
  std::vector<uint32_t> Chain(bool free_chain) {
    std::vector<uint32_t> chain;
    auto at = static_cast<uint32_t>(free_chain ? BYTE_LAYOUT_LOAD(Entry(0), TableObjectEntry, FreeSpaceChainHead)
                                               : BYTE_LAYOUT_LOAD(Entry(0), TableObjectEntry, FullChainHead));
    while (at != 0 && chain.size() < 100) {
      chain.push_back(at);
      at = NextOf(at);
    }
    return chain;
  }
  // Looks the manager up by the table's current kind, so a test that changes the kind must do so
  // before opening the file.
  CTableManage* Manager() { return file_->ManagerOf(static_cast<int32_t>(kTable), table_->m_nObjectType); }
};

// The bucket count does not simply rise with the block count: 4095 blocks give 8192 buckets, 5000
// give 4096 and 8192 give 12288.
TEST(TableBlockMap, BucketsFollowTheBlockCount) {
  EXPECT_EQ(TableBlockMapBuckets(0), 8192u);
  EXPECT_EQ(TableBlockMapBuckets(4095), 8192u);
  EXPECT_EQ(TableBlockMapBuckets(5000), 4096u);
  EXPECT_EQ(TableBlockMapBuckets(8192), 12288u);
  EXPECT_EQ(TableBlockMapBuckets(int64_t{1} << 26), 1u << 26);
}

TEST_F(CachedTableChains, AFullChainOfFiveThousandBlocksGetsFourThousandBuckets) {
  // At 680 entries per Map block, seven would end at block 4760; eight reach 5440 and so cover all
  // 5000.
  MakeFile(8);
  for (uint32_t n = 1; n <= 5000; ++n) PutMapEntry(n, kTable, n < 5000 ? n + 1 : 0);
  // The last two arguments are the heads of the full chain and the free-space chain; here the full
  // chain starts at block 1 and the other is empty.
  PutEntry(0, static_cast<int32_t>(kTable), 1, 1, 0);
  ASSERT_EQ(Open(), kOk);
  CTableManage* manager = Manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetBlockCount(), 5000);
  EXPECT_EQ(manager->BlockMapBuckets(), 4096u);
  EXPECT_EQ(manager->total_size(), int64_t{5000} * kBlock);
  // The list is in ascending block order.
  uint32_t previous = 0;
  int32_t count = 0;
  manager->VisitBlocks([&](TableBlockNode& node) {
    EXPECT_GT(node.block_number, previous);
    previous = node.block_number;
    ++count;
  });
  EXPECT_EQ(count, 5000);
}

// The full chain reads 1, 2, 3, but block 3 belongs to table 55, so it ends after 2. Block 4 was
// reachable through 3 alone, and 5 and 6 were on no chain; the Map names the table as their owner,
// so they go to the free-space chain.
TEST_F(CachedTableChains, AChainMeetingAForeignBlockIsCutAndTheRestRebuilt) {
  MakeFile();
  PutMapEntry(1, kTable, 2);
  PutMapEntry(2, kTable, 3);
  PutMapEntry(3, 55, 4);  // another table's
  PutMapEntry(4, kTable, 0);
  PutMapEntry(5, kTable, 0);
  PutMapEntry(6, kTable, 0);
  PutEntry(0, static_cast<int32_t>(kTable), 1, 1, 0);
  ASSERT_EQ(Open(), kOk);
  EXPECT_EQ(Chain(false), (std::vector<uint32_t>{1, 2}));
  const std::vector<uint32_t> free_chain = Chain(true);
  // Compared as sets, since the order of the rebuilt blocks is not part of what is tested here.
  EXPECT_EQ(std::set<uint32_t>(free_chain.begin(), free_chain.end()), (std::set<uint32_t>{4, 5, 6}));
  CTableManage* manager = Manager();
  EXPECT_EQ(manager->GetBlockCount(), 5);
  EXPECT_FALSE(manager->HasBlock(3, 0));
  for (uint32_t n : {4u, 5u, 6u}) EXPECT_TRUE(manager->HasBlock(n, kOnFreeSpaceChain)) << n;
  // The repair is in the cache, ready to be flushed.
  EXPECT_EQ(BYTE_LAYOUT_LOAD(MapBlock(1), formats::FileMapBlock, Changed), 1);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), formats::CachedFileHeader, Changed), 1);
}

TEST_F(CachedTableChains, AGraphNodeChainIsCutButNotRebuilt) {
  table_->m_nObjectType = kGraphNodeKind;
  MakeFile();
  PutMapEntry(1, kTable, 2);
  PutMapEntry(2, kTable, 3);
  PutMapEntry(3, 55, 0);
  // Block 4 is the table's by the Map but on no chain. A rebuild would have picked it up; for this
  // kind it stays out, and the count is 2.
  PutMapEntry(4, kTable, 0);
  PutEntry(0, static_cast<int32_t>(kTable), kGraphNodeKind, 1, 0);
  ASSERT_EQ(Open(), kOk);
  EXPECT_EQ(Chain(false), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(Chain(true).empty());
  EXPECT_EQ(Manager()->GetBlockCount(), 2);
}

TEST_F(CachedTableChains, ALoopingChainStopsAtTheRepeatAndIsRebuilt) {
  MakeFile();
  PutMapEntry(1, kTable, 2);
  PutMapEntry(2, kTable, 3);
  PutMapEntry(3, kTable, 1);
  PutMapEntry(4, kTable, 0);
  PutEntry(0, static_cast<int32_t>(kTable), 1, 0, 1);
  ASSERT_EQ(Open(), kOk);
  // The link from 3 back to 1 is cut, so the chain now ends at 3, and the unchained block 4 is put
  // in front.
  EXPECT_EQ(Chain(true), (std::vector<uint32_t>{4, 1, 2, 3}));
  EXPECT_EQ(Manager()->GetBlockCount(), 4);
  // The insert cursor stands on the last block of the free-space chain, here 3.
  EXPECT_EQ(Manager()->insert_cursor()->block_number, 3u);
}

TEST_F(CachedTableChains, ChainEditsKeepTheListAndTheMapEntriesInStep) {
  MakeFile();
  for (uint32_t n = 1; n <= 4; ++n) PutMapEntry(n, kTable, n < 4 ? n + 1 : 0);
  PutEntry(0, static_cast<int32_t>(kTable), 1, 0, 1);
  ASSERT_EQ(Open(), kOk);
  CTableManage* manager = Manager();
  CExecuteContext context;
  context.stamp = 5000;
  // The third argument chooses the target chain: true for full, false for free space. A block
  // moved to the full chain goes to its head, so moving 2 and then 4 gives 4, 2.
  ASSERT_EQ(manager->MoveBlock(&context, 2, true, false), kOk);
  ASSERT_EQ(manager->MoveBlock(&context, 4, true, false), kOk);
  EXPECT_EQ(Chain(false), (std::vector<uint32_t>{4, 2}));
  EXPECT_EQ(Chain(true), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(manager->insert_cursor()->block_number, 3u);
  // Going back, the block is added at the tail of the free-space chain, behind 3, and not at its
  // old place.
  ASSERT_EQ(manager->MoveBlock(&context, 4, false, false), kOk);
  EXPECT_EQ(Chain(true), (std::vector<uint32_t>{1, 3, 4}));
  ASSERT_EQ(manager->UnlinkBlock(&context, 3), kOk);
  EXPECT_EQ(Chain(true), (std::vector<uint32_t>{1, 4}));
  // Block 3 is still known after the unlink but is on no chain, whereas 99 is not a block of the
  // file; the two errors keep these cases apart.
  EXPECT_EQ(manager->UnlinkBlock(&context, 3), kDataBlockNotInChain);
  EXPECT_EQ(manager->UnlinkBlock(&context, 99), kDataBlockNumberNotFound);
  // Chain edits leave the context's stamp on the Map block whose entries they change.
  EXPECT_EQ(BYTE_LAYOUT_LOAD(MapBlock(1), formats::FileMapBlock, Stamp), 5000);
}

TEST_F(CachedTableChains, ShareLocksSaturateTheHeaderByteAt255) {
  MakeFile();
  ASSERT_EQ(Open(), kOk);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  BlockContext context = ContextFor(txn, manager);
  CacheBlockGuard guard(cache_.get());
  uint32_t number = 0;
  ASSERT_EQ(file_->AllocFileBlock(context, guard, *manager, kBlock, &number), kOk);
  CTableBlock& block = *file_->FindTableBlock(number);
  auto header_count = [&] { return BLOCK_LOAD(block.DataAddress(), BlockHeader, ShareLockCount); };
  // The block's own counter goes on to 300 while the header byte stops at 255 instead of wrapping
  // to 44.
  for (int i = 0; i < 300; ++i) CTableManage::GrantShareLock(block);
  EXPECT_EQ(block.GetShareLockCount(), 300);
  EXPECT_EQ(header_count(), 255);
  // Releasing 45 brings the counter to 255, so the byte has not moved yet; from the next release
  // on, the two fall together.
  for (int i = 0; i < 45; ++i) CTableManage::ReleaseShareLock(block);
  EXPECT_EQ(block.GetShareLockCount(), 255);
  EXPECT_EQ(header_count(), 255);
  CTableManage::ReleaseShareLock(block);
  EXPECT_EQ(header_count(), 254);
  // Of these 300 releases 254 find a lock to release; the other 46 must leave both counts at 0 and
  // not take them below it.
  for (int i = 0; i < 300; ++i) CTableManage::ReleaseShareLock(block);
  EXPECT_EQ(block.GetShareLockCount(), 0);
  EXPECT_EQ(header_count(), 0);
}

}  // namespace
}  // namespace trelun::storage::testing
