// The blocks statements fill with new rows: the insert slot's block first,
// then the table's free-space chain, then new blocks; the rule for
// statements that hold many blocks; claims and block locks that keep two
// transactions out of one block; batches of reserved DataIDs; compaction
// through a scratch cache block; and the cached block locks themselves.
#include <set>
#include <string>
#include <vector>

#include "core/memory/unaligned.h"
#include "formats/layout_field.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_table_fixture.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/transaction/bson_cell_list.h"

namespace trelun::storage::testing {
namespace {

using Statement = CachedStatement;

class CachedTableInsertSlots : public CachedOneTableFixture {
 protected:
  // Starts a statement of a new transaction holding the table's lock.
  Statement& Begin() {
    statements_.push_back(std::make_unique<Statement>());
    BeginStatement(*statements_.back(), Writer(), table_manager_);
    return *statements_.back();
  }
  void End(Statement& statement) { EndStatement(statement, table_manager_); }
  BlockContext ContextOf(Statement& statement) { return ContextFor(*statement.txn, table_manager_); }
  int32_t Search(Statement& statement, int32_t n, CTableBlock** found, AllocCursor* cursor = nullptr) {
    AllocCursor own;
    BlockContext context = ContextOf(statement);
    CacheBlockGuard guard(cache_.get());
    return file_->GetBlockFromTransSlot(context, guard, &statement.list, cursor != nullptr ? *cursor : own, n,
                                        found);
  }
  // A row placed by the loader outside any statement.
  DataID Load(const std::string& bytes) { return PlaceRow(*writer_, table_manager_, bytes); }
  std::string Read(Txn& txn, DataID id) { return ReadRowOf(txn, table_manager_, id); }
  // Cells that stand for blocks the statement already holds.
  static void HoldOtherBlocks(Statement& statement, int count) {
    for (int i = 0; i < count; ++i) {
      uint8_t* cell = nullptr;
      ASSERT_EQ(statement.list.Append(&cell), kOk);
      StoreUnaligned<uint32_t>(cell, kCellKeyOffset, static_cast<uint32_t>(900000 + i));
    }
  }
  TableTransSlot& SlotOf(const Statement& statement) { return table_->m_pTransSlots[statement.slot]; }

