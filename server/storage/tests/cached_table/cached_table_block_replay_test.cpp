// Replay of a statement's block cells: the file comes to agree with the
// cell (the block exists with its number and size and belongs to the
// statement's table), or the replay refuses without changing either table.
#include "server/storage/blocks/block_fields.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_table_fixture.h"
#include "server/storage/transaction/block_lock_cell.h"

namespace trelun::storage::testing {
namespace {

using formats::CachedFileHeader;

constexpr int32_t kOtherTable = 88;

// Each test builds a file, opens it, then hands Replay one cell and compares the result with three
// records of ownership: the table manager's block list, the Map entry and the cached header. All
// three are checked because a replay that updated one and left another behind would still look
// right from a single side.
class CachedTableBlockReplay : public CachedTableFixture {
 protected:
  // The operation code goes into the cell's state field. As the cases below use them, 0 and 1 mean
  // used as found, 2 recycled, 3 appended and 10 compacted.
  int32_t Replay(Txn& txn, CTableManage* manager, uint32_t number, uint8_t operation, int32_t size = kBlock,
                 uint8_t round = 0) {
    // Value initialisation zeroes the fields not set here, so a replay depends on nothing but the
    // four values given.
    BlockLockCell cell{};
    cell.block_number = number;
    cell.size = size;
    cell.state = operation;
    cell.round = round;
    BlockContext context = ContextFor(txn, manager);
    // The guard lasts for this one replay; the tests take a guard of their own when they allocate
    // or load a block afterwards.
    CacheBlockGuard guard(cache_.get());
    return file_->ReplayBlockCell(context, guard, *manager, cell);
  }
  int32_t NextBlockNumber() { return BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, NextBlockNumber); }
  int64_t UsedEnd() { return BYTE_LAYOUT_LOAD(Header(), CachedFileHeader, UsedEnd); }
  // Writes the first 32-bit value at the chain heads' offset, the one the recycling test reads
  // back. It changes the head alone: the links between free blocks come from the Map entries.
  void SetFreeChainHead(uint32_t number) {
    StoreUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset, number);
  }
};

TEST_F(CachedTableBlockReplay, AnAppendAtABlockNumberBeyondTheEndCreatesItsMapBlockAndMovesTheNextNumber) {
  MakeFile(2);
  // Stored before Open, so the file is opened with 1500 as its next number. A Map block covers 680
  // numbers, so 1500 and 2000 both fall to the third one (1361 to 2040), which does not exist yet.
  BYTE_LAYOUT_STORE(Header(), CachedFileHeader, NextBlockNumber, 1500);
  ASSERT_EQ(Open(), kOk);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  ASSERT_EQ(file_->map_blocks().Find(3), nullptr);
  // Taken before the replay, so that both the new Map block and the new data block have to lie at
  // or after this position.
  const int64_t used = UsedEnd();

  ASSERT_EQ(Replay(txn, manager, 2000, 3), kOk);
  EXPECT_NE(file_->map_blocks().Find(3), nullptr);  // blocks 1361-2040
  // The next number is the cell's number plus one, not 1500 plus one: the numbers skipped over are
  // not handed out later.
  EXPECT_EQ(NextBlockNumber(), 2001);
  EXPECT_TRUE(manager->HasBlock(2000, 0));
  const formats::MapEntry entry = MapEntryBytes(2000);
  EXPECT_EQ(entry.BlockNumber, 2000u);
  EXPECT_EQ(entry.Size, kBlock);
  EXPECT_EQ(entry.OwnerTableId, trelun::testing::kRowObjectId);
  EXPECT_GT(entry.FilePosition, used - 1);  // behind the new Map block
  // The blocks between the old end and the cell's block get nothing.
  for (uint32_t n : {1500u, 1750u, 1999u}) EXPECT_EQ(file_->FindTableBlock(n), nullptr) << n;

  // Replaying the same cell again finds the block listed: nothing changes.
  const int64_t after = UsedEnd();
  // Replay has to be repeatable. A second append of block 2000 must neither take more file space
  // nor list the block twice, hence the checks on the used end and the block count.
  ASSERT_EQ(Replay(txn, manager, 2000, 3), kOk);
  EXPECT_EQ(UsedEnd(), after);
  EXPECT_EQ(NextBlockNumber(), 2001);
  EXPECT_EQ(manager->GetBlockCount(), 1);
}

