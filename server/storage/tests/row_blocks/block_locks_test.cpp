/*
 * Takes and releases block locks and edits block chains on a small memory file image laid out by
 * hand, then compares what the manager holds in memory with what stands in the image. ListedFile
 * builds the bytes and Chain links them; Bind has to come after that, because InitData builds the
 * manager's list from the chains it finds. Lock state is read from the block headers themselves,
 * so the tests see what another user of the same image would. The chain tests check the full
 * chain, the empty chain, the list and the insert cursor against one another.
 */
#include <functional>
#include <string>
#include <vector>

#include "formats/memory_file_image.h"
#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun::testing {
namespace {

// The areas follow one another without overlap: the table entry at 128, the map entries from 512,
// the blocks from 16384. No map entry has offset 0, which leaves 0 free to mark the end of a
// chain.
constexpr int32_t kSmallBlock = 2048;
constexpr int64_t kEntryOffset = 128;
constexpr int64_t kFirstMapEntry = 512;
constexpr int64_t kFirstBlock = 16384;

// A memory file image laid out by hand: one table entry, a map entry and a
// block per block number from 1, chained as each test says.
class ListedFile {
 public:
  // The vector starts zeroed, so chain heads and next links read as 0 and a block belongs to no
  // chain until Chain puts it there. The file ends exactly behind its last block.
  explicit ListedFile(int32_t blocks) : bytes_(static_cast<size_t>(kFirstBlock + kSmallBlock * blocks)) {
    for (int32_t number = 1; number <= blocks; ++number) {
      uint8_t* map = base() + MapEntry(number);
      LAYOUT_STORE(map, BlockMapEntry, block_number, number);
      LAYOUT_STORE(map, BlockMapEntry, block_offset, BlockOffset(number));
      InitBlockHeader(base() + BlockOffset(number), static_cast<uint32_t>(number), kSmallBlock, kRowFileNumber,
                      kBaseStamp);
      InitRowBlock(base() + BlockOffset(number), kRowObjectId);
    }
  }
  uint8_t* base() { return bytes_.data(); }
  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
  ObjectDirectoryEntry* entry() { return reinterpret_cast<ObjectDirectoryEntry*>(base() + kEntryOffset); }
  // Numbers start at 1, so the place for entry 0 stays unused.
  static int64_t MapEntry(int32_t number) { return kFirstMapEntry + static_cast<int64_t>(sizeof(BlockMapEntry)) * number; }
  // Block 1 begins at 16384 and block 3 at 16384 + 2 * 2048 = 20480.
  static int64_t BlockOffset(int32_t number) { return kFirstBlock + static_cast<int64_t>(kSmallBlock) * (number - 1); }
  BlockHeader* block(int32_t number) { return reinterpret_cast<BlockHeader*>(base() + BlockOffset(number)); }

  // Chains the blocks in order, as the full or the empty chain.
  void Chain(std::initializer_list<int32_t> numbers, bool full) {
    // Holds the map entry offset of the block linked last; 0 means none yet, so the first number
    // goes into the table entry. The last block's next link is not written and has to be 0
    // already. Calling this again on used entries would keep old links.
    int64_t previous = 0;
    for (int32_t number : numbers) {
      if (previous == 0) {
        if (full) {
          LAYOUT_STORE(base() + kEntryOffset, ObjectDirectoryEntry, full_chain, MapEntry(number));
        } else {
          LAYOUT_STORE(base() + kEntryOffset, ObjectDirectoryEntry, empty_chain, MapEntry(number));
        }
      } else {
        LAYOUT_STORE(base() + previous, BlockMapEntry, next, MapEntry(number));
      }
      previous = MapEntry(number);
    }
  }
  // A chain read back from the image.
  std::vector<int32_t> ChainOf(bool full) {
    std::vector<int32_t> numbers;
    int64_t at = full ? LAYOUT_LOAD(base() + kEntryOffset, ObjectDirectoryEntry, full_chain)
                      : LAYOUT_LOAD(base() + kEntryOffset, ObjectDirectoryEntry, empty_chain);
    // The limit of 20 ends the walk if an edit has produced a loop, so the test fails on a
    // comparison instead of hanging.
    for (; at != 0 && numbers.size() < 20; at = LAYOUT_LOAD(base() + at, BlockMapEntry, next)) {
      numbers.push_back(LAYOUT_LOAD(base() + at, BlockMapEntry, block_number));
    }
    return numbers;
  }
  uint8_t BlockClass(int32_t number) { return LAYOUT_LOAD(base() + BlockOffset(number), BlockHeader, BlockClass); }

