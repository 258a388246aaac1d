#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "formats/block_change_guard.h"
#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/tests/support/memory_table_fixture.h"

namespace trelun::testing {
namespace {

constexpr int32_t kTable = 41;

TEST(MemoryRowNeeds, RowNeedsAndNewBlockSizes) {
  struct Case {
    int32_t n;
    int32_t single;
    int32_t insert_row;
  };
  for (const Case& c : {Case{100, 192, 160}, Case{0, 96, 64}, Case{31, 96, 96}, Case{32, 128, 96}}) {
    EXPECT_EQ(SingleRowNeed(c.n), c.single) << c.n;
    EXPECT_EQ(InsertRowNeed(c.n), c.insert_row) << c.n;
  }
  struct Size {
    int32_t need;
    int32_t block;
  };
  for (const Size& s : {Size{160, 262144}, Size{261940, 262144}, Size{261941, 270336}, Size{262000, 270336},
                        Size{270132, 278528}}) {
    EXPECT_EQ(NewMemoryBlockSize(s.need), s.block) << s.need;
  }
}

class MemoryTableRows : public MemoryTableFixture {
 protected:
  void SetUp() override {
    MemoryTableFixture::SetUp();
    OpenFile(size_t{16} << 20);
    ASSERT_EQ(AddTable(kTable), kOk);
  }
  DataID InsertRow(TableWriter& writer, const std::string& bytes) {
    BlockContext context = For(writer);
    DataID id = 0;
    EXPECT_EQ(file_->InsertRow(context, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int32_t>(bytes.size()), &id),
              kOk);
    return id;
  }
  std::string Read(TableWriter& reader, DataID id) {
    BlockContext context = For(reader);
    RowReadRequest request;
    request.data_id = id;
    CMemoryBlock* block = file_->GetBlockByDataID(id);
    if (block == nullptr || block->GetRecordBuffer(context, request) != kOk) return "<missing>";
    return Text(request.data, request.length);
  }
  // `count` empty blocks on the table's empty-block chain, made by a
  // transaction that has ended and left the holder table.
  void EmptyBlocks(int count) {
    TableWriter& filler = Writer(kTable, 9);
    BlockContext fill = For(filler);
    for (int i = 0; i < count; ++i) {
      uint32_t number = 0;
      ASSERT_EQ(file_->AllocObjectBlock2(fill, 262144, &number), kOk);
    }
    End(filler);
    Table(kTable).slots[9] = TableTransSlot{};
  }
  static std::string RowText(int i) { return "row-" + std::to_string(i) + std::string(90, 'x'); }
};

TEST_F(MemoryTableRows, InsertedRowsReadBackByDataIDAndByAScanOnceEach) {
  TableWriter& writer = Writer(kTable, 0);
  std::vector<DataID> ids;
  // Enough 100-byte rows to fill more than one 256 KiB block.
  for (int i = 0; i < 3000; ++i) ids.push_back(InsertRow(writer, RowText(i)));
  End(writer);
  TableWriter& reader = Writer(kTable, 1);
  for (int i = 0; i < 3000; i += 97) EXPECT_EQ(Read(reader, ids[i]), RowText(i)) << i;
  std::vector<DataID> scanned = Scan(reader);
  EXPECT_EQ(std::set<DataID>(scanned.begin(), scanned.end()), std::set<DataID>(ids.begin(), ids.end()));
  EXPECT_EQ(scanned.size(), ids.size());
  EXPECT_GE(Manager(kTable)->GetBlockCount(), 2);
  // A filled block left the empty-block chain.
  EXPECT_FALSE(TableChain(kTable, false).empty());
}

TEST_F(MemoryTableRows, AReopenedFileBindsItsTablesAndScansTheSameRows) {
  TableWriter& writer = Writer(kTable, 0);
  std::set<DataID> ids;
  for (int i = 0; i < 2000; ++i) ids.insert(InsertRow(writer, RowText(i)));
  End(writer);
  const std::vector<uint32_t> full = TableChain(kTable, false);
  const std::vector<uint32_t> empty = TableChain(kTable, true);
  Reopen();
  ASSERT_NE(Manager(kTable), nullptr);
  EXPECT_EQ(TableChain(kTable, false), full);
  EXPECT_EQ(TableChain(kTable, true), empty);
  TableWriter& reader = Writer(kTable, 1);
  std::vector<DataID> scanned = Scan(reader);
  EXPECT_EQ(std::set<DataID>(scanned.begin(), scanned.end()), ids);
  EXPECT_EQ(scanned.size(), ids.size());
  // New rows go on after the reopening.
  TableWriter& more = Writer(kTable, 2);
  EXPECT_FALSE(ids.count(InsertRow(more, RowText(5000))));
}

// A table's creation that a crash cut short leaves its directory entry and
// its rows' blocks, unknown to the catalogue after the restart, which then
// hands the same object id out again. The new table takes that entry over,
// empty: a second entry of the id gave the table two sets of chains, and
// its TRUNCATE (or DROP) emptied the leftover one while the table's own
// rows stayed, to come back after the next restart.
TEST_F(MemoryTableRows, ATableMadeAgainUnderTheIdOfAnInterruptedCreationTakesOverItsOneEntry) {
  const auto entries_naming = [this](int32_t id) {
    int count = 0;
    const int32_t capacity = LAYOUT_LOAD(Header(), MemoryFileHeader, directory_capacity);
    for (int32_t i = 0; i < capacity; ++i) {
      count += LAYOUT_LOAD(Header() + DirectoryEntryOffset(i), ObjectDirectoryEntry, object_id) == id ? 1 : 0;
    }
    return count;
  };
  TableWriter& interrupted = Writer(kTable, 0);
  for (int i = 0; i < 1500; ++i) InsertRow(interrupted, RowText(i));
  End(interrupted);
  std::vector<uint32_t> left = TableChain(kTable, false);
  for (uint32_t n : TableChain(kTable, true)) left.push_back(n);
  ASSERT_FALSE(left.empty());
  // The restart: the catalogue no longer knows the table.
  binder_.tables.erase(kTable);
  Reopen();
  ASSERT_EQ(Manager(kTable), nullptr);
  binder_.tables[kTable] = Table(kTable).info;
  ASSERT_EQ(AddTable(kTable), kOk);
  EXPECT_EQ(entries_naming(kTable), 1);
  EXPECT_EQ(LAYOUT_LOAD(Header(), MemoryFileHeader, object_count), 1);
  EXPECT_TRUE(TableChain(kTable, false).empty());
  EXPECT_TRUE(TableChain(kTable, true).empty());
  const std::vector<uint32_t> recycled = RecycleChain();
  for (uint32_t n : left) EXPECT_NE(std::find(recycled.begin(), recycled.end(), n), recycled.end()) << "block " << n;
  TableWriter& reader = Writer(kTable, 1);
  EXPECT_TRUE(Scan(reader).empty());
  // The table's own rows, then its TRUNCATE: nothing of it after a restart.
  TableWriter& writer = Writer(kTable, 2);
  for (int i = 0; i < 3; ++i) InsertRow(writer, RowText(i));
  End(writer);
  ASSERT_EQ(file_->TruncateObject(StorageCallContext{kBaseStamp, nullptr, nullptr}, kTable), kOk);
  Reopen();
  ASSERT_NE(Manager(kTable), nullptr);
  TableWriter& after = Writer(kTable, 3);
  EXPECT_TRUE(Scan(after).empty());
  EXPECT_EQ(entries_naming(kTable), 1);
}

TEST_F(MemoryTableRows, AScanOfAKilledSessionStopsAtTheNextBlock) {
  TableWriter& writer = Writer(kTable, 0);
  for (int i = 0; i < 3000; ++i) InsertRow(writer, RowText(i));
  End(writer);
  TableWriter& reader = Writer(kTable, 1);
  BlockContext context = For(reader);
  ScanCursor cursor;
  DataID id = 0;
  ASSERT_EQ(file_->NextScanDataID(context, cursor, &id), kOk);
  const int64_t first_block = DataIDBlock(id);
  hooks_.SetState(&reader.txn.info->transaction, 39);
  int32_t rc = kOk;
  int32_t rows = 1;
  while ((rc = file_->NextScanDataID(context, cursor, &id)) == kOk && id != 0) {
    EXPECT_EQ(DataIDBlock(id), first_block);
    ++rows;
  }
  EXPECT_EQ(rc, 39);
  EXPECT_GT(rows, 1);
}

TEST_F(MemoryTableRows, RecoveringADataIDOfAMissingBlockGivesObjectMissing) {
  TableWriter& writer = Writer(kTable, 0);
  const DataID id = InsertRow(writer, RowText(1));
  BlockContext context = For(writer);
  EXPECT_EQ(file_->RecoverDataID(context, MakeDataID(900, 1, file_->GetFileNumber()), 1, 100), kNullArgument);
  EXPECT_EQ(file_->RecoverDataID(context, id, 0, 100), kOk);
}

TEST_F(MemoryTableRows, ASingleRowTakesTheHoldersBlockAndReservesItsNeed) {
  TableWriter& writer = Writer(kTable, 0);
  BlockContext context = For(writer);
  uint32_t first = 0;
  ASSERT_EQ(file_->GetBlockToInsertData(context, &writer.cells.list, 100, &first), kOk);
  uint8_t* cell = nullptr;
  ASSERT_EQ(writer.cells.list.FindKey(first, &cell), kOk);
  ASSERT_NE(cell, nullptr);
  const int32_t share = file_->GetBlock(first)->GetFreeSize() - static_cast<int32_t>(0.1 * 262144);
  EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, reserved_bytes), share - 192);
  uint32_t second = 0;
  ASSERT_EQ(file_->GetBlockToInsertData(context, &writer.cells.list, 100, &second), kOk);
  EXPECT_EQ(second, first);
  EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, reserved_bytes), share - 384);
}

