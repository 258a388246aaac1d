#include <gtest/gtest.h>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/tests/support/memory_table_fixture.h"

namespace trelun::testing {
namespace {

constexpr int32_t kTable = 41;
constexpr int64_t kFirstBlock = 786432;  // after the directory and map page 1

class MemoryTableBlocks : public MemoryTableFixture {
 protected:
  void SetUp() override {
    MemoryTableFixture::SetUp();
    OpenFile(size_t{8} << 20);
    ASSERT_EQ(AddTable(kTable), kOk);
  }
  // A block of `size` bytes for table 99 (a scratch table), then given up.
  uint32_t RecycledBlock(int32_t size, int64_t changed) {
    BlockAllocation request;
    EXPECT_EQ(file_->AllocBlockOfSize(StorageCallContext{kBaseStamp, nullptr, nullptr}, size, &request), kOk);
    Recycle(request.block_number, changed);
    return request.block_number;
  }
};

// Where a block for the table comes from, by what the recycle chain holds
// and the horizon of the allocating transaction.
TEST_F(MemoryTableBlocks, ABlockComesFromTheRecycleChainWithinTheHorizonElseFromFreeSpace) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int64_t>> recycled;  // size, ChangeStamp; first is the head
    int32_t size;
    int64_t horizon;
    int32_t expected_index;  // index into `recycled`, -1 for a new block
    int32_t expected_size;
  };
  const Case cases[] = {
      {"exact size", {{262144, 10}}, 262144, 100, 0, 262144},
      {"only a larger block: pass 2 keeps its size", {{524288, 10}}, 262144, 100, 0, 524288},
      {"the smallest larger size", {{524288, 10}, {327680, 10}}, 262144, 100, 1, 327680},
      {"exact size beats an earlier larger one", {{524288, 10}, {262144, 10}}, 262144, 100, 1, 262144},
      {"changed at the horizon: not yet", {{262144, 100}}, 262144, 100, -1, 262144},
      {"a pinned head blocks those behind it", {{262144, 500}, {262144, 10}}, 262144, 100, -1, 262144},
      {"a smaller block is never taken", {{131072, 10}}, 262144, 100, -1, 262144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile(size_t{8} << 20);
    ASSERT_EQ(AddTable(kTable), kOk);
    std::vector<uint32_t> numbers;
    for (auto it = c.recycled.rbegin(); it != c.recycled.rend(); ++it) {
      numbers.insert(numbers.begin(), RecycledBlock(it->first, it->second));
    }
    TableWriter& writer = Writer(kTable, 0, c.horizon);
    BlockContext context = For(writer);
    uint32_t number = 0;
    ASSERT_EQ(file_->AllocObjectBlock2(context, c.size, &number), kOk);
    if (c.expected_index >= 0) {
      EXPECT_EQ(number, numbers[static_cast<size_t>(c.expected_index)]);
    } else {
      EXPECT_EQ(number, numbers.size() + 1);  // a new number
    }
    EXPECT_EQ(file_->GetBlock(number)->GetBlockSize(), c.expected_size);
    EXPECT_EQ(file_->GetBlock(number)->GetObjectId(), static_cast<uint32_t>(kTable));
    // The block is on the table's empty-block chain, at its head, and on
    // no other chain; it is the transaction's insert block.
    EXPECT_EQ(TableChain(kTable, true).front(), number);
    for (uint32_t recycled : RecycleChain()) EXPECT_NE(recycled, number);
    EXPECT_EQ(Table(kTable).slots[0].m_nFillBlock, number);
    End(writer);
  }
}

TEST_F(MemoryTableBlocks, AStatementsBlockIsLockedAndItsCellSaysHowItWasTaken) {
  const uint32_t recycled = RecycledBlock(262144, 10);
  TableWriter& writer = Writer(kTable, 3, 100);
  BlockContext context = For(writer);
  uint32_t first = 0;
  uint32_t second = 0;
  ASSERT_EQ(file_->AllocObjectBlock(context, &writer.cells.list, 262144, &first), kOk);
  ASSERT_EQ(file_->AllocObjectBlock(context, &writer.cells.list, 262144, &second), kOk);
  EXPECT_EQ(first, recycled);
  EXPECT_EQ(second, recycled + 1);
  struct Expect {
    uint32_t number;
    BlockLockCellState state;
  };
  for (const Expect& e : {Expect{first, BlockLockCellState::kFromRecycleChain},
                          Expect{second, BlockLockCellState::kFromFreeSpace}}) {
    uint8_t* cell = nullptr;
    ASSERT_EQ(writer.cells.list.FindKey(e.number, &cell), kOk);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, state), static_cast<uint8_t>(e.state));
    EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, size), 262144);
    const uint8_t* image = file_->GetBlock(e.number)->GetImage();
    EXPECT_EQ(LAYOUT_LOAD(image, BlockHeader, BlockLockMode), kBlockLockMutex);
    EXPECT_EQ(LAYOUT_LOAD(image, BlockHeader, BlockLockOwner), writer.txn.context.stamp);
  }
  EXPECT_EQ(TableChain(kTable, true), (std::vector<uint32_t>{second, first}));
  EXPECT_EQ(Table(kTable).slots[3].m_nFillBlock, second);
}