 private:
  std::vector<uint8_t> bytes_;
};

class BlockLocksTest : public RowBlockFixture {
 protected:
  // The manager works directly on the bytes of the file, so the file has to outlive its use.
  // Binding again rebuilds the list from the image, which one test uses to check its edits.
  void Bind(ListedFile& file) {
    ASSERT_EQ(manager_->InitData(file.base(), file.size(), file.entry(), &file_lock_, kRowFileNumber), kOk);
  }
  int32_t LockBlock(Txn& txn, BlockHeader* block, uint8_t type, uint32_t wait_ms = 0, CBsonCellList* list = nullptr,
                    uint8_t* waited = nullptr) {
    // Takes the waited flag when the caller has no interest in it. Without a cell list the lock is
    // not noted for the statement's end, and the test must release it by hand.
    uint8_t ignored = 0;
    return manager_->LockObjectBlock(&txn.context, list, block, wait_ms, &queues_, &stop_.stopping,
                                     type, &txn.info->transaction.waiters[0], waited != nullptr ? waited : &ignored);
  }
  static uint8_t Mode(BlockHeader* block) { return LAYOUT_LOAD(reinterpret_cast<uint8_t*>(block), BlockHeader, BlockLockMode); }
  static int32_t Shares(BlockHeader* block) {
    return LAYOUT_LOAD(reinterpret_cast<uint8_t*>(block), BlockHeader, ShareLockCount);
  }
  // Walks the list in memory, unlike ChainOf, which follows the links in the image.
  std::vector<int32_t> ListOrder() {
    std::vector<int32_t> numbers;
    for (BlockListNode* node = manager_->GetFirstBlock(); node != nullptr; node = node->next) {
      numbers.push_back(static_cast<int32_t>(node->block_number));
    }
    return numbers;
  }