TEST_F(MemoryTableRows, AStatementHoldingNineBlocksGetsANewOne) {
  EmptyBlocks(3);
  TableWriter& writer = Writer(kTable, 0);
  BlockContext context = For(writer);
  // Nine cells of blocks of other files' numbers: the statement is full.
  for (uint32_t k = 1000; k < 1009; ++k) {
    uint8_t* cell = nullptr;
    ASSERT_EQ(writer.cells.list.Append(&cell), kOk);
    LAYOUT_STORE(cell, BlockLockCell, block_number, k);
  }
  uint32_t number = 0;
  ASSERT_EQ(file_->GetBlockToInsertData(context, &writer.cells.list, 100, &number), kOk);
  EXPECT_EQ(number, 4u);
  uint8_t* cell = nullptr;
  ASSERT_EQ(writer.cells.list.FindKey(number, &cell), kOk);
  EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, state), static_cast<uint8_t>(BlockLockCellState::kFromFreeSpace));
}

TEST_F(MemoryTableRows, TwoTransactionsInsertingAtOnceFillDifferentBlocks) {
  EmptyBlocks(2);
  TableWriter& a = Writer(kTable, 0);
  TableWriter& b = Writer(kTable, 1);
  BlockContext for_a = For(a);
  BlockContext for_b = For(b);
  uint32_t block_a = 0;
  uint32_t block_b = 0;
  ASSERT_EQ(file_->GetBlockToInsertData(for_a, &a.cells.list, 100, &block_a), kOk);
  ASSERT_EQ(file_->GetBlockToInsertData(for_b, &b.cells.list, 100, &block_b), kOk);
  EXPECT_NE(block_a, block_b);
  // Each keeps its own block for its next rows.
  uint32_t again_a = 0;
  uint32_t again_b = 0;
  ASSERT_EQ(file_->GetBlockToInsertData(for_a, &a.cells.list, 100, &again_a), kOk);
  ASSERT_EQ(file_->GetBlockToInsertData(for_b, &b.cells.list, 100, &again_b), kOk);
  EXPECT_EQ(again_a, block_a);
  EXPECT_EQ(again_b, block_b);
}

