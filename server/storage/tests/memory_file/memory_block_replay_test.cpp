#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/tests/support/memory_table_fixture.h"

namespace trelun::testing {
namespace {

constexpr int32_t kTable = 41;
constexpr int32_t kNeighbour = 42;

class MemoryBlockReplay : public MemoryTableFixture {
 protected:
  void SetUp() override {
    MemoryTableFixture::SetUp();
    OpenFile(size_t{16} << 20);
    ASSERT_EQ(AddTable(kTable), kOk);
    ASSERT_EQ(AddTable(kNeighbour), kOk);
    writer_ = &Writer(kTable, 0);
  }
  // A block of `size` bytes on the recycle chain.
  uint32_t Recycled(int32_t size) {
    BlockAllocation request;
    EXPECT_EQ(file_->AllocBlockOfSize(StorageCallContext{kBaseStamp, nullptr, nullptr}, size, &request), kOk);
    Recycle(request.block_number, 10);
    return request.block_number;
  }
  // A block of table `id`, from free space.
  uint32_t TableBlock(int32_t id, uint16_t holder) {
    TableWriter& writer = Writer(id, holder);
    BlockContext context = For(writer);
    uint32_t number = 0;
    EXPECT_EQ(file_->AllocObjectBlock2(context, 262144, &number), kOk);
    return number;
  }
  int32_t Replay(uint32_t number, int32_t size, uint8_t state, uint32_t new_block = 0, bool compact = false) {
    BlockLockCell cell{};
    cell.block_number = number;
    cell.size = size;
    cell.state = state;
    cell.free_or_new_block = static_cast<int32_t>(new_block);
    cell.object_kind = 1;
    BlockContext context = For(*writer_);
    return file_->AllocBlock(context, cell, compact);
  }
  TableWriter* writer_ = nullptr;
};

// Records the file refuses: nothing changes.
TEST_F(MemoryBlockReplay, RecordsThatDoNotFitTheFileAreRefusedAndChangeNothing) {
  const uint32_t recycled = Recycled(262144);
  const uint32_t neighbours = TableBlock(kNeighbour, 1);
  struct Case {
    const char* name;
    uint32_t number;
    int32_t size;
    uint8_t state;
    int32_t expected;
  };
  const Case cases[] = {
      {"an unknown state", recycled, 262144, 4, kDataBlockUsedByTransaction},
      {"a recycled block of another size", recycled, 524288, 2, kRecycledBlockSizeIncorrect},
      {"used as it was, but not the table's", neighbours, 262144, 1, kDataBlockOwnedElsewhere},
      {"block number 0", 0, 262144, 2, kBadArgument},
      {"a size below a block header", recycled, 16, 2, kBadArgument},
      {"a size beyond the file", recycled, 32 << 20, 3, kBadArgument},
      {"a new block far past the map pages", 40000, 262144, 3, kNullArgument},
  };
  const int64_t mark = LAYOUT_LOAD(Header(), MemoryFileHeader, allocation_mark);
  for (const Case& c : cases) {
    EXPECT_EQ(Replay(c.number, c.size, c.state), c.expected) << c.name;
    EXPECT_EQ(RecycleChain(), std::vector<uint32_t>{recycled}) << c.name;
    EXPECT_TRUE(TableChain(kTable, true).empty()) << c.name;
    EXPECT_EQ(TableChain(kNeighbour, true), std::vector<uint32_t>{neighbours}) << c.name;
    EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, allocation_mark), mark) << c.name;
  }
}