TEST_F(CachedTableBlockReplay, RecycledBlocksAreTakenOffTheirChainWhenTheSizeAgrees) {
  struct Case {
    const char* name;
    int32_t map_size;
    int32_t result;
  };
  for (const Case& c : {Case{"same size", kBlock, kOk}, Case{"another size", 2 * kBlock, kRecycledBlockSizeIncorrect}}) {
    SCOPED_TRACE(c.name);
    MakeFile();
    PutMapEntry(1, 0, 0);
    // Block 2 is free and links to block 1, so with the head set to 2 the free chain reads 2, 1.
    // Taking block 2 off must leave 1 as the head.
    PutMapEntry(2, 0, 1, c.map_size);
    BYTE_LAYOUT_STORE(Header(), CachedFileHeader, UsedEnd, int64_t{8} * kBlock);
    ASSERT_EQ(Open(), kOk);
    SetFreeChainHead(2);
    Txn& txn = Writer();
    CTableManage* manager = AddTable(txn);
    // The cell asks for kBlock in both cases; what varies is the size in the Map entry. With 2 *
    // kBlock there the replay refuses, and the block stays ownerless.
    EXPECT_EQ(Replay(txn, manager, 2, 2), c.result);
    if (c.result == kOk) {
      EXPECT_TRUE(manager->HasBlock(2, 0));
      EXPECT_EQ(MapEntryBytes(2).OwnerTableId, trelun::testing::kRowObjectId);
      EXPECT_EQ(LoadUnaligned<uint32_t>(formats::LayoutBytes(Header()), formats::kFreeChainHeadsOffset), 1u);
    } else {
      EXPECT_FALSE(manager->HasBlock(2, 0));
      EXPECT_EQ(MapEntryBytes(2).OwnerTableId, 0u);
    }
    EXPECT_EQ(UsedEnd(), int64_t{8} * kBlock);  // nothing appended
    // The next case makes a new file, so the open one is let go first, and then the cache.
    file_.reset();
    cache_.reset();
  }
}

