// A statement's row writes on a cached table file, over a real file in a
// buffer cache: new rows get DataIDs reserved together and are written
// there, changed rows are written in place or moved when they outgrow
// their room, deleted rows are marked and brought back, a revert takes a
// new row out of its slot, the statement's blocks are let go at its end
// with the row counter settled once; inside a transaction every change is
// in the session's undo chain and its undo takes the row back. A row read
// for change is locked first and tells whether it is as the query read it,
// gone, or changed and committed since.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/host/wiring/host_row_reader.h"
#include "server/host/wiring/host_data_file.h"
#include "server/host/start/host_replay_data_file.h"
#include "server/sql/statement_rows/table_node.h"
#include "server/host/transactions/host_undo_rows.h"
#include "server/storage/records/record_head.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/storage/tests/support/cached_table_fixture.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/transaction/undo_chain.h"

namespace trelun::storage::testing {
namespace {

// The heads of one table node, in order.
class VectorHeads final : public IRecordHeadList {
 public:
  int32_t MoveFirst(CExecuteContext&, uint8_t*, uint32_t* count) override {
    next_ = 0;
    *count = static_cast<uint32_t>(heads.size());
    return kOk;
  }
  int32_t NextRecordHead(RecordHeadRecord** head, uint32_t* handle) override {
    *head = next_ < heads.size() ? &heads[next_] : nullptr;
    *handle = static_cast<uint32_t>(++next_);
    return kOk;
  }
  std::vector<RecordHeadRecord> heads;

