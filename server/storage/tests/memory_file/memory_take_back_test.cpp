#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/storage/tests/support/memory_table_fixture.h"
#include "server/system/execute_context.h"

namespace trelun::testing {
namespace {

constexpr int32_t kTable = 41;
constexpr int32_t kOther = 42;

// A replay's take-back starts from the saved image. A row its table's
// statement changed after that save may lie in a block the image gives to
// another table or to the recycle chain (recycled blocks are saved as they
// are, in the middle of their next owner's writes): the take-back finds
// nothing of the statement there and leaves the bytes alone.
class MemoryTakeBackOnReplay : public MemoryTableFixture {
 protected:
  void SetUp() override {
    MemoryTableFixture::SetUp();
    OpenFile(size_t{16} << 20);
    ASSERT_EQ(AddTable(kTable), kOk);
    ASSERT_EQ(AddTable(kOther), kOk);
  }
  DataID Insert(int32_t table, uint16_t holder, const std::string& text) {
    TableWriter& writer = Writer(table, holder);
    BlockContext context = For(writer);
    DataID id = 0;
    EXPECT_EQ(file_->InsertRow(context, reinterpret_cast<const uint8_t*>(text.data()),
                               static_cast<int32_t>(text.size()), &id),
              kOk);
    End(writer);
    Table(table).slots[holder] = TableTransSlot{};
    return id;
  }
  std::vector<uint8_t> BlockBytes(DataID id) const {
    const CMemoryBlock* block = file_->GetBlockByDataID(id);
    if (block == nullptr) return {};
    const uint8_t* image = block->GetImage();
    return std::vector<uint8_t>(image, image + block->GetBlockSize());
  }
  // The table's take-back writer: replaying a log, or reverting its own
  // statement.
  TableWriter& TakingBack(uint16_t holder, bool replay) {
    TableWriter& writer = Writer(kTable, holder);
    writer.txn.context.flags |= kContextTakingBack | (replay ? kContextReplay : 0u);
    return writer;
  }
};

enum class Change { kUpdate, kRemoveInsert, kRestoreDelete, kWriteBack };

int32_t TakeBack(CMemoryFile& file, BlockContext& context, Change change, DataID id, const std::string& old) {
  const RowWrite row{id, 0, static_cast<int32_t>(old.size()), reinterpret_cast<const uint8_t*>(old.data())};
  switch (change) {
    case Change::kUpdate:
      return file.UpdateData(context, row);
    case Change::kRemoveInsert:
      return file.FreeData(context, id);
    case Change::kRestoreDelete:
      return file.RestoreData(context, id, context.stamp());
    case Change::kWriteBack:
      return file.InsertData(context, row, true);
  }
  return kBadArgument;
}

TEST_F(MemoryTakeBackOnReplay, ARowChangeInABlockTheTableDoesNotHoldFindsNothingAndWritesNothing) {
  struct Case {
    const char* what;
    Change change;
  };
  const Case cases[] = {
      {"an UPDATE's old version", Change::kUpdate},
      {"an INSERT's removal", Change::kRemoveInsert},
      {"a DELETE's restore", Change::kRestoreDelete},
      {"a deleted row written back", Change::kWriteBack},
  };
  uint16_t holder = 1;
  for (const Case& c : cases) {
    for (const bool recycled : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (recycled ? ", block recycled" : ", block another table's"));
      DataID id = 0;
      const std::string kept(120, 'k');
      if (recycled) {
        // The table's row, and then its block on the recycle chain.
        id = Insert(kTable, holder++, kept);
        ASSERT_EQ(file_->TruncateObject(StorageCallContext{kBaseStamp, nullptr, nullptr}, kTable), kOk);
        ASSERT_FALSE(RecycleChain().empty());
      } else {
        id = Insert(kOther, holder++, kept);
      }
      const std::vector<uint8_t> before = BlockBytes(id);
      ASSERT_FALSE(before.empty());
      TableWriter& writer = TakingBack(holder++, true);
      BlockContext context = For(writer);
      EXPECT_EQ(TakeBack(*file_, context, c.change, id, std::string(300, 'o')), kBlockNotInFile);
      EXPECT_TRUE(BlockBytes(id) == before);
      if (!recycled) {
        EXPECT_EQ(ReadBy(Writer(kOther, holder++), id), kept);
      }
      End(writer);
    }
  }
}

// The guard is the replay's alone: a statement's own revert, and a replay
// on the table's own block, write the old version.
TEST_F(MemoryTakeBackOnReplay, TheTablesOwnBlockTakesTheOldVersionBack) {
  uint16_t holder = 1;
  for (const bool replay : {false, true}) {
    SCOPED_TRACE(replay ? "replay" : "own revert");
    const DataID id = Insert(kTable, holder++, std::string(60, 'n'));
    TableWriter& writer = TakingBack(holder++, replay);
    BlockContext context = For(writer);
    const std::string old(200, 'o');
    EXPECT_EQ(TakeBack(*file_, context, Change::kUpdate, id, old), kOk);
    EXPECT_EQ(ReadBy(Writer(kTable, holder++), id), old);
    End(writer);
  }
}

// A move taken back on replay whose moved-to slot lies in another table's
// block: the row's old version goes home, and the other table's row there
// stays.
TEST_F(MemoryTakeBackOnReplay, AMoveTakenBackLeavesAMovedToSlotOfAnotherTable) {
  const DataID home = Insert(kTable, 1, std::string(60, 'h'));
  const std::string theirs(80, 't');
  const DataID other = Insert(kOther, 2, theirs);
  TableWriter& writer = TakingBack(3, true);
  BlockContext context = For(writer);
  const std::string old(70, 'o');
  const RowWrite row{home, 0, static_cast<int32_t>(old.size()), reinterpret_cast<const uint8_t*>(old.data())};
  EXPECT_EQ(file_->TakeBackMove(context, row, other), kOk);
  EXPECT_EQ(ReadBy(Writer(kTable, 4), home), old);
  EXPECT_EQ(ReadBy(Writer(kOther, 5), other), theirs);
  End(writer);
}

}  // namespace
}  // namespace trelun::testing