TEST_F(MemoryTableBlocks, AHolderEntryOfAnotherTransactionIsRefused) {
  TableWriter& writer = Writer(kTable, 2);
  Table(kTable).slots[2].m_nTransactionId = writer.txn.context.stamp + 1;
  BlockContext context = For(writer);
  uint32_t number = 0;
  EXPECT_EQ(file_->AllocObjectBlock2(context, 262144, &number), kEntryDoesNotBelongTransaction);
  EXPECT_EQ(file_->AllocObjectBlock(context, &writer.cells.list, 262144, &number), kEntryDoesNotBelongTransaction);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, allocation_mark), kFirstBlock);
}

// A full file whose only recycled blocks are still pinned gives 1000 once
// the session's wait has passed (the list form), at once without a list;
// a file with nothing recycled gives 1000 at once.
TEST_F(MemoryTableBlocks, AFullFileGivesNoRoomWithinTheWaitBound) {
  OpenFile(size_t{8} << 20, kFirstBlock + 262144);
  ASSERT_EQ(AddTable(kTable), kOk);
  TableWriter& writer = Writer(kTable, 0, 100);
  uint32_t number = 0;
  BlockContext context = For(writer, 60000);
  ASSERT_EQ(file_->AllocObjectBlock2(context, 262144, &number), kOk);
  EXPECT_EQ(file_->AllocObjectBlock(context, &writer.cells.list, 262144, &number), kNoRoomInMemoryFile);
  // Block 1 given up by the table, changed after the horizon.
  ASSERT_EQ(file_->TruncateObject(StorageCallContext{kBaseStamp, nullptr, nullptr}, kTable), kOk);
  LAYOUT_STORE(file_->GetBlock(1)->GetImage(), BlockHeader, ChangeStamp, int64_t{500});
  BlockContext bounded = For(writer, 5);
  EXPECT_EQ(file_->AllocObjectBlock(bounded, &writer.cells.list, 262144, &number), kNoRoomInMemoryFile);
  EXPECT_EQ(file_->AllocObjectBlock2(bounded, 262144, &number), kNoRoomInMemoryFile);
  // A killed session ends the wait with its state.
  hooks_.SetState(&writer.txn.info->transaction, 39);
  BlockContext killed = For(writer, 60000);
  EXPECT_EQ(file_->AllocObjectBlock(killed, &writer.cells.list, 262144, &number), 39);
  hooks_.SetState(&writer.txn.info->transaction, 0);
  // Past the horizon it is reused.
  writer.txn.info->transaction.snapshot.horizon = 501;
  ASSERT_EQ(file_->AllocObjectBlock(bounded, &writer.cells.list, 262144, &number), kOk);
  EXPECT_EQ(number, 1u);
}