  std::vector<std::unique_ptr<Statement>> statements_;
};

int32_t OfferedRoom(const CTableBlock& block) { return block.GetFreeSize() - block.GetBlockSize() / 5; }

TEST_F(CachedTableInsertSlots, StatementsHoldingManyBlocksAskForMoreRoomThenStopSearching) {
  // One listed block offering between 1 KiB and 8 KiB to new rows.
  const auto number = static_cast<uint32_t>(DataIDBlock(Load(std::string(1000, 'x'))));
  CTableBlock* block = file_->FindTableBlock(number);
  while (OfferedRoom(*block) >= kStatementBlocksMoreRoom) Load(std::string(1000, 'y'));
  ASSERT_GT(OfferedRoom(*block), 1024);
  ASSERT_TRUE(table_manager_->HasBlock(number, kOnFreeSpaceChain));

  struct Case {
    int held;
    bool found;
    int32_t needed;
  };
  for (const Case& c : {Case{0, true, 100}, Case{8, true, 100}, Case{9, false, kStatementBlocksMoreRoom},
                        Case{12, false, kStatementBlocksMoreRoom}, Case{13, false, 0}}) {
    SCOPED_TRACE(c.held);
    Statement& statement = Begin();
    HoldOtherBlocks(statement, c.held);
    AllocCursor cursor;
    CTableBlock* found = nullptr;
    ASSERT_EQ(Search(statement, 100, &found, &cursor), kOk);
    EXPECT_EQ(found != nullptr, c.found);
    EXPECT_EQ(cursor.needed, c.needed);
    if (found != nullptr) {
      EXPECT_EQ(found, block);
      EXPECT_TRUE(CTableManage::HeldAloneBy(*block, statement.txn->context.stamp));
      EXPECT_EQ(SlotOf(statement).m_nFillBlock, number);
      EXPECT_EQ(block->state().claim.load(), kBlockUnclaimed);
    }
    End(statement);
    EXPECT_EQ(block->state().lock_mode.load(), 0);
  }
}

TEST_F(CachedTableInsertSlots, TheInsertSlotsBlockComesFirstAndTwoTransactionsNeverShareOne) {
  Load("first row");
  Statement& a = Begin();
  Statement& b = Begin();
  CTableBlock* a_block = nullptr;
  ASSERT_EQ(Search(a, 200, &a_block), kOk);
  ASSERT_NE(a_block, nullptr);
  // B passes over the block A fills: none is left, so B takes a new one.
  CTableBlock* b_block = nullptr;
  ASSERT_EQ(Search(b, 200, &b_block), kOk);
  EXPECT_EQ(b_block, nullptr);
  BlockContext b_context = ContextOf(b);
  CacheBlockGuard guard(cache_.get());
  uint32_t b_number = 0;
  ASSERT_EQ(file_->AllocSlotBlock(b_context, guard, &b.list, 16384, &b_number), kOk);
  EXPECT_NE(b_number, a_block->GetBlockNumber());
  EXPECT_EQ(SlotOf(b).m_nFillBlock, b_number);
  uint8_t* cell = b.Cell(b_number);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, state), static_cast<uint8_t>(BlockLockCellState::kAppended));
  EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, size), 16384);
  EXPECT_TRUE(CTableManage::HeldAloneBy(*file_->FindTableBlock(b_number), b.txn->context.stamp));
  // A's next search starts at its insert slot's block.
  CTableBlock* again = nullptr;
  ASSERT_EQ(Search(a, 200, &again), kOk);
  EXPECT_EQ(again, a_block);
  // B's search never finds A's block while A runs, even from its slot.
  SlotOf(b).m_nFillBlock = a_block->GetBlockNumber();
  CTableBlock* taken = nullptr;
  ASSERT_EQ(Search(b, 200, &taken), kOk);
  EXPECT_NE(taken, a_block);
  End(a);
  End(b);
}

TEST_F(CachedTableInsertSlots, ARowPlacedOutsideStatementsPassesOverABlockAStatementFills) {
  const auto number = static_cast<uint32_t>(DataIDBlock(Load("first row")));
  Statement& statement = Begin();
  CTableBlock* held = nullptr;
  ASSERT_EQ(Search(statement, 200, &held), kOk);
  ASSERT_EQ(held, file_->FindTableBlock(number));
  Txn& other = Writer();
  const DataID placed = PlaceRow(other, table_manager_, "placed meanwhile");
  EXPECT_NE(static_cast<uint32_t>(DataIDBlock(placed)), number);
  End(statement);
}

TEST_F(CachedTableInsertSlots, AStatementWithoutItsInsertSlotIsRefused) {
  Statement& statement = Begin();
  End(statement);  // its holder-table entry is gone
  CTableBlock* found = nullptr;
  EXPECT_EQ(Search(statement, 100, &found), kEntryDoesNotBelongTransaction);
  BlockContext context = ContextOf(statement);
  CacheBlockGuard guard(cache_.get());
  uint32_t number = 0;
  EXPECT_EQ(file_->AllocSlotBlock(context, guard, &statement.list, 16384, &number), kEntryDoesNotBelongTransaction);
  const int64_t blocks = table_manager_->GetBlockCount();
  EXPECT_EQ(blocks, 0);
}