 private:
  size_t next_ = 0;
};

RecordHeadRecord NewRowHead(uint32_t length) {
  RecordHeadRecord head{};
  head.kind = static_cast<uint8_t>(RecordHeadKind::kInsert);
  head.new_length = length;
  return head;
}

RecordView ViewOf(const std::string& bytes) {
  return RecordView{reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
}

std::string Bytes(size_t length, char fill) { return std::string(length, fill); }

class HostDataFileTest : public CachedOneTableFixture {
 protected:
  void SetUp() override {
    CachedOneTableFixture::SetUp();
    table_->m_pDataFile = static_cast<IVirtualMemoryFile*>(file_.get());
    table_->m_pObjectManage = static_cast<IVirtualObjectManage*>(table_manager_);
    services_.record_heads = &heads_;
  }
  void TearDown() override {
    table_->m_pDataFile = nullptr;
    table_->m_pObjectManage = nullptr;
    CachedOneTableFixture::TearDown();
  }
  HostDataFileParts Parts() {
    HostDataFileParts parts;
    parts.zone = zone_.get();
    parts.stamps = stamps_.get();
    parts.waits = waits_;
    return parts;
  }
  // A statement of a new transaction holding the table's lock, with its
  // arena and the test's heads.
  CExecuteContext& Begin(CachedStatement& statement) {
    Txn& txn = Writer();
    BeginStatement(statement, txn, table_manager_);
    txn.context.arena = &statement.arena;
    txn.context.services = &services_;
    txn.context.current_object = table_;
    return txn.context;
  }
  // The version `txn` reads; "<none>" when it sees no row.
  std::string Read(Txn& txn, DataID id) {
    BlockContext context = ContextFor(txn, table_manager_);
    RowReadRequest request;
    request.data_id = id;
    EXPECT_EQ(file_->ReadRecord(context, request), kOk);
    return request.data == nullptr ? "<none>" : Text(request.data, request.length);
  }
  uint8_t LockModeOf(DataID id) {
    CTableBlock* block = file_->FindTableBlock(static_cast<uint32_t>(DataIDBlock(id)));
    return block != nullptr ? block->state().lock_mode.load() : uint8_t{255};
  }
  int64_t RowCounter() { return BYTE_LAYOUT_LOAD(table_manager_->entry(), formats::TableObjectEntry, CounterA); }
  // Places `rows` new rows through the statement: their DataIDs.
  std::vector<DataID> InsertRows(HostDataFile& rows, CExecuteContext& context, const std::vector<std::string>& images) {
    heads_.heads.clear();
    for (const std::string& image : images) heads_.heads.push_back(NewRowHead(static_cast<uint32_t>(image.size())));
    uint8_t node[104] = {};
    EXPECT_EQ(rows.PlaceNewRows(context, node, static_cast<uint32_t>(images.size())), kOk);
    std::vector<DataID> ids;
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(rows.InsertData(context, heads_.heads[i], ViewOf(images[i])), kOk) << i;
      ids.push_back(static_cast<DataID>(heads_.heads[i].data_id));
    }
    return ids;
  }
  Txn& TxnOf(CExecuteContext& context) {
    for (auto& txn : txns_) {
      if (&txn->context == &context) return *txn;
    }
    ADD_FAILURE() << "no such transaction";
    return *txns_.front();
  }

  VectorHeads heads_;
  TableKindServices services_;
};

TEST_F(HostDataFileTest, NewRowsAreWrittenAtReservedIdsAndTheStatementEndSettlesBlocksAndCounter) {
  CachedStatement statement;
  CExecuteContext& context = Begin(statement);
  const int64_t before = RowCounter();
  std::vector<DataID> ids;
  {
    HostDataFile rows(Parts());
    ids = InsertRows(rows, context, {Bytes(40, 'a'), Bytes(300, 'b'), Bytes(7, 'c')});
    // A skipped head and one placed already get no new row.
    RecordHeadRecord skipped = NewRowHead(10);
    skipped.flags = kRecordHeadSkipped;
    heads_.heads = {skipped};
    uint8_t node[104] = {};
    ASSERT_EQ(rows.PlaceNewRows(context, node, 1), kOk);
    EXPECT_EQ(static_cast<uint64_t>(heads_.heads[0].data_id), 0u);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_EQ(Read(TxnOf(context), ids[1]), Bytes(300, 'b'));
    // The statement holds the blocks it filled until its end.
    EXPECT_EQ(LockModeOf(ids[0]), kBlockLockMutex);
    EXPECT_EQ(RowCounter(), before);
    CExecuteContext copy = context;
    EXPECT_EQ(rows.ReleaseTable(copy), kOk);
    EXPECT_EQ(RowCounter(), before + 3);
    // A second release settles nothing twice.
    EXPECT_EQ(rows.ReleaseAll(), kOk);
    EXPECT_EQ(RowCounter(), before + 3);
  }
  for (DataID id : ids) EXPECT_EQ(LockModeOf(id), 0) << id;
  EXPECT_EQ(Read(TxnOf(context), ids[0]), Bytes(40, 'a'));
  EXPECT_EQ(Read(TxnOf(context), ids[2]), Bytes(7, 'c'));
}

TEST_F(HostDataFileTest, ARevertTakesNewRowsOutAndPutsDeletedOnesBack) {
  CachedStatement statement;
  CExecuteContext& context = Begin(statement);
  const int64_t before = RowCounter();
  HostDataFile rows(Parts());
  const std::vector<DataID> ids = InsertRows(rows, context, {Bytes(20, 'x'), Bytes(20, 'y'), Bytes(20, 'z')});
  // The third row's statement failed: its rows go in reverse.
  for (size_t i = heads_.heads.size(); i-- > 0;) EXPECT_EQ(rows.RemoveInsertedRow(context, heads_.heads[i]), kOk);
  // A head that never got its row has nothing to take back.
  RecordHeadRecord unplaced = NewRowHead(20);
  EXPECT_EQ(rows.RemoveInsertedRow(context, unplaced), kOk);
  for (DataID id : ids) EXPECT_EQ(Read(TxnOf(context), id), "<none>");

  RecordHeadRecord deleted{};
  deleted.kind = static_cast<uint8_t>(RecordHeadKind::kDelete);
  const std::vector<DataID> kept = InsertRows(rows, context, {Bytes(30, 'k')});
  deleted.data_id = kept[0];
  ASSERT_EQ(rows.DeleteRow(context, deleted), kOk);
  EXPECT_EQ(Read(TxnOf(context), kept[0]), "<none>");
  ASSERT_EQ(rows.RestoreDeletedRow(context, deleted), kOk);
  EXPECT_EQ(Read(TxnOf(context), kept[0]), Bytes(30, 'k'));
  ASSERT_EQ(rows.ReleaseAll(), kOk);
  EXPECT_EQ(RowCounter(), before + 1);  // three placed and taken back, one kept
}

TEST_F(HostDataFileTest, AChangedRowIsWrittenInPlaceOrMovedWhenItOutgrowsItsRoom) {
  CachedStatement statement;
  CExecuteContext& context = Begin(statement);
  HostDataFile rows(Parts());
  // One batch: the first block keeps only its headroom free.
  std::vector<std::string> images = {Bytes(50, 'o'), Bytes(50, 'p')};
  for (int i = 0; i < 30; ++i) images.push_back(Bytes(500, 'f'));
  const std::vector<DataID> ids = InsertRows(rows, context, images);
  RecordHeadRecord head{};
  head.kind = static_cast<uint8_t>(RecordHeadKind::kUpdate);
  head.data_id = ids[0];
  const std::string same_size = Bytes(50, 'O');
  head.new_length = static_cast<uint32_t>(same_size.size());
  ASSERT_EQ(rows.RewriteRow(context, head), kOk);
  EXPECT_EQ(static_cast<uint64_t>(head.moved_to), 0u);
  ASSERT_EQ(rows.UpdateData(context, head, ViewOf(same_size)), kOk);
  EXPECT_EQ(Read(TxnOf(context), ids[0]), same_size);

  // The second row grows past what is left of its block.
  const auto block_number = static_cast<uint32_t>(DataIDBlock(ids[1]));
  ASSERT_LT(file_->FindTableBlock(block_number)->GetFreeSize(), 6000);
  const std::string grown = Bytes(6000, 'G');
  head.data_id = ids[1];
  head.new_length = static_cast<uint32_t>(grown.size());
  ASSERT_EQ(rows.RewriteRow(context, head), kOk);
  const auto moved_to = static_cast<DataID>(head.moved_to);
  ASSERT_NE(moved_to, 0);
  EXPECT_NE(DataIDBlock(moved_to), DataIDBlock(ids[1]));
  ASSERT_EQ(rows.MoveRow(context, head, moved_to, ViewOf(grown)), kOk);
  EXPECT_EQ(Read(TxnOf(context), moved_to), grown);
  // The row's old place leads to its new one.
  EXPECT_EQ(Read(TxnOf(context), ids[1]), grown);

  // Taken back, the row lies where it lay, and its new place is free;
  // moved again, it goes as the first time.
  const std::string old_image = Bytes(50, 'p');
  ASSERT_EQ(rows.MoveRowBack(context, head, moved_to, ViewOf(old_image)), kOk);
  EXPECT_EQ(Read(TxnOf(context), ids[1]), old_image);
  EXPECT_EQ(Read(TxnOf(context), moved_to), "<none>");
  ASSERT_EQ(rows.RewriteRow(context, head), kOk);
  ASSERT_NE(head.moved_to, 0u);
  ASSERT_EQ(rows.MoveRow(context, head, head.moved_to, ViewOf(grown)), kOk);
  EXPECT_EQ(Read(TxnOf(context), static_cast<DataID>(head.moved_to)), grown);
  EXPECT_EQ(rows.ReleaseAll(), kOk);
}

TEST_F(HostDataFileTest, InsideATransactionChangesAreInTheUndoChainAndTheirUndoTakesThemBack) {
  CachedStatement statement;
  CExecuteContext& context = Begin(statement);
  SessionInfo& session = *TxnOf(context).info;
  CUndoChain chain;
  session.undo_chain = &chain;
  session.open_transaction = context.stamp;
  session.savepoint_sequence = 3;
  const int64_t before = RowCounter();
  std::vector<DataID> ids;
  {
    HostDataFile rows(Parts());
    ids = InsertRows(rows, context, {Bytes(25, 'u'), Bytes(25, 'v')});
  }
  EXPECT_EQ(RowCounter(), before + 2);
  const UndoGroupEntry* group = chain.GroupAt(chain.current_group_link());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->ObjectId, table_->m_nObjectID);
  EXPECT_EQ(group->StatementStep, 3);
  EXPECT_EQ(group->ItemCount, 2);