  LockPair file_lock_;
};

// The steps build on one another. A mutex from one transaction and a share from another stand on
// the block together, and the refusals are checked against that state before the two are released
// one by one.
TEST_F(BlockLocksTest, ShareAndMutexLiveTogetherWhileMergeExcludesBoth) {
  ListedFile file(3);
  Bind(file);
  Txn& holder = BeginTxn();
  Txn& other = BeginTxn();
  BlockHeader* block = file.block(1);
  ASSERT_EQ(LockBlock(holder, block, kBlockLockMutex), kOk);
  EXPECT_EQ(Mode(block), kBlockLockMutex);
  EXPECT_EQ(LockBlock(other, block, kBlockLockShare), kOk);
  EXPECT_EQ(Shares(block), 1);

  struct Case {
    const char* name;
    Txn* who;
    uint8_t type;
    uint32_t wait_ms;
    int32_t code;
  };
  // The first two run with no waiting time and the third waits 30 ms in vain, all ending in the
  // same code. Even the mutex holder cannot merge while the other's share stands, whereas taking
  // its own mutex again succeeds.
  const Case cases[] = {
      {"mutex of another running transaction", &other, kBlockLockMutex, 0, kLockWaitTimeout},
      {"merge by the mutex holder itself", &holder, kBlockLockMerge, 0, kLockWaitTimeout},
      {"merge under a share lock, after the time-out", &other, kBlockLockMerge, 30, kLockWaitTimeout},
      {"mutex again by its holder", &holder, kBlockLockMutex, 0, kOk},
      {"check", &other, kBlockLockCheck, 0, kOk},
  };
  for (const Case& c : cases) EXPECT_EQ(LockBlock(*c.who, block, c.type, c.wait_ms), c.code) << c.name;

  // A time-out of 0 is one attempt: nobody queues for the block.
  uint8_t waited = 9;
  EXPECT_EQ(LockBlock(other, block, kBlockLockMutex, 0, nullptr, &waited), kLockWaitTimeout);
  EXPECT_FALSE(queues_.IsLockHeld(kRowFileNumber, 1));

  // Once the holder has ended, its mutex passes on; a merge needs the
  // share lock gone.
  Stop(holder);
  EXPECT_EQ(LockBlock(other, block, kBlockLockMutex), kOk);
  // The requester now holds both the mutex and the share, and its own share is enough to keep the
  // merge out.
  EXPECT_EQ(LockBlock(other, block, kBlockLockMerge), kLockWaitTimeout);
  manager_->UnlockObjectBlock(&other.context, nullptr, block, kBlockLockShare, &queues_);
  manager_->UnlockObjectBlock(&other.context, nullptr, block, kBlockLockMutex, &queues_);
  EXPECT_EQ(Mode(block), 0);
  // A transaction that held nothing on the block gets the merge once mode and share count are back
  // at 0.
  Txn& merger = BeginTxn();
  EXPECT_EQ(LockBlock(merger, block, kBlockLockMerge), kOk);
  EXPECT_EQ(Mode(block), kBlockLockMerge);
  // Under a running merger every other request is refused; its own shares
  // are counted.
  EXPECT_EQ(LockBlock(other, block, kBlockLockShare), kLockWaitTimeout);
  EXPECT_EQ(LockBlock(merger, block, kBlockLockShare), kOk);
  EXPECT_EQ(Shares(block), 1);
}

// Shares are counted per request, not per transaction, so one transaction can fill the count by
// itself. At 255 the next request must be refused; counting on in a single byte would wrap to 0
// and make the block look unshared.
TEST_F(BlockLocksTest, TheTwoHundredFiftySixthShareIsRefused) {
  ListedFile file(1);
  Bind(file);
  Txn& txn = BeginTxn();
  for (int i = 0; i < 255; ++i) ASSERT_EQ(LockBlock(txn, file.block(1), kBlockLockShare), kOk) << i;
  EXPECT_EQ(LockBlock(txn, file.block(1), kBlockLockShare), kLockWaitTimeout);
  EXPECT_EQ(Shares(file.block(1)), 255);
}

// Locks taken with a cell list are given back by UnLockObject, which goes by the cells and the
// blocks the table lists. Block 4 is left off the chain on purpose, for the case where a noted
// block is not listed.
TEST_F(BlockLocksTest, StatementEndReleasesOneShareForEachShareCellAndItsMutexes) {
  ListedFile file(4);
  file.Chain({1, 2, 3}, false);
  Bind(file);
  Txn& statement = BeginTxn();
  Txn& other = BeginTxn();
  StatementCells cells;
  // Taken without the list, this share belongs to the other transaction. Block 1 then counts 2,
  // and the statement's end may take off just the one it noted.
  ASSERT_EQ(LockBlock(other, file.block(1), kBlockLockShare), kOk);
  ASSERT_EQ(LockBlock(statement, file.block(1), kBlockLockShare, 0, &cells.list), kOk);
  ASSERT_EQ(LockBlock(statement, file.block(2), kBlockLockShare, 0, &cells.list), kOk);
  ASSERT_EQ(LockBlock(statement, file.block(3), kBlockLockMutex, 0, &cells.list), kOk);
  EXPECT_EQ(cells.list.count(), 3);
  uint8_t* cell = nullptr;
  // Cells are found by block number, and the share flag tells the release whether to lower the
  // count or to drop the mutex.
  ASSERT_EQ(cells.list.FindKey(2, &cell), kOk);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, share_flag), 1);

  manager_->UnLockObject(&statement.context, table_, &cells.list, &queues_);
  EXPECT_EQ(Shares(file.block(1)), 1);  // the other statement's stays
  EXPECT_EQ(Shares(file.block(2)), 0);
  EXPECT_EQ(Mode(file.block(3)), 0);
  // A block the table no longer lists keeps its count.
  ASSERT_EQ(LockBlock(statement, file.block(4), kBlockLockShare, 0, &cells.list), kOk);
  manager_->UnLockObject(&statement.context, table_, &cells.list, &queues_);
  EXPECT_EQ(Shares(file.block(4)), 1);
  // The cells are spent: a second end changes nothing.
  manager_->UnLockObject(&statement.context, table_, &cells.list, &queues_);
  EXPECT_EQ(Shares(file.block(1)), 1);
}