TEST_F(CachedTableInsertSlots, ABatchReservesDistinctDataIdsThatTakeTheirRowsAndReadBack) {
  Statement& statement = Begin();
  BlockContext context = ContextOf(statement);
  std::vector<BatchRow> rows(300);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].length = 100 + static_cast<int32_t>(i % 7) * 30;
  ASSERT_EQ(file_->AllocRecordBatch(context, &statement.list, rows.data(), static_cast<int32_t>(rows.size())), kOk);
  std::set<DataID> ids;
  std::set<uint32_t> blocks;
  for (const BatchRow& row : rows) {
    ids.insert(row.id);
    blocks.insert(static_cast<uint32_t>(DataIDBlock(row.id)));
  }
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_GT(blocks.size(), 1u);
  for (uint32_t number : blocks) {
    ASSERT_NE(statement.Cell(number), nullptr) << number;
    // Every block keeps headroom for its rows' growth.
    EXPECT_GT(file_->FindTableBlock(number)->GetFreeSize(), 1024) << number;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string bytes(static_cast<size_t>(rows[i].length), static_cast<char>('a' + i % 26));
    const RowWrite write{rows[i].id, 0, rows[i].length, reinterpret_cast<const uint8_t*>(bytes.data())};
    ASSERT_EQ(file_->InsertData(context, write, false), kOk) << i;
  }
  End(statement);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(Read(*statement.txn, rows[i].id),
              std::string(static_cast<size_t>(rows[i].length), static_cast<char>('a' + i % 26)));
  }
  // A second statement's batch goes to other blocks.
  Statement& second = Begin();
  BlockContext second_context = ContextOf(second);
  std::vector<BatchRow> more(20, BatchRow{100, 0});
  ASSERT_EQ(file_->AllocRecordBatch(second_context, &second.list, more.data(), 20), kOk);
  for (const BatchRow& row : more) EXPECT_EQ(ids.count(row.id), 0u);
  End(second);
}

TEST_F(CachedTableInsertSlots, ARowThatMovesGetsABlockLockedForItsStatementAlone) {
  Load("a row in the table's first block");
  Statement& a = Begin();
  Statement& b = Begin();
  BlockContext a_context = ContextOf(a);
  BlockContext b_context = ContextOf(b);
  CMemoryBlock* none = nullptr;
  EXPECT_EQ(file_->GetBlockToInsertData(a_context, nullptr, 300, &none), kNullArgument);
  CMemoryBlock* a_block = nullptr;
  CMemoryBlock* b_block = nullptr;
  ASSERT_EQ(file_->GetBlockToInsertData(a_context, &a.list, 300, &a_block), kOk);
  ASSERT_EQ(file_->GetBlockToInsertData(b_context, &b.list, 300, &b_block), kOk);
  ASSERT_NE(a_block, nullptr);
  ASSERT_NE(b_block, nullptr);
  EXPECT_NE(a_block, b_block);
  for (auto [statement, block] : {std::pair{&a, a_block}, std::pair{&b, b_block}}) {
    auto* table_block = static_cast<CTableBlock*>(block);
    EXPECT_TRUE(CTableManage::HeldAloneBy(*table_block, statement->txn->context.stamp));
    EXPECT_EQ(table_block->state().claim.load(), kBlockUnclaimed);
    uint8_t* cell = statement->Cell(table_block->GetBlockNumber());
    ASSERT_NE(cell, nullptr);
    // The row's room is taken from what the block offers the statement.
    const int32_t offered = table_block->GetFreeSize() - table_block->GetBlockSize() / 10;
    EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, reserved_bytes), offered - (300 / 32 + 3) * 32);
  }
  End(a);
  End(b);
  EXPECT_EQ(static_cast<CTableBlock*>(a_block)->state().lock_mode.load(), 0);
}