// Single inserts take no block lock, yet transactions inserting in turns
// keep to blocks of their own: a free block that another transaction
// fills is passed over, and each goes on filling the block it took.
TEST_F(MemoryTableRows, SingleInsertsOfTransactionsInTurnsFillBlocksOfTheirOwn) {
  EmptyBlocks(1);
  std::vector<TableWriter*> writers;
  for (uint16_t h = 0; h < 4; ++h) writers.push_back(&Writer(kTable, h));
  std::vector<std::set<uint32_t>> blocks(writers.size());
  for (int i = 0; i < 50; ++i) {
    for (size_t w = 0; w < writers.size(); ++w) {
      blocks[w].insert(static_cast<uint32_t>(DataIDBlock(InsertRow(*writers[w], RowText(i)))));
    }
  }
  std::set<uint32_t> all;
  for (size_t w = 0; w < writers.size(); ++w) {
    EXPECT_EQ(blocks[w].size(), 1u) << "writer " << w;
    all.insert(blocks[w].begin(), blocks[w].end());
  }
  EXPECT_EQ(all.size(), writers.size());
  EXPECT_EQ(all.count(1), 1u);  // the free block went to one of them
}

TEST_F(MemoryTableRows, ABlockThatOnlyCompactionRelievesIsCompactedIntoASpareFirst) {
  TableWriter& writer = Writer(kTable, 0);
  std::vector<DataID> ids;
  for (int i = 0; i < 2000; ++i) ids.push_back(InsertRow(writer, RowText(i)));
  const uint32_t number = static_cast<uint32_t>(DataIDBlock(ids.front()));
  End(writer);
  // Most rows of the first block deleted long ago: their room comes back
  // only by compaction.
  CMemoryBlock* block = file_->GetBlock(number);
  uint8_t* image = block->GetImage();
  int deleted = 0;
  for (DataID id : ids) {
    if (static_cast<uint32_t>(DataIDBlock(id)) != number || deleted++ % 8 == 0) continue;
    uint8_t* slot = image + FindSharedSlot(image, 262144, id);
    BLOCK_STORE(slot, RecordSlot, Stamp, int64_t{100});
    BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kDeleted));
  }
  ASSERT_GT(deleted, 100);
  LAYOUT_STORE(image, BlockHeader, RecyclableBytes, 262144 / 2);
  LAYOUT_STORE(image, BlockHeader, ChangeStamp, int64_t{100});
  // The block is listed full; put it back on the empty-block chain as a
  // candidate and let the next writer see every change as old.
  ASSERT_EQ(Manager(kTable)->MoveBlock(nullptr, number, false, true), kOk);
  Manager(kTable)->set_next_candidate(0);
  TableWriter& next = Writer(kTable, 2, 1000);
  BlockContext context = For(next);
  ASSERT_LT(file_->GetBlock(number)->GetFreeSize() - static_cast<int32_t>(0.2 * 262144), 192);
  ASSERT_EQ(file_->GetBlock(number)->NeedCompact(context, 192), 1);
  const int64_t mark = LAYOUT_LOAD(Header(), MemoryFileHeader, allocation_mark);
  uint32_t chosen = 0;
  ASSERT_EQ(file_->GetBlockToInsertData(context, &next.cells.list, 100, &chosen), kOk);
  EXPECT_EQ(chosen, number);
  uint8_t* cell = nullptr;
  ASSERT_EQ(next.cells.list.FindKey(number, &cell), kOk);
  ASSERT_NE(cell, nullptr);
  const uint8_t state = LAYOUT_LOAD(cell, BlockLockCell, state);
  EXPECT_TRUE(state == static_cast<uint8_t>(BlockLockCellState::kCompactedIntoNew) ||
              state == static_cast<uint8_t>(BlockLockCellState::kCompactedIntoRecycled));
  const auto spare = static_cast<uint32_t>(LAYOUT_LOAD(cell, BlockLockCell, free_or_new_block));
  EXPECT_NE(spare, number);
  // The compacted image now answers for the block; the old image went to
  // the recycle chain under the spare's number.
  EXPECT_GE(file_->GetBlock(number)->GetFreeSize() - static_cast<int32_t>(0.2 * 262144), 192);
  EXPECT_EQ(RecycleChain(), std::vector<uint32_t>{spare});
  EXPECT_GT(LAYOUT_LOAD(Header(), MemoryFileHeader, allocation_mark), mark);
  EXPECT_EQ(TableChain(kTable, true).front(), number);
  // The compaction and the exchange left nobody inside either image.
  for (uint32_t n : {number, spare}) {
    EXPECT_TRUE(formats::NoWriterInside(formats::BlockChangeGuard(file_->GetBlock(n)->GetImage()).load())) << n;
  }
  // Every row left still reads back.
  TableWriter& reader = Writer(kTable, 3);
  for (size_t i = 0; i < ids.size(); i += 8) {
    if (static_cast<uint32_t>(DataIDBlock(ids[i])) != number) continue;
    EXPECT_EQ(Read(reader, ids[i]), RowText(static_cast<int>(i))) << i;
  }
}