TEST_F(CachedTableBlockReplay, ABlockWithAnotherTablesRowsIsRefusedAndAnEmptyOneTakenOver) {
  struct Case {
    const char* name;
    uint8_t operation;
    bool rows;
    int32_t result;
  };
  // With rows in the block the operation decides which error comes back: used as found reports
  // another owner, while recycled and appended report live rows. Without rows the block changes
  // hands.
  const Case cases[] = {
      {"used as found, rows", 1, true, kDataBlockOwnedElsewhere},
      {"recycled, rows", 2, true, kDataBlockHoldsLiveRows},
      {"appended, rows", 3, true, kDataBlockHoldsLiveRows},
      {"appended, empty", 3, false, kOk},
      {"used as found, empty", 0, false, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile();
    ASSERT_EQ(Open(), kOk);
    Txn& txn = Writer();
    CTableManage* owner = AddTable(txn);
    CTableManage* other = nullptr;
    ASSERT_EQ(file_->AddObjectEntry(CallFor(txn), kOtherTable, 1, 0, &other), kOk);
    uint32_t number = 0;
    {
      // The inner scope ends the guard before PlaceRow and Replay run.
      BlockContext context = ContextFor(txn, owner);
      CacheBlockGuard guard(cache_.get());
      ASSERT_EQ(file_->AllocFileBlock(context, guard, *owner, kBlock, &number), kOk);
    }
    DataID row = 0;
    if (c.rows) {
      row = PlaceRow(txn, owner, "kept row");
      // The case is meaningful just when the row landed in the block that will be replayed, so
      // this is asserted before going on.
      ASSERT_EQ(DataIDBlock(row), number);
    }
    // The block exists already, so even an append cell must not move the next number, whether it
    // is accepted or refused.
    const int32_t next = NextBlockNumber();

    EXPECT_EQ(Replay(txn, other, number, c.operation), c.result);
    EXPECT_EQ(NextBlockNumber(), next);
    // Ownership is checked from both sides: after a takeover the old owner must no longer list the
    // block, or two tables would share it.
    if (c.result == kOk) {
      EXPECT_TRUE(other->HasBlock(number, 0));
      EXPECT_FALSE(owner->HasBlock(number, 0));
      EXPECT_EQ(MapEntryBytes(number).OwnerTableId, static_cast<uint32_t>(kOtherTable));
    } else {
      EXPECT_TRUE(owner->HasBlock(number, 0));
      EXPECT_FALSE(other->HasBlock(number, 0));
      EXPECT_EQ(MapEntryBytes(number).OwnerTableId, trelun::testing::kRowObjectId);
      // The row id is set in all the refused cases, since those are the ones with rows; the
      // accepted ones leave it 0 and do not read it.
      EXPECT_EQ(ReadRowOf(txn, owner, row), "kept row");
    }
    file_.reset();
    cache_.reset();
  }
}

// A statement that compacted its block recorded the round it left; the
// disk may hold the block at another round (the compaction never reached
// it, or a later one did). The replay compacts the block to the cell's
// round, keeps its rows, and hands the block to the change list; a block
// already at the round is left alone.
TEST_F(CachedTableBlockReplay, ABlockIsBroughtToTheRoundItsStatementRecorded) {
  MakeFile();
  ASSERT_EQ(Open(), kOk);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  const DataID row = PlaceRow(txn, manager, "kept row");
  const uint32_t number = static_cast<uint32_t>(DataIDBlock(row));
  // Loads the block anew at each call and reads the round from its image. A failed load gives -1,
  // which no cell's unsigned round can equal.
  const auto round = [&] {
    CacheBlockGuard guard(cache_.get());
    CTableBlock* block = nullptr;
    EXPECT_EQ(file_->LoadTableBlock(nullptr, guard, number, &block), kOk);
    return block != nullptr ? static_cast<int>(BLOCK_LOAD(block->GetImage(), BlockHeader, BlockRound)) : -1;
  };
  ASSERT_EQ(round(), 0);
  CMapDataModify& changed = *txn.info->current_modified;
  // Placing the row may itself have listed the block as changed, so the list is emptied before the
  // replays are measured.
  changed.Clear();
  struct Case {
    const char* name;
    uint8_t operation;
    uint8_t round;
    bool compacted;
  };
  // The cases run in order on one block and build on each other: the round goes from 0 to 3, then
  // back to 1, and the last case finds it at 1 already. Reordering them would change which ones
  // compact.
  const Case cases[] = {
      {"compacted by its statement, the disk behind", 10, 3, true},
      {"used as found, a later compaction on the disk", 0, 1, true},
      {"used as found at its round", 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changed.Clear();
    EXPECT_EQ(Replay(txn, manager, number, c.operation, kBlock, c.round), kOk);
    // The round must equal the cell's value exactly; going from 3 to 1 shows that it is set, not
    // counted up.
    EXPECT_EQ(round(), c.round);
    EXPECT_EQ(changed.Count() != 0, c.compacted);
    // The row is read by its original id, so compaction may move its bytes but must keep the id
    // valid.
    EXPECT_EQ(ReadRowOf(txn, manager, row), "kept row");
  }
}

// The new table has no blocks, so block 5 is not its own, and no refusal may create it.
TEST_F(CachedTableBlockReplay, UnknownOperationsAndForeignCompactionsAreRefused) {
  MakeFile();
  ASSERT_EQ(Open(), kOk);
  Txn& txn = Writer();
  CTableManage* manager = AddTable(txn);
  const int64_t used = UsedEnd();
  for (uint8_t operation : {4, 7, 9, 11, 255}) {
    // The cast makes a failure print the code as a number instead of a character.
    EXPECT_EQ(Replay(txn, manager, 5, operation), kDataBlockUsedByTransaction) << int{operation};
  }
  // Compaction is a known operation, but it needs a block the table already owns, so the error
  // differs from that of an unknown code.
  EXPECT_EQ(Replay(txn, manager, 5, 10), kDataBlockOwnedElsewhere);
  EXPECT_EQ(UsedEnd(), used);
  EXPECT_EQ(manager->GetBlockCount(), 0);
}

}  // namespace
}  // namespace trelun::storage::testing