TEST_F(CachedTableInsertSlots, CompactionForAStatementMovesTheBlockToAScratchCopy) {
  std::vector<DataID> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(Load(std::string(300, static_cast<char>('k' + i))));
  const auto number = static_cast<uint32_t>(DataIDBlock(ids[0]));
  Statement& statement = Begin();
  BlockContext context = ContextOf(statement);
  CTableBlock* block = file_->FindTableBlock(number);
  CacheBlockGuard guard(cache_.get());
  CTableBlock* loaded = nullptr;
  ASSERT_EQ(file_->LoadTableBlock(statement.txn->context.session, guard, number, &loaded), kOk);
  ASSERT_EQ(block->LockBlock(context, &statement.list, kBlockLockMerge, 0), kOk);
  const uint8_t* before = block->DataAddress();
  const uint8_t round = static_cast<uint8_t>(BLOCK_LOAD(block->GetImage(), BlockHeader, BlockRound));
  uint8_t* cell = statement.Cell(number);
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(file_->CompactForStatement(context, guard, *block, cell), kOk);
  EXPECT_NE(block->DataAddress(), before);
  EXPECT_EQ(BLOCK_LOAD(block->GetImage(), BlockHeader, BlockRound), (round + 1) % 16);
  EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, state), static_cast<uint8_t>(BlockLockCellState::kCompactedByStatement));
  EXPECT_TRUE(statement.txn->info->current_modified->Contains(kTableFileNumber, number));
  End(statement);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Read(*writer_, ids[i]), std::string(300, static_cast<char>('k' + i)));
}

TEST_F(CachedTableInsertSlots, ReusedBlocksWhoseCompactionGivesMuchBackGoToTheFreeChainsTail) {
  // Three blocks; in `hollow` most bytes belong to deleted rows.
  BlockContext loading = ContextFor(*writer_, table_manager_);
  CacheBlockGuard guard(cache_.get());
  uint32_t numbers[3] = {};
  for (uint32_t& number : numbers) {
    ASSERT_EQ(file_->AllocFileBlock(loading, guard, *table_manager_, 16384, &number), kOk);
    file_->Unclaim(*file_->FindTableBlock(number));
  }
  const uint32_t hollow = numbers[0];
  CTableBlock* block = file_->FindTableBlock(hollow);
  std::vector<DataID> rows;
  for (int i = 0; i < 6; ++i) {
    SlotRequest slot;
    slot.length = 2000;
    ASSERT_EQ(block->AllocRecordSlot(loading, slot), kOk);
    const std::string bytes(2000, 'h');
    ASSERT_EQ(block->PutRecordData(loading, RowWrite{slot.id, 0, 2000, reinterpret_cast<const uint8_t*>(bytes.data())}),
              kOk);
    rows.push_back(slot.id);
  }
  for (int i = 0; i < 5; ++i) ASSERT_EQ(file_->DeleteData(loading, rows[i]), kOk);
  ASSERT_GT(block->GetRecycleRatio(), kRelistRecyclableRatio);
  // The free-space chain: hollow first, numbers[2] last.
  for (int i = 2; i >= 0; --i) ASSERT_EQ(table_manager_->MoveBlock(&writer_->context, numbers[i], false, true), kOk);
  // The statement reused `hollow` and numbers[1] from a recycle chain and
  // found numbers[2] as it was.
  Statement& statement = Begin();
  const uint8_t states[] = {static_cast<uint8_t>(BlockLockCellState::kFromRecycleChain),
                            static_cast<uint8_t>(BlockLockCellState::kFromRecycleChain),
                            static_cast<uint8_t>(BlockLockCellState::kUsedAsItWas)};
  for (int i = 0; i < 3; ++i) {
    uint8_t* cell = nullptr;
    ASSERT_EQ(statement.list.Append(&cell), kOk);
    LAYOUT_STORE(cell, BlockLockCell, block_number, numbers[i]);
    LAYOUT_STORE(cell, BlockLockCell, state, states[i]);
  }
  const uint32_t cursor_before = table_manager_->insert_cursor()->block_number;
  ASSERT_NE(cursor_before, hollow);
  BlockContext context = ContextOf(statement);
  ASSERT_EQ(file_->ReviewTouchedBlocks(context, &statement.list), kOk);
  EXPECT_EQ(table_manager_->insert_cursor()->block_number, hollow);
  EXPECT_TRUE(table_manager_->HasBlock(hollow, kOnFreeSpaceChain));
  // A cell naming a block the file does not have.
  uint8_t* stray = nullptr;
  ASSERT_EQ(statement.list.Append(&stray), kOk);
  LAYOUT_STORE(stray, BlockLockCell, block_number, 4000u);
  LAYOUT_STORE(stray, BlockLockCell, state, states[0]);
  EXPECT_EQ(file_->ReviewTouchedBlocks(context, &statement.list), kNullArgument);
  End(statement);
}