TEST_F(MemoryTableRows, InsertDataOnAFullBlockWithoutCompactionGivesNoSpace) {
  TableWriter& writer = Writer(kTable, 0);
  BlockContext context = For(writer);
  uint32_t number = 0;
  ASSERT_EQ(file_->AllocObjectBlock2(context, 4096, &number), kOk);
  CMemoryBlock* block = file_->GetBlock(number);
  // A slot whose bytes will not fit: the block is filled meanwhile.
  SlotRequest slot;
  slot.length = 1000;
  ASSERT_EQ(block->AllocRecordSlot(context, slot), kOk);
  const std::string filler(2000, 'f');
  DataID other = 0;
  {
    SlotRequest big;
    big.length = 2000;
    ASSERT_EQ(block->AllocRecordSlot(context, big), kOk);
    ASSERT_EQ(block->PutRecordData(context, RowWrite{big.id, 0, 2000, reinterpret_cast<const uint8_t*>(filler.data())}),
              kOk);
    other = big.id;
  }
  const std::string row(3000, 'r');
  EXPECT_EQ(file_->InsertData(context, RowWrite{slot.id, 0, 3000, reinterpret_cast<const uint8_t*>(row.data())}, false),
            kNoSpaceInBlock);
  EXPECT_EQ(Read(writer, other), filler);
}