  trelun::testing::DictionaryStand stand;
  HostUndoRows undo(stand.dictionary, [this] { return Parts(); });
  RecordView current;
  uint64_t read_at = 0;
  ASSERT_EQ(undo.ReadVersion(context, ids[1], RowVersionKind::kCurrent, 0, &current, &read_at), kOk);
  EXPECT_EQ(read_at, static_cast<uint64_t>(ids[1]));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(current.bytes), current.length), Bytes(25, 'v'));
  for (DataID id : ids) ASSERT_EQ(undo.UndoRow(context, id, UndoChange::kInserted, 3), kOk);
  for (DataID id : ids) EXPECT_EQ(Read(TxnOf(context), id), "<none>");
  EXPECT_EQ(RowCounter(), before);
  session.undo_chain = nullptr;
}

TEST_F(HostDataFileTest, ARowReadForChangeIsLockedAndSaysWhetherItChangedSinceTheQuery) {
  // Rows committed before any reader begins.
  CachedStatement placing;
  CExecuteContext& writer = Begin(placing);
  std::vector<DataID> ids;
  {
    HostDataFile rows(Parts());
    ids = InsertRows(rows, writer, {Bytes(12, '1'), Bytes(12, '2'), Bytes(12, '3')});
  }
  Stop(TxnOf(writer));

  CachedStatement reading;
  CExecuteContext& reader = Begin(reading);
  // After the reader's snapshot: row 2 changes, row 3 goes, both committed.
  CachedStatement changing;
  CExecuteContext& other = Begin(changing);
  HostRowReader other_reader(Parts());
  {
    HostDataFile rows(Parts());
    RecordHeadRecord change{};
    change.kind = static_cast<uint8_t>(RecordHeadKind::kUpdate);
    change.data_id = ids[1];
    TargetRead how = TargetRead::kGone;
    ASSERT_EQ(other_reader.ReadForChange(other, change, &how), kOk);
    EXPECT_EQ(how, TargetRead::kAsRead);
    ASSERT_EQ(rows.UpdateData(other, change, ViewOf(Bytes(12, 'N'))), kOk);
    RecordHeadRecord remove{};
    remove.kind = static_cast<uint8_t>(RecordHeadKind::kDelete);
    remove.data_id = ids[2];
    ASSERT_EQ(other_reader.ReadForChange(other, remove, &how), kOk);
    ASSERT_EQ(rows.DeleteRow(other, remove), kOk);
  }
  Stop(TxnOf(other));

  HostRowReader row_reader(Parts());
  struct Case {
    const char* what;
    size_t row;
    TargetRead read;
    std::string image;
  };
  const Case cases[] = {
      {"untouched since the query", 0, TargetRead::kAsRead, Bytes(12, '1')},
      {"changed and committed since", 1, TargetRead::kChangedSinceRead, Bytes(12, 'N')},
      {"deleted and committed since", 2, TargetRead::kGone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordHeadRecord head{};
    head.kind = static_cast<uint8_t>(RecordHeadKind::kUpdate);
    head.data_id = ids[c.row];
    TargetRead how = TargetRead::kAsRead;
    ASSERT_EQ(row_reader.ReadForChange(reader, head, &how), kOk);
    EXPECT_EQ(how, c.read);
    if (c.read == TargetRead::kGone) continue;
    const uint32_t length = head.old_length;
    const uint8_t* image = ArenaItemSized(reader, head.old_image, length);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), length), c.image);
  }
}