TEST_F(CachedTableInsertSlots, ReadRecordGivesUpAfterTheSixthChangeOfTheCopy) {
  const DataID id = Load("a row read while its block changes");
  for (const int changes : {5, 6}) {
    SCOPED_TRACE(changes);
    int seen = 0;
    file_->set_read_change_probe([&](uint32_t, int32_t) { return seen++ < changes; });
    BlockContext context = ContextFor(*writer_, table_manager_);
    RowReadRequest request;
    request.data_id = id;
    const int32_t rc = file_->ReadRecord(context, request);
    if (changes < kReadRecordTries) {
      EXPECT_EQ(rc, kOk);
      EXPECT_EQ(Text(request.data, request.length), "a row read while its block changes");
    } else {
      EXPECT_EQ(rc, kInternalDataIncorrect);
    }
    EXPECT_EQ(seen, std::min(changes + 1, kReadRecordTries));
  }
  file_->set_read_change_probe(nullptr);
}

TEST_F(CachedTableInsertSlots, CachedBlockLocksLiveInTheBlockAndKeepItsCopyInTheCache) {
  const auto number = static_cast<uint32_t>(DataIDBlock(Load("row")));
  CTableBlock* block = file_->FindTableBlock(number);
  Statement& a = Begin();
  Statement& b = Begin();
  BlockContext a_context = ContextOf(a);
  BlockContext b_context = ContextOf(b);
  ASSERT_EQ(block->LockBlock(a_context, &a.list, kBlockLockMutex, 0), kOk);
  EXPECT_EQ(BLOCK_LOAD(block->GetImage(), BlockHeader, BlockLockMode), kBlockLockMutex);
  EXPECT_EQ(block->LockBlock(b_context, &b.list, kBlockLockMutex, 0), kLockWaitTimeout);
  ASSERT_EQ(block->LockBlock(b_context, &b.list, kBlockLockShare, 0), kOk);
  // A merge waits for the share counter, not the header byte.
  EXPECT_EQ(block->LockBlock(a_context, &a.list, kBlockLockMerge, 0), kLockWaitTimeout);
  // The cache keeps the copy of a locked block.
  void* entry = nullptr;
  uint8_t hold = 0;
  block->GetHolder(&entry, &hold);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(file_->ReleaseCachedBlock(number, static_cast<CacheBlockEntry*>(entry), false), kCacheInUse);
  End(b);
  EXPECT_EQ(block->GetShareLockCount(), 0);
  End(a);
  EXPECT_EQ(block->state().lock_mode.load(), 0);
  EXPECT_EQ(BLOCK_LOAD(block->GetImage(), BlockHeader, BlockLockMode), 0);
  // A lock left by a transaction that has ended is taken over.
  Statement& c = Begin();
  Statement& d = Begin();
  BlockContext c_context = ContextOf(c);
  BlockContext d_context = ContextOf(d);
  ASSERT_EQ(block->LockBlock(c_context, &c.list, kBlockLockMutex, 0), kOk);
  Stop(*c.txn);
  EXPECT_EQ(block->LockBlock(d_context, &d.list, kBlockLockMutex, 0), kOk);
  EXPECT_EQ(block->state().lock_owner.load(), d.txn->context.stamp);
  End(d);
}

}  // namespace
}  // namespace trelun::storage::testing