// A statement's row changes through the file's row-file forms, as the
// server's steps make them: rows placed as a batch and written at their
// DataIDs, then locked and changed by a later transaction.
class MemoryTableRowChanges : public MemoryTableRows {
 protected:
  ITableRowFile& Rows() { return *file_; }
  int64_t Count(TableWriter& reader) {
    BlockContext context = For(reader);
    int64_t count = -1;
    EXPECT_EQ(Rows().CountTableRecords(context, &count), kOk);
    return count;
  }
  uint8_t HeaderChanged() const { return LAYOUT_LOAD(Header(), MemoryFileHeader, changed); }
};

TEST_F(MemoryTableRowChanges, ChangesAreSeenByTheirTransactionAndAfterItsEndByOthers) {
  TableWriter& writer = Writer(kTable, 0);
  const std::vector<DataID> ids = Place(writer, {"first", "second", "third"});
  ReleaseBlocks(writer);
  End(writer);
  TableWriter& changer = Writer(kTable, 1);
  BlockContext context = For(changer);
  for (DataID id : {ids[0], ids[1]}) {
    DataID locked = id;
    ASSERT_EQ(Rows().LockRecord(context, &locked, 2, 0), kOk);
    EXPECT_EQ(locked, id);
  }
  ASSERT_EQ(Rows().UpdateData(context, Write(ids[0], "1st")), kOk);
  ASSERT_EQ(Rows().DeleteData(context, ids[1]), kOk);
  EXPECT_EQ(ReadBy(changer, ids[0]), "1st");
  EXPECT_EQ(ReadBy(changer, ids[1]), "<none>");
  EXPECT_EQ(Count(changer), 2);
  // Another transaction begun before the end still reads the rows as they were.
  TableWriter& early = Writer(kTable, 2);
  EXPECT_EQ(ReadBy(early, ids[0]), "first");
  EXPECT_EQ(ReadBy(early, ids[1]), "second");
  End(changer);
  End(early);
  TableWriter& late = Writer(kTable, 3);
  EXPECT_EQ(ReadBy(late, ids[0]), "1st");
  EXPECT_EQ(ReadBy(late, ids[1]), "<none>");
  EXPECT_EQ(ReadBy(late, ids[2]), "third");
  EXPECT_EQ(Count(late), 2);
  EXPECT_EQ(Scan(late).size(), 3u);  // the deleted row's slot is still in use for older readers
}