// A logged statement replayed at start-up: every logged change is taken
// back first (most of them never reached the disk, which is no failure
// then), and committed ones applied again at their recorded blocks and
// DataIDs, so a later logged change of the same row finds it there.
TEST_F(HostDataFileTest, AReplayTakesLoggedRowsBackAndWritesThemAgainWhereTheyWere) {
  CachedStatement statement;
  CExecuteContext& context = Begin(statement);
  HostDataFile rows(Parts());
  const std::vector<std::string> images = {Bytes(40, 'a'), Bytes(40, 'b')};
  heads_.heads = {NewRowHead(40), NewRowHead(40)};
  uint8_t node[104] = {};
  context.table_node = node;
  ASSERT_EQ(rows.PlaceNewRows(context, node, 2), kOk);
  for (size_t i = 0; i < images.size(); ++i) ASSERT_EQ(rows.InsertData(context, heads_.heads[i], ViewOf(images[i])), kOk);
  const TableNodeHead& logged = *AsTableNode(node);
  EXPECT_NE(logged.block_list_head, 0u) << "the node names the blocks the rows went to";
  EXPECT_GE(logged.block_list_count, 1u);
  std::vector<RecordHeadRecord> inserted = heads_.heads;
  // A later statement changes the first row.
  RecordHeadRecord changed{};
  changed.kind = static_cast<uint8_t>(RecordHeadKind::kUpdate);
  changed.data_id = inserted[0].data_id;
  changed.new_length = 40;
  const std::string image = Bytes(40, 'A');
  ASSERT_EQ(rows.UpdateData(context, changed, ViewOf(image)), kOk);
  ASSERT_EQ(rows.ReleaseAll(), kOk);

  CExecuteContext replay = context;
  replay.flags |= kContextReplay | kContextTakingBack;
  // Taken back newest first: the change, then the new rows.
  ASSERT_EQ(rows.UpdateData(replay, changed, ViewOf(images[0])), kOk);
  for (size_t i = inserted.size(); i-- > 0;) ASSERT_EQ(rows.RemoveInsertedRow(replay, inserted[i]), kOk);
  for (const RecordHeadRecord& head : inserted) EXPECT_EQ(Read(TxnOf(context), head.data_id), "<none>");
  // Nothing left to take back: done on a replay, a failure otherwise.
  EXPECT_EQ(rows.RemoveInsertedRow(replay, inserted[0]), kOk);
  EXPECT_EQ(rows.UpdateData(replay, changed, ViewOf(images[0])), kOk);
  EXPECT_NE(rows.UpdateData(context, changed, ViewOf(images[0])), kOk);

  // Applied again, oldest first.
  replay.flags &= ~kContextTakingBack;
  HostReplayDataFile places(Parts(), nullptr);
  ASSERT_EQ(places.TakeRecordedBlocks(replay, node), kOk);
  for (size_t i = 0; i < inserted.size(); ++i) {
    ASSERT_EQ(places.ReserveRow(replay, inserted[i]), kOk);
    ASSERT_EQ(rows.InsertData(replay, inserted[i], ViewOf(images[i])), kOk);
    EXPECT_EQ(Read(TxnOf(context), inserted[i].data_id), images[i]);
  }
  ASSERT_EQ(rows.UpdateData(replay, changed, ViewOf(image)), kOk);
  EXPECT_EQ(Read(TxnOf(context), changed.data_id), image);
  ASSERT_EQ(rows.ReleaseAll(), kOk);
}

}  // namespace
}  // namespace trelun::storage::testing
