// Rows of a cached table placed, read, changed and deleted through the
// file's slots on pinned cache copies, and the blocks' moves between their
// table's chains as their free space changes.
#include <map>
#include <string>

#include "server/storage/tests/support/cached_table_fixture.h"

namespace trelun::storage::testing {
namespace {

class CachedTableRows : public CachedTableFixture {
 protected:
  void SetUp() override {
    CachedTableFixture::SetUp();
    MakeFile();
    ASSERT_EQ(Open(), kOk);
    writer_ = &Writer();
    manager_ = AddTable(*writer_);
    ASSERT_NE(manager_, nullptr);
  }
  DataID InsertRow(const std::string& bytes) {
    BlockContext context = ContextFor(*writer_, manager_);
    DataID id = 0;
    EXPECT_EQ(file_->InsertRecord(context, reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<int32_t>(bytes.size()), &id),
              kOk);
    return id;
  }
  std::string ReadRow(Txn& txn, DataID id) {
    BlockContext context = ContextFor(txn, manager_);
    RowReadRequest request;
    request.data_id = id;
    EXPECT_EQ(file_->ReadRecord(context, request), kOk);
    return Text(request.data, request.length);
  }
  static std::string RowText(int i, size_t size) {
    std::string text = "row " + std::to_string(i) + " ";
    text.resize(size, static_cast<char>('a' + i % 26));
    return text;
  }

  Txn* writer_ = nullptr;
  CTableManage* manager_ = nullptr;
};

TEST_F(CachedTableRows, InsertedRowsReadBackByDataIdAcrossBlocks) {
  std::map<DataID, std::string> rows;
  for (int i = 0; i < 600; ++i) rows[InsertRow(RowText(i, 100))] = RowText(i, 100);
  EXPECT_EQ(rows.size(), 600u);
  EXPECT_GT(manager_->GetBlockCount(), 3);
  for (const auto& [id, bytes] : rows) {
    EXPECT_EQ(DataIDFile(id), kTableFileNumber);
    EXPECT_EQ(ReadRow(*writer_, id), bytes);
  }
  // Every block the rows went to is in the change list, and none is
  // claimed once its rows are placed.
  manager_->VisitBlocks([&](TableBlockNode& node) {
    EXPECT_TRUE(writer_->info->current_modified->Contains(kTableFileNumber, node.block_number));
    EXPECT_EQ(node.block->state().claim.load(), kBlockUnclaimed);
  });
}

TEST_F(CachedTableRows, AFilledBlockMovesToTheFullChainAtTheInsertLimit) {
  const DataID first = InsertRow(RowText(0, 200));
  const auto number = static_cast<uint32_t>(DataIDBlock(first));
  EXPECT_TRUE(manager_->HasBlock(number, kOnFreeSpaceChain));
  CTableBlock* block = file_->FindTableBlock(number);
  int i = 1;
  while (manager_->HasBlock(number, kOnFreeSpaceChain) && i < 200) InsertRow(RowText(i++, 200));
  EXPECT_TRUE(manager_->HasBlock(number, kOnFullChain));
  // It moved when its free ratio reached the limit, not before.
  EXPECT_LE(block->GetFreeRatio(), kRelistInsertRatio);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Entry(0), formats::TableObjectEntry, FullChainHead), static_cast<int32_t>(number));
}

TEST_F(CachedTableRows, UpdateAndDeleteWorkOnTheCachedCopy) {
  const DataID id = InsertRow(RowText(1, 120));
  BlockContext context = ContextFor(*writer_, manager_);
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
  BlockContext context = ContextFor(*writer_, manager_);
  RowReadRequest request;
  request.data_id = MakeDataID(1, 1, kTableFileNumber + 1);
  EXPECT_EQ(file_->ReadRecord(context, request), kDataIdToPointerFailed);
  request.data_id = MakeDataID(77, 1, kTableFileNumber);
  EXPECT_EQ(file_->ReadRecord(context, request), kDataIdToPointerFailed);
  const std::string bytes = "x";
  const RowWrite row{MakeDataID(77, 1, kTableFileNumber), 0, 1, reinterpret_cast<const uint8_t*>(bytes.data())};
  EXPECT_EQ(file_->InsertData(context, row, true), kDataIdToPointerFailed);
}

TEST_F(CachedTableRows, ARowWithoutRoomIsRefusedUnlessCompactionIsAsked) {
  // Fill one block, then delete most of its rows as a transaction that
  // every reader has seen end: compaction gives their room back.
  std::vector<DataID> ids;
  const DataID first = InsertRow(RowText(0, 400));
  ids.push_back(first);
  const auto number = static_cast<uint32_t>(DataIDBlock(first));
  for (int i = 1; i < 200; ++i) {
    const DataID id = InsertRow(RowText(i, 400));
    if (static_cast<uint32_t>(DataIDBlock(id)) != number) break;
    ids.push_back(id);
  }
  BlockContext context = ContextFor(*writer_, manager_);
  for (size_t i = 1; i < ids.size(); ++i) ASSERT_EQ(file_->DeleteData(context, ids[i]), kOk);
  CTableBlock* block = file_->FindTableBlock(number);
  // A slot reserved for a row far larger than the gap left.
  SlotRequest slot;
  slot.length = 8;
  ASSERT_EQ(block->AllocRecordSlot(context, slot), kOk);
  const std::string big(static_cast<size_t>(block->GetFreeSize()) + 200, 'B');
  const RowWrite row{slot.id, 0, static_cast<int32_t>(big.size()), reinterpret_cast<const uint8_t*>(big.data())};
  EXPECT_EQ(file_->InsertData(context, row, false), kAllocateRowSpaceFailed);
  const int32_t with = file_->InsertData(context, row, true);
  // Rows deleted by a running transaction are kept by compaction: the
  // retry happens once and is refused the same way.
  EXPECT_EQ(with, kAllocateRowSpaceFailed);
}

}  // namespace
}  // namespace trelun::storage::testing
