// Rows of a cached table placed, read, changed and deleted through the
// file's slots on pinned cache copies, and the blocks' moves between their
// table's chains as their free space changes.
#include <map>
#include <string>

#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_table_fixture.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::storage::testing {
namespace {

class CachedTableRows : public CachedOneTableFixture {
 protected:
  DataID InsertRow(const std::string& bytes) { return PlaceRow(*writer_, table_manager_, bytes); }
  std::string ReadRow(Txn& txn, DataID id) { return ReadRowOf(txn, table_manager_, id); }
  static std::string RowText(int i, size_t size) {
    std::string text = "row " + std::to_string(i) + " ";
    text.resize(size, static_cast<char>('a' + i % 26));
    return text;
  }
};

TEST_F(CachedTableRows, InsertedRowsReadBackByDataIdAcrossBlocks) {
  std::map<DataID, std::string> rows;
  for (int i = 0; i < 600; ++i) rows[InsertRow(RowText(i, 100))] = RowText(i, 100);
  EXPECT_EQ(rows.size(), 600u);
  EXPECT_GT(table_manager_->GetBlockCount(), 3);
  for (const auto& [id, bytes] : rows) {
    EXPECT_EQ(DataIDFile(id), kTableFileNumber);
    EXPECT_EQ(ReadRow(*writer_, id), bytes);
  }
  // Every block the rows went to is in the change list, and none is
  // claimed once its rows are placed.
  table_manager_->VisitBlocks([&](TableBlockNode& node) {
    EXPECT_TRUE(writer_->info->current_modified->Contains(kTableFileNumber, node.block_number));
    EXPECT_EQ(node.block->state().claim.load(), kBlockUnclaimed);
  });
}

TEST_F(CachedTableRows, AFilledBlockMovesToTheFullChainAtTheInsertLimit) {
  const DataID first = InsertRow(RowText(0, 200));
  const auto number = static_cast<uint32_t>(DataIDBlock(first));
  EXPECT_TRUE(table_manager_->HasBlock(number, kOnFreeSpaceChain));
  CTableBlock* block = file_->FindTableBlock(number);
  int i = 1;
  while (table_manager_->HasBlock(number, kOnFreeSpaceChain) && i < 200) InsertRow(RowText(i++, 200));
  EXPECT_TRUE(table_manager_->HasBlock(number, kOnFullChain));
  // It moved when its free ratio reached the limit, not before.
  EXPECT_LE(block->GetFreeRatio(), kRelistInsertRatio);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Entry(0), formats::TableObjectEntry, FullChainHead), static_cast<int32_t>(number));
}

TEST_F(CachedTableRows, UpdateAndDeleteWorkOnTheCachedCopy) {
  const DataID id = InsertRow(RowText(1, 120));
  BlockContext context = ContextFor(*writer_, table_manager_);
  const std::string changed = RowText(2, 80);
  const RowWrite row{id, 0, static_cast<int32_t>(changed.size()), reinterpret_cast<const uint8_t*>(changed.data())};
  ASSERT_EQ(file_->UpdateData(context, row), kOk);
  EXPECT_EQ(ReadRow(*writer_, id), changed);
  ASSERT_EQ(file_->DeleteData(context, id), kOk);
  RowReadRequest request;
  request.data_id = id;
  ASSERT_EQ(file_->ReadRecord(context, request), kOk);
  EXPECT_EQ(request.data, nullptr);
}

TEST_F(CachedTableRows, ADataIdOfAnotherFileOrBlockIsRefused) {
  BlockContext context = ContextFor(*writer_, table_manager_);
  RowReadRequest request;
  request.data_id = MakeDataID(1, 1, kTableFileNumber + 1);
  EXPECT_EQ(file_->ReadRecord(context, request), kDataIdToPointerFailed);
  request.data_id = MakeDataID(77, 1, kTableFileNumber);
  EXPECT_EQ(file_->ReadRecord(context, request), kDataIdToPointerFailed);
  const std::string bytes = "x";
  const RowWrite row{MakeDataID(77, 1, kTableFileNumber), 0, 1, reinterpret_cast<const uint8_t*>(bytes.data())};
  EXPECT_EQ(file_->InsertData(context, row, true), kDataIdToPointerFailed);
}

// A block of the file that no table owns holds no row: a row operation on a
// DataID in it names nothing (as a block past the file does), which is what
// lets the start take back a killed statement's rows in blocks whose
// ownership never reached the disk (the start reads such a block as owned
// by none; here its owner is taken away).
TEST_F(CachedTableRows, ADataIdInABlockNoTableOwnsNamesNothing) {
  const DataID id = InsertRow(RowText(0, 100));
  CTableBlock* block = file_->FindTableBlock(static_cast<uint32_t>(DataIDBlock(id)));
  ASSERT_NE(block, nullptr);
  const uint32_t owner = block->object_id();
  block->set_object_id(0);
  BlockContext context = ContextFor(*writer_, table_manager_);
  EXPECT_EQ(file_->FreeData(context, id), kDataIdToPointerFailed);
  EXPECT_EQ(file_->DeleteData(context, id), kDataIdToPointerFailed);
  EXPECT_EQ(file_->RestoreData(context, id, writer_->context.stamp), kDataIdToPointerFailed);
  block->set_object_id(owner);
  EXPECT_EQ(ReadRow(*writer_, id), RowText(0, 100));
}