TEST_F(MemoryTableRowChanges, TakingBackGivesEachRowItsFormerState) {
  TableWriter& writer = Writer(kTable, 0);
  const std::vector<DataID> ids = Place(writer, {"kept", "moved", "deleted"});
  ReleaseBlocks(writer);
  End(writer);
  const int64_t written = writer.txn.context.stamp;
  TableWriter& changer = Writer(kTable, 1);
  BlockContext context = For(changer);
  // A new row freed again, a deleted row restored, a moved row moved back.
  const std::vector<DataID> added = Place(changer, {"new row"});
  ASSERT_EQ(Rows().FreeData(context, added[0]), kOk);
  EXPECT_EQ(ReadBy(changer, added[0]), "<none>");
  for (DataID id : {ids[1], ids[2]}) {
    DataID locked = id;
    ASSERT_EQ(Rows().LockRecord(context, &locked, 2, 0), kOk);
  }
  ASSERT_EQ(Rows().DeleteData(context, ids[2]), kOk);
  ASSERT_EQ(Rows().RestoreData(context, ids[2], written), kOk);
  // The grown row's new place, reserved as an update that does not fit
  // reserves it.
  BatchRow target{300, 0};
  ASSERT_EQ(Rows().AllocRecordBatch(context, &changer.cells.list, &target, 1), kOk);
  ASSERT_EQ(Rows().MoveData(context, Write(target.id, std::string(300, 'm')), ids[1]), kOk);
  EXPECT_EQ(ReadBy(changer, ids[1]), std::string(300, 'm'));
  ASSERT_EQ(Rows().TakeBackMove(context, Write(ids[1], "moved"), target.id), kOk);
  ReleaseBlocks(changer);
  End(changer);
  TableWriter& reader = Writer(kTable, 2);
  EXPECT_EQ(ReadBy(reader, ids[0]), "kept");
  EXPECT_EQ(ReadBy(reader, ids[1]), "moved");
  EXPECT_EQ(ReadBy(reader, ids[2]), "deleted");
  EXPECT_EQ(Count(reader), 3);
}

TEST_F(MemoryTableRowChanges, EveryChangeMarksTheFileForTheNextSave) {
  TableWriter& writer = Writer(kTable, 0);
  std::vector<uint8_t> copy(static_cast<size_t>(LAYOUT_LOAD(Header(), MemoryFileHeader, data_start)));
  BlockContext context = For(writer);
  const auto save = [&] {
    ASSERT_EQ(file_->CopyHeaderForSave(nullptr, copy.data(), static_cast<int64_t>(copy.size())), kOk);
    ASSERT_EQ(HeaderChanged(), 0);
  };
  save();
  const std::vector<DataID> ids = Place(writer, {"a", "b"});
  EXPECT_EQ(HeaderChanged(), 1);
  save();
  ASSERT_EQ(Rows().UpdateData(context, Write(ids[0], "c")), kOk);
  EXPECT_EQ(HeaderChanged(), 1);
  save();
  ASSERT_EQ(Rows().DeleteData(context, ids[1]), kOk);
  EXPECT_EQ(HeaderChanged(), 1);
  save();
  ASSERT_EQ(Rows().AdjustObjectCounters(context, 2, 1), kOk);
  EXPECT_EQ(HeaderChanged(), 1);
  int64_t* rows = nullptr;
  int64_t* second = nullptr;
  uint8_t* entry = nullptr;
  ASSERT_EQ(file_->FindObjectEntry(kTable, 1, &rows, &second, &entry), kOk);
  // The counter sits unaligned in its packed entry: read as bytes.
  int64_t counted = 0;
  std::memcpy(&counted, rows, sizeof counted);
  EXPECT_EQ(counted, 1);
}