TEST_F(MemoryBlockReplay, RecordedChoicesAreRepeatedOnThisFile) {
  const uint32_t recycled = Recycled(262144);
  // From the recycle chain.
  ASSERT_EQ(Replay(recycled, 262144, 2), kOk);
  EXPECT_TRUE(RecycleChain().empty());
  EXPECT_EQ(TableChain(kTable, true), std::vector<uint32_t>{recycled});
  // Again: the table holds it already, its round is checked.
  EXPECT_EQ(Replay(recycled, 262144, 2), kOk);
  EXPECT_EQ(Replay(recycled, 262144, 1), kOk);
  EXPECT_EQ(TableChain(kTable, true), std::vector<uint32_t>{recycled});
  // From free space, at the recorded number past the next one.
  const int32_t next = LAYOUT_LOAD(Header(), MemoryFileHeader, next_block_number);
  const auto wanted = static_cast<uint32_t>(next + 2);
  ASSERT_EQ(Replay(wanted, 131072, 3), kOk);
  ASSERT_NE(file_->GetBlock(wanted), nullptr);
  EXPECT_EQ(file_->GetBlock(wanted)->GetBlockSize(), 131072);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, next_block_number), next + 3);
  EXPECT_EQ(TableChain(kTable, true), (std::vector<uint32_t>{wanted, recycled}));
  // A recycled record whose block is nowhere is taken from free space too.
  ASSERT_EQ(Replay(wanted + 1, 131072, 2), kOk);
  EXPECT_EQ(TableChain(kTable, true).front(), wanted + 1);
  // The image opens again with the same chains.
  const std::vector<uint32_t> chain = TableChain(kTable, true);
  Reopen();
  EXPECT_EQ(TableChain(kTable, true), chain);
}

TEST_F(MemoryBlockReplay, ABlockAnotherTableHoldsIsTakenOnlyWithoutLiveRows) {
  TableWriter& neighbour = Writer(kNeighbour, 1);
  BlockContext context = For(neighbour);
  const std::string row(100, 'n');
  DataID id = 0;
  ASSERT_EQ(file_->InsertRow(context, reinterpret_cast<const uint8_t*>(row.data()), 100, &id), kOk);
  End(neighbour);
  const auto number = static_cast<uint32_t>(DataIDBlock(id));
  EXPECT_EQ(Replay(number, 262144, 2), kDataBlockHoldsLiveRows);
  EXPECT_EQ(TableChain(kNeighbour, true), std::vector<uint32_t>{number});
  // Emptied of rows, it changes tables and lies on the new table's chain
  // only; its former table no longer lists it either (a later replay there
  // would take it as still its own, with the new table's rows in it).
  CMemoryBlock* block = file_->GetBlock(number);
  block->InitBlock(kNeighbour);
  ASSERT_EQ(Replay(number, 262144, 2), kOk);
  EXPECT_TRUE(TableChain(kNeighbour, true).empty());
  EXPECT_EQ(TableChain(kTable, true), std::vector<uint32_t>{number});
  EXPECT_EQ(block->GetObjectId(), static_cast<uint32_t>(kTable));
  EXPECT_FALSE(Manager(kNeighbour)->HasBlock(number, 0));
  EXPECT_EQ(Manager(kNeighbour)->GetFirstBlock(), nullptr);
  EXPECT_TRUE(Manager(kTable)->HasBlock(number, 0));
}