TEST_F(BlockLocksTest, TheListMirrorsTheChainsAndAScanStartsAtTheFullChainsHead) {
  ListedFile file(5);
  file.Chain({1, 2, 3}, true);   // A, B, C: full
  file.Chain({4, 5}, false);     // D, E: room for rows
  Bind(file);
  // Full blocks are put in front one at a time, which turns 1, 2, 3 into 3, 2, 1, and blocks with
  // room are appended behind. Inserts start at the tail of the empty chain, here block 5.
  EXPECT_EQ(ListOrder(), (std::vector<int32_t>{3, 2, 1, 4, 5}));
  ASSERT_NE(manager_->insert_cursor(), nullptr);
  EXPECT_EQ(manager_->insert_cursor()->block_number, 5u);

  FakeRowFile blocks(5);
  Txn& scanner = BeginTxn();
  int64_t data_id = 0;
  int64_t first = 0;
  CBaseBlock* block = nullptr;
  BlockListNode* cursor = nullptr;
  ASSERT_EQ(manager_->GetFirstDataID(&scanner.context, &blocks, &data_id, &first, &block), kOk);
  std::vector<int32_t> visited = {DataIDBlock(data_id)};
  // The guard is larger than the five blocks, so a scan that revisits blocks shows up as a wrong
  // list and not as an endless loop.
  for (int guard = 0; guard < 10; ++guard) {
    ASSERT_EQ(manager_->GetNextDataID(&scanner.context, &blocks, &data_id, &first, &block, &cursor), kOk);
    if (data_id == 0) break;
    visited.push_back(DataIDBlock(data_id));
  }
  // The scan opens with the head of the full chain, 1, and then runs the list from its front,
  // leaving out the block already read: 3, 2, then 4, 5. Without the skip the rows of block 1
  // would be returned twice.
  EXPECT_EQ(visited, (std::vector<int32_t>{1, 3, 2, 4, 5}));
  // Asking again after the end gives 1 and does not start the scan over.
  EXPECT_EQ(manager_->GetNextDataID(&scanner.context, &blocks, &data_id, &first, &block, &cursor), 1);

  int64_t total = 0;
  ASSERT_EQ(manager_->GetAllocatedSize(&total), kOk);
  EXPECT_EQ(total, 5 * kSmallBlock);
  EXPECT_TRUE(manager_->HasBlock(4, 0));
  EXPECT_FALSE(manager_->HasBlock(9, 0));
}