// Blocks a TRUNCATE gives up join the recycle chain behind those recycled
// before. In front of them, the freshly released blocks (which readers may
// still see) stopped every scan for a reusable block, so a table that
// TRUNCATE emptied took its next block from free space, again and again,
// until the full file answered 1000 while every block was recycled.
TEST_F(MemoryTableBlocks, ABlockATruncateReleasedLongAgoIsReusedWhileAFresherOneIsStillSeen) {
  constexpr int32_t kOther = 43;
  // Room for two blocks only.
  OpenFile(size_t{8} << 20, kFirstBlock + 2 * 262144);
  ASSERT_EQ(AddTable(kTable), kOk);
  ASSERT_EQ(AddTable(kOther), kOk);
  const StorageCallContext truncating{kBaseStamp, nullptr, nullptr};
  uint32_t old_block = 0;
  uint32_t fresh_block = 0;
  {
    TableWriter& writer = Writer(kTable, 0, 100);
    BlockContext context = For(writer);
    ASSERT_EQ(file_->AllocObjectBlock2(context, 262144, &old_block), kOk);
    End(writer);
  }
  LAYOUT_STORE(file_->GetBlock(old_block)->GetImage(), BlockHeader, ChangeStamp, int64_t{10});
  ASSERT_EQ(file_->TruncateObject(truncating, kTable), kOk);
  {
    // Its horizon is below the released block's stamp: a block of its own.
    TableWriter& writer = Writer(kOther, 0, 5);
    BlockContext context = For(writer);
    ASSERT_EQ(file_->AllocObjectBlock2(context, 262144, &fresh_block), kOk);
    End(writer);
  }
  ASSERT_NE(fresh_block, old_block);
  LAYOUT_STORE(file_->GetBlock(fresh_block)->GetImage(), BlockHeader, ChangeStamp, int64_t{1000});
  ASSERT_EQ(file_->TruncateObject(truncating, kOther), kOk);
  EXPECT_EQ(RecycleChain(), (std::vector<uint32_t>{old_block, fresh_block}));
  // A reader may still see the fresher block, none the older one.
  TableWriter& writer = Writer(kTable, 1, 500);
  BlockContext context = For(writer, 5);
  uint32_t number = 0;
  ASSERT_EQ(file_->AllocObjectBlock2(context, 262144, &number), kOk);
  EXPECT_EQ(number, old_block);
  EXPECT_EQ(RecycleChain(), (std::vector<uint32_t>{fresh_block}));
  End(writer);
}

TEST_F(MemoryTableBlocks, DroppingAnObjectWithACompanionFreesBothEntries) {
  constexpr int32_t kGraph = 52;
  ASSERT_EQ(AddTable(kGraph, kObjectWithCompanion), kOk);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, object_count), 3);
  ASSERT_NE(Manager(kGraph, kObjectWithCompanion), nullptr);
  ASSERT_NE(Manager(kGraph, kCompanionObject), nullptr);
  ASSERT_EQ(file_->DropObject(StorageCallContext{kBaseStamp, nullptr, nullptr}, kGraph), kOk);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, object_count), 1);
  EXPECT_NE(file_->HasObject(kGraph), kOk);
  // The freed pair is taken again by the next object with a companion.
  ASSERT_EQ(AddTable(kGraph + 1, kObjectWithCompanion), kOk);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, object_count), 3);
}

TEST_F(MemoryTableBlocks, TruncatingClearsBothChainsAndEveryHoldersInsertBlock) {
  TableWriter& writer = Writer(kTable, 0, 100);
  BlockContext context = For(writer);
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 3; ++i) {
    uint32_t number = 0;
    ASSERT_EQ(file_->AllocObjectBlock2(context, 262144, &number), kOk);
    blocks.push_back(number);
  }
  ASSERT_EQ(Manager(kTable)->MoveBlock(&writer.txn.context, blocks[0], true, true), kOk);
  for (int i = 0; i < kTableTransSlotCount; ++i) Table(kTable).slots[i].m_nFillBlock = 7;
  ASSERT_EQ(file_->TruncateObject(StorageCallContext{kBaseStamp, nullptr, nullptr}, kTable), kOk);
  EXPECT_TRUE(TableChain(kTable, true).empty());
  EXPECT_TRUE(TableChain(kTable, false).empty());
  for (int i = 0; i < kTableTransSlotCount; ++i) EXPECT_EQ(Table(kTable).slots[i].m_nFillBlock, 0) << i;
  EXPECT_EQ(RecycleChain().size(), 3u);
  EXPECT_EQ(Manager(kTable)->GetBlockCount(), 0);
}

}  // namespace
}  // namespace trelun::testing