// The persistence service copies a block only while no change is inside
// it: every row change enters its blocks' change guards and leaves them,
// so that afterwards nobody is inside and each block's word has counted
// the change that ended.
TEST_F(MemoryTableRowChanges, EveryRowChangeEntersAndLeavesItsBlocksChangeGuards) {
  TableWriter& writer = Writer(kTable, 0);
  const std::vector<DataID> ids = Place(writer, {"kept", "moved", "deleted"});
  ReleaseBlocks(writer);
  End(writer);
  const int64_t written = writer.txn.context.stamp;
  TableWriter& changer = Writer(kTable, 1);
  BlockContext context = For(changer);
  const std::vector<DataID> added = Place(changer, {"new row"});
  BatchRow target{300, 0};
  ASSERT_EQ(Rows().AllocRecordBatch(context, &changer.cells.list, &target, 1), kOk);
  ASSERT_NE(DataIDBlock(target.id), DataIDBlock(ids[1]));
  const auto guard = [this](DataID id) {
    return formats::BlockChangeGuard(file_->GetBlockByDataID(id)->GetImage()).load();
  };
  struct Change {
    const char* what;
    DataID first;
    DataID second;  // a second block the change writes, or 0
    std::function<int32_t()> run;
  };
  DataID locked = ids[1];
  const Change changes[] = {
      {"lock", ids[1], 0, [&] { return Rows().LockRecord(context, &locked, 2, 0); }},
      {"update", ids[0], 0, [&] { return Rows().UpdateData(context, Write(ids[0], "KEPT")); }},
      {"delete", ids[2], 0, [&] { return Rows().DeleteData(context, ids[2]); }},
      {"restore", ids[2], 0, [&] { return Rows().RestoreData(context, ids[2], written); }},
      {"free", added[0], 0, [&] { return Rows().FreeData(context, added[0]); }},
      {"move", ids[1], target.id,
       [&] { return Rows().MoveData(context, Write(target.id, std::string(300, 'm')), ids[1]); }},
      {"take back a move", ids[1], target.id,
       [&] { return Rows().TakeBackMove(context, Write(ids[1], "moved"), target.id); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const uint32_t first = guard(c.first);
    const uint32_t second = c.second != 0 ? guard(c.second) : 0;
    ASSERT_EQ(c.run(), kOk);
    EXPECT_TRUE(formats::NoWriterInside(guard(c.first)));
    EXPECT_GT(guard(c.first), first);
    if (c.second != 0) {
      EXPECT_TRUE(formats::NoWriterInside(guard(c.second)));
      EXPECT_GT(guard(c.second), second);
    }
  }
  ReleaseBlocks(changer);
  End(changer);
}

// A server killed inside a row change leaves its count in the block's
// guard, and the image outlives it in the persistence service. The next
// server's file binds the block with nobody inside, or every later save
// would wait on the dead writer.
TEST_F(MemoryTableRowChanges, AReopenedFileClearsTheCountOfAWriterThatDiedInside) {
  TableWriter& writer = Writer(kTable, 0);
  const std::vector<DataID> ids = Place(writer, {"row"});
  ReleaseBlocks(writer);
  End(writer);
  formats::EnterBlockChange(file_->GetBlockByDataID(ids[0])->GetImage());
  Reopen();
  EXPECT_EQ(formats::BlockChangeGuard(file_->GetBlockByDataID(ids[0])->GetImage()).load(), 0u);
}

TEST_F(MemoryTableRowChanges, ADataIDOutsideTheFileChangesNothing) {
  TableWriter& writer = Writer(kTable, 0);
  BlockContext context = For(writer);
  const DataID missing = MakeDataID(900, 1, file_->GetFileNumber());
  std::vector<uint8_t> copy(static_cast<size_t>(LAYOUT_LOAD(Header(), MemoryFileHeader, data_start)));
  ASSERT_EQ(file_->CopyHeaderForSave(nullptr, copy.data(), static_cast<int64_t>(copy.size())), kOk);
  DataID lock = missing;
  DataID moved = 0;
  RowReadRequest request;
  request.data_id = missing;
  EXPECT_EQ(Rows().UpdateData(context, Write(missing, "x")), kBlockNotInFile);
  EXPECT_EQ(Rows().DeleteData(context, missing), kBlockNotInFile);
  EXPECT_EQ(Rows().FreeData(context, missing), kBlockNotInFile);
  EXPECT_EQ(Rows().RestoreData(context, missing, 1), kBlockNotInFile);
  EXPECT_EQ(Rows().BindUpdateDataID(context, &writer.cells.list, 10, missing, &moved), kBlockNotInFile);
  EXPECT_EQ(Rows().ReadRecord(context, request), kBlockNotInFile);
  EXPECT_EQ(Rows().LockRecord(context, &lock, 2, 0), kBlockNotInFile);
  EXPECT_EQ(Rows().LockRecord(context, &lock, 9, 0), kBadArgument);
  EXPECT_EQ(HeaderChanged(), 0);
}

}  // namespace
}  // namespace trelun::testing