TEST_F(CachedTableRows, ARowWithoutRoomIsPlacedAfterCompactionOnlyWhenAsked) {
  // One block filled, then most of its rows deleted by the writer.
  std::vector<DataID> ids{InsertRow(RowText(0, 400))};
  const auto number = static_cast<uint32_t>(DataIDBlock(ids[0]));
  for (int i = 1; i < 200; ++i) {
    const DataID id = InsertRow(RowText(i, 400));
    if (static_cast<uint32_t>(DataIDBlock(id)) != number) break;
    ids.push_back(id);
  }
  BlockContext writing = ContextFor(*writer_, table_manager_);
  for (size_t i = 1; i < ids.size(); ++i) ASSERT_EQ(file_->DeleteData(writing, ids[i]), kOk);
  const int64_t deleted_at = writer_->context.stamp;
  // A transaction whose oldest reader still sees the deleted rows, and
  // one for which every reader has passed them.
  Txn& kept = Writer(deleted_at + 10);
  Txn& passed = Writer(deleted_at + 20);
  passed.info->transaction.snapshot.horizon = deleted_at + 15;
  BlockContext keeping = ContextFor(kept, table_manager_);
  BlockContext compacting = ContextFor(passed, table_manager_);
  CTableBlock* block = file_->FindTableBlock(number);
  SlotRequest slot;
  slot.length = 8;
  ASSERT_EQ(block->AllocRecordSlot(keeping, slot), kOk);
  const std::string big(static_cast<size_t>(block->GetFreeSize()) + 200, 'B');
  const RowWrite row{slot.id, 0, static_cast<int32_t>(big.size()), reinterpret_cast<const uint8_t*>(big.data())};
  // A refusal is logged as a failure without compaction (119014001) or
  // after it (119014002).
  trelun::testing::TraceCapture trace;
  const auto logged = [&trace](int32_t code) {
    int count = 0;
    for (const auto& line : trace.Lines()) count += line.code == code ? 1 : 0;
    return count;
  };
  EXPECT_EQ(file_->InsertData(keeping, row, false), kAllocateRowSpaceFailed);
  EXPECT_EQ(logged(119014001), 1);
  // Compaction keeps rows an older snapshot may still read: tried once, refused.
  EXPECT_EQ(file_->InsertData(keeping, row, true), kAllocateRowSpaceFailed);
  EXPECT_EQ(logged(119014002), 1);
  EXPECT_EQ(file_->InsertData(compacting, row, false), kAllocateRowSpaceFailed);
  EXPECT_EQ(logged(119014001), 2);
  ASSERT_EQ(file_->InsertData(compacting, row, true), kOk);
  EXPECT_EQ(logged(119014001), 2);
  EXPECT_EQ(logged(119014002), 1);
  EXPECT_EQ(ReadRow(passed, slot.id), big);
  EXPECT_EQ(ReadRow(passed, ids[0]), RowText(0, 400));
}

TEST_F(CachedTableRows, AChangedBlockIsRelistedAtTheFreeRatioLimitAccordingToWhatCompactionWouldGive) {
  BlockContext context = ContextFor(*writer_, table_manager_);
  CacheBlockGuard guard(cache_.get());
  uint32_t first = 0;
  uint32_t second = 0;
  ASSERT_EQ(file_->AllocFileBlock(context, guard, *table_manager_, kBlock, &first), kOk);
  ASSERT_EQ(file_->AllocFileBlock(context, guard, *table_manager_, kBlock, &second), kOk);
  file_->Unclaim(*file_->FindTableBlock(first));
  file_->Unclaim(*file_->FindTableBlock(second));
  // Rows placed in a block directly, as a reservation places them.
  auto place = [&](uint32_t number, int32_t size) {
    CTableBlock* block = file_->FindTableBlock(number);
    const std::string bytes(static_cast<size_t>(size), 'p');
    SlotRequest slot;
    slot.length = size;
    EXPECT_EQ(block->AllocRecordSlot(context, slot), kOk);
    const RowWrite row{slot.id, 0, size, reinterpret_cast<const uint8_t*>(bytes.data())};
    EXPECT_EQ(block->PutRecordData(context, row), kOk);
    return slot.id;
  };
  // The first block: a small row grows until its free ratio is 0.4 or
  // less; little would come back from compaction: the full chain.
  const DataID grows = place(first, 100);
  CTableBlock* one = file_->FindTableBlock(first);
  const std::string grown(static_cast<size_t>(one->GetFreeSize() * 0.65), 'g');
  ASSERT_EQ(file_->UpdateData(context, RowWrite{grows, 0, static_cast<int32_t>(grown.size()),
                                                reinterpret_cast<const uint8_t*>(grown.data())}),
            kOk);
  EXPECT_LE(one->GetFreeRatio(), kRelistFreeRatio);
  EXPECT_TRUE(table_manager_->HasBlock(first, kOnFullChain));

  // The second block: most of its bytes belong to deleted rows, so it
  // stays on the free-space chain, at its tail.
  std::vector<DataID> rows;
  for (int i = 0; i < 6; ++i) rows.push_back(place(second, 2000));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(file_->DeleteData(context, rows[i]), kOk);
  CTableBlock* two = file_->FindTableBlock(second);
  const std::string filler(static_cast<size_t>(two->GetFreeSize() * 0.5), 'f');
  ASSERT_EQ(file_->UpdateData(context, RowWrite{rows[5], 0, static_cast<int32_t>(filler.size()),
                                                reinterpret_cast<const uint8_t*>(filler.data())}),
            kOk);
  EXPECT_LE(two->GetFreeRatio(), kRelistFreeRatio);
  EXPECT_GT(two->GetRecycleRatio(), kRelistRecyclableRatio);
  EXPECT_TRUE(table_manager_->HasBlock(second, kOnFreeSpaceChain));
  EXPECT_EQ(table_manager_->insert_cursor()->block_number, second);
}

}  // namespace
}  // namespace trelun::storage::testing