// A recovery does not apply rolled back work again: a block such work took
// stayed its table's, and the committed work after it recorded the block
// as one the table held. When a TRUNCATE applied again has recycled it,
// or the file never had it, the table takes it again; one on another
// table's chains stops the replay (the refusals above).
TEST_F(MemoryBlockReplay, ABlockTheTableHeldButLacksNowIsTakenAgainWhenFree) {
  const StorageCallContext truncating{kBaseStamp, nullptr, nullptr};
  struct Case {
    const char* name;
    uint8_t state;
    bool recycled;  // else past the allocation mark
  };
  const Case cases[] = {
      {"used as it was, recycled since", static_cast<uint8_t>(BlockLockCellState::kUsedAsItWas), true},
      {"locked, recycled since", 0, true},
      {"used as it was, past the mark", static_cast<uint8_t>(BlockLockCellState::kUsedAsItWas), false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(file_->TruncateObject(truncating, kTable), kOk) << c.name;
    uint32_t number = 0;
    if (c.recycled) {
      number = TableBlock(kTable, 1);
      ASSERT_EQ(file_->TruncateObject(truncating, kTable), kOk) << c.name;
      ASSERT_EQ(RecycleChain().back(), number) << c.name;  // behind those recycled before
    } else {
      number = static_cast<uint32_t>(LAYOUT_LOAD(Header(), MemoryFileHeader, next_block_number) + 1);
    }
    ASSERT_FALSE(Manager(kTable)->HasBlock(number, 0)) << c.name;
    EXPECT_EQ(Replay(number, 262144, c.state), kOk) << c.name;
    EXPECT_TRUE(Manager(kTable)->HasBlock(number, 0)) << c.name;
    EXPECT_EQ(TableChain(kTable, true), std::vector<uint32_t>{number}) << c.name;
    const std::vector<uint32_t> recycled = RecycleChain();
    EXPECT_EQ(std::count(recycled.begin(), recycled.end(), number), 0) << c.name;
    ASSERT_NE(file_->GetBlock(number), nullptr) << c.name;
    EXPECT_EQ(file_->GetBlock(number)->GetObjectId(), static_cast<uint32_t>(kTable)) << c.name;
    EXPECT_FALSE(file_->GetBlock(number)->HasLiveRows()) << c.name;
  }
  // A recorded compaction of such a block takes it again, then the spare.
  ASSERT_EQ(file_->TruncateObject(truncating, kTable), kOk);
  const uint32_t spare = Recycled(262144);
  const uint32_t compacted = TableBlock(kTable, 1);
  ASSERT_EQ(file_->TruncateObject(truncating, kTable), kOk);
  EXPECT_EQ(Replay(compacted, 262144, static_cast<uint8_t>(BlockLockCellState::kCompactedIntoRecycled), spare), kOk);
  EXPECT_EQ(TableChain(kTable, true), std::vector<uint32_t>{compacted});
  const std::vector<uint32_t> recycled = RecycleChain();
  EXPECT_EQ(std::count(recycled.begin(), recycled.end(), compacted), 0);
  EXPECT_EQ(std::count(recycled.begin(), recycled.end(), spare), 1);
  // The image opens again with the same chains.
  Reopen();
  EXPECT_EQ(TableChain(kTable, true), std::vector<uint32_t>{compacted});
}

TEST_F(MemoryBlockReplay, ARecordedCompactionIsRepeatedIntoTheRecordedSpare) {
  BlockContext context = For(*writer_);
  std::vector<DataID> ids;
  for (int i = 0; i < 20; ++i) {
    const std::string row = "row " + std::to_string(i);
    DataID id = 0;
    ASSERT_EQ(file_->InsertRow(context, reinterpret_cast<const uint8_t*>(row.data()),
                               static_cast<int32_t>(row.size()), &id),
              kOk);
    ids.push_back(id);
  }
  End(*writer_);
  const auto number = static_cast<uint32_t>(DataIDBlock(ids[0]));
  const uint32_t spare = Recycled(262144);
  uint8_t* before = file_->GetBlock(number)->GetImage();
  writer_ = &Writer(kTable, 2);
  ASSERT_EQ(Replay(number, 262144, static_cast<uint8_t>(BlockLockCellState::kCompactedIntoRecycled), spare), kOk);
  // The block answers from the spare's image; its old image is recycled.
  EXPECT_NE(file_->GetBlock(number)->GetImage(), before);
  EXPECT_EQ(file_->GetBlock(spare)->GetImage(), before);
  EXPECT_EQ(RecycleChain(), std::vector<uint32_t>{spare});
  TableWriter& reader = Writer(kTable, 3);
  BlockContext reading = For(reader);
  for (int i = 0; i < 20; ++i) {
    RowReadRequest request;
    request.data_id = ids[static_cast<size_t>(i)];
    ASSERT_EQ(file_->GetBlockByDataID(request.data_id)->GetRecordBuffer(reading, request), kOk);
    EXPECT_EQ(Text(request.data, request.length), "row " + std::to_string(i));
  }
  // A spare some table holds is refused.
  EXPECT_EQ(Replay(number, 262144, static_cast<uint8_t>(BlockLockCellState::kCompactedIntoRecycled), number),
            kDataBlockHoldsLiveRows);
}

}  // namespace
}  // namespace trelun::testing