// The steps run in order on one file, each starting from the chains the one before left.
// Throughout, the insert cursor is the tail of the empty chain, or none once that chain is empty.
TEST_F(BlockLocksTest, ChainEditsKeepTheImageTheListAndTheInsertCursorInStep) {
  ListedFile file(6);
  file.Chain({1, 2, 3}, true);
  file.Chain({4, 5}, false);
  Bind(file);
  Txn& txn = BeginTxn();
  struct Step {
    const char* name;
    std::function<int32_t()> act;
    int32_t code;
    std::vector<int32_t> full;
    std::vector<int32_t> empty;
    uint32_t cursor;  // 0: none
  };
  // A filled block goes to the head of the full chain and an emptied one to the tail of the empty
  // chain, where it becomes the cursor. Adding 6 at the head leaves the cursor on 2, and unlinking
  // 2 moves it back to 4. The two refused moves must change neither the chains nor the cursor.
  const Step steps[] = {
      {"the cursor's block fills up", [&] { return manager_->MoveBlock(&txn.context, 5, true, false); }, kOk,
       {5, 1, 2, 3}, {4}, 4},
      {"a middle full block empties to the tail",
       [&] { return manager_->MoveBlock(&txn.context, 2, false, false); }, kOk, {5, 1, 3}, {4, 2}, 2},
      {"a new block at the head of the empty chain",
       [&] { return manager_->AddBlock(&txn.context, ListedFile::MapEntry(6), true); }, kOk, {5, 1, 3}, {6, 4, 2}, 2},
      {"the tail block leaves its chain",
       [&] { return manager_->UnlinkBlock(&txn.context, 2); }, kOk, {5, 1, 3}, {6, 4}, 4},
      {"an unknown block", [&] { return manager_->MoveBlock(&txn.context, 42, true, false); },
       kDataBlockNumberNotFound, {5, 1, 3}, {6, 4}, 4},
      {"an unlinked block claims no chain", [&] { return manager_->MoveBlock(&txn.context, 2, true, false); },
       kDataBlockNotInChain, {5, 1, 3}, {6, 4}, 4},
      {"the empty chain's blocks fill up",
       [&] {
         // Filling 4 and then 6 puts 6 in front of 4. With the empty chain used up, the cursor has
         // no block left to name.
         EXPECT_EQ(manager_->MoveBlock(&txn.context, 4, true, false), kOk);
         return manager_->MoveBlock(&txn.context, 6, true, false);
       },
       kOk, {6, 4, 5, 1, 3}, {}, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.act(), s.code) << s.name;
    EXPECT_EQ(file.ChainOf(true), s.full) << s.name;
    EXPECT_EQ(file.ChainOf(false), s.empty) << s.name;
    EXPECT_EQ(manager_->insert_cursor() != nullptr ? manager_->insert_cursor()->block_number : 0u, s.cursor) << s.name;
  }
  // The move must also mark the block itself as full, not just relink its map entry.
  EXPECT_EQ(file.BlockClass(6), static_cast<uint8_t>(BlockChainClass::kFullBlocks));
  // The manager rebuilt from the edited image agrees with the edited list.
  Bind(file);
  // The image holds 6, 4, 5, 1, 3 as its full chain; putting each in front gives the reverse.
  // Equality shows that the edits reached the image and not the list alone.
  EXPECT_EQ(ListOrder(), (std::vector<int32_t>{3, 1, 5, 4, 6}));

  // The row counter takes the difference, 5 added less 2 removed, and the newest change takes the
  // stamp of the transaction.
  manager_->UpdateObjectCounters(&txn.context, 5, 2);
  EXPECT_EQ(LAYOUT_LOAD(file.base() + kEntryOffset, ObjectDirectoryEntry, row_counter), 3);
  EXPECT_EQ(LAYOUT_LOAD(file.base() + kEntryOffset, ObjectDirectoryEntry, newest_change), txn.context.stamp);
}

TEST_F(BlockLocksTest, AChainThatLoopsOrLeavesTheFileIsRefused) {
  ListedFile file(2);
  file.Chain({1, 2}, true);
  // Block 2 points back to block 1, so following the links without a check would not end. Binding
  // has to notice this and refuse the table.
  LAYOUT_STORE(file.base() + ListedFile::MapEntry(2), BlockMapEntry, next, ListedFile::MapEntry(1));
  EXPECT_EQ(manager_->InitData(file.base(), file.size(), file.entry(), &file_lock_, kRowFileNumber),
            kDataBlockChainBroken);
  // Overwrites the loop with a link 64 bytes past the end of the file, which must be refused
  // before anything is read through it.
  LAYOUT_STORE(file.base() + ListedFile::MapEntry(2), BlockMapEntry, next, file.size() + 64);
  EXPECT_EQ(manager_->InitData(file.base(), file.size(), file.entry(), &file_lock_, kRowFileNumber),
            kDataBlockChainBroken);
}

}  // namespace
}  // namespace trelun::testing
