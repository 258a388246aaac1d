/*
 * Checks which version of a row a reader gets, by DataID, by pointer or by a scan of a block, and
 * which code comes back when there is no row to give. Tests open transactions with a chosen stamp
 * and snapshot, insert rows into blocks of file_, then change them through CMemoryBlock calls or
 * by writing into the block image. No test here starts a thread: the stamps decide who came first,
 * and later steps build on the slots, positions and counters that earlier ones left.
 */
#include <cstring>
#include <string>
#include <vector>

#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun::testing {
namespace {

// NewTxn takes a stamp, then a snapshot bound. A bound of kOld + 1 (kBaseStamp + 11) takes in work
// stamped kBaseStamp + 10 and leaves out kWriter's at kBaseStamp + 100. A transaction sees its own
// changes even under a lower bound.
constexpr int64_t kOld = kBaseStamp + 10;      // wrote the rows, long committed
constexpr int64_t kWriter = kBaseStamp + 100;  // changes them now

class RowReadsTest : public RowBlockFixture {
 protected:
  CMemoryBlock& Block(uint32_t number = 1) { return file_.block(number); }
  // The rows ReadBlockRows appended: DataID and bytes.
  static std::vector<std::pair<DataID, std::string>> Rows(const BlockRowsBuffer& out) {
    std::vector<std::pair<DataID, std::string>> rows;
    // Rows lie back to back without padding: "row one" takes kBlockRowHeadSize + 7 bytes and the
    // next head starts right behind it. A head can therefore sit at an unaligned offset, which is
    // why its fields are copied out with memcpy.
    for (int32_t at = 0; at + kBlockRowHeadSize <= out.used;) {
      int32_t length = 0;
      DataID id = 0;
      std::memcpy(&length, out.buffer + at, 4);
      std::memcpy(&id, out.buffer + at + 4, 8);
      rows.emplace_back(id, std::string(reinterpret_cast<const char*>(out.buffer + at + kBlockRowHeadSize), length));
      at += kBlockRowHeadSize + length;
    }
    return rows;
  }
};

TEST_F(RowReadsTest, EachReaderGetsTheVersionItsSnapshotSees) {
  Txn& loader = NewTxn(kOld, kBaseStamp);
  const DataID updated = Insert(loader, 1, "before the update");
  const DataID deleted = Insert(loader, 1, "before the delete");
  Txn& writer = NewTxn(kWriter, kOld + 1);
  BlockContext context = For(writer);
  // The loader's rows belong to another transaction, so the writer locks each one before changing
  // it.
  Lock(writer, updated);
  ASSERT_EQ(Block().UpdateData(context, Row(updated, "after the update, longer than before"), false), kOk);
  Lock(writer, deleted);
  ASSERT_EQ(Block().DeleteData(context, deleted), kOk);

  Txn& older = NewTxn(kBaseStamp + 500, kOld + 1);     // began before the writer committed
  Txn& newer = NewTxn(kBaseStamp + 600, kWriter + 1);  // sees the writer's work
  struct Case {
    const char* reader_name;
    Txn* reader;
    DataID id;
    std::string reads;
  };
  const Case cases[] = {
      {"older, updated row", &older, updated, "before the update"},
      {"writer, updated row", &writer, updated, "after the update, longer than before"},
      {"newer, updated row", &newer, updated, "after the update, longer than before"},
      {"older, deleted row", &older, deleted, "before the delete"},
      {"writer, deleted row", &writer, deleted, ""},
      {"newer, deleted row", &newer, deleted, ""},
  };
  for (const Case& c : cases) {
    // Starts at a value other than kOk, so the check below passes only if Read stored a code.
    int32_t code = -1;
    EXPECT_EQ(Read(*c.reader, c.id, &code), c.reads) << c.reader_name;
    // A deleted row reads as "" with kOk, so the text alone does not tell absence from failure;
    // the code has to be compared too.
    EXPECT_EQ(code, kOk) << c.reader_name;
  }
  // A row inserted by a transaction the reader cannot see is no row.
  const DataID inserted = Insert(writer, 1, "inserted by the writer");
  // Unlike the updated row, this one has no earlier version for the older snapshot to fall back
  // on.
  EXPECT_EQ(Read(older, inserted), "");
  EXPECT_EQ(Read(writer, inserted), "inserted by the writer");
}

TEST_F(RowReadsTest, AMigratedRowIsReadWhereItWentAndAMissingTargetIs1016) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  const DataID id = Insert(writer, 1, "row that moves");
  const DataID target = Insert(writer, 2, "row where it went");
  // FindSharedSlot gives an offset within the image, so the image's base is added. Writing through
  // these two pointers builds link states by hand, without a real move.
  uint8_t* slot = file_.image(1) + FindSharedSlot(file_.image(1), kRowBlockSize, id);
  uint8_t* back = file_.image(2) + FindSharedSlot(file_.image(2), kRowBlockSize, target);
  BLOCK_STORE(slot, RecordSlot, Link, static_cast<int64_t>(target));
  BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kMigrated));
  // A moved row keeps its token; a target with another token is not it.
  BLOCK_STORE(back, RecordSlot, CheckValue, static_cast<int16_t>(SlotOf(id).CheckValue + 1));
  EXPECT_EQ(Read(writer, id), "");
  BLOCK_STORE(back, RecordSlot, CheckValue, SlotOf(id).CheckValue);
  EXPECT_EQ(Read(writer, id), "row where it went");
  // In place, the pointer names the target's bytes in its block.
  RowReadRequest in_place;
  in_place.data_id = id;
  // The call goes to block 1, yet the bytes returned lie in block 2, and data_id is rewritten from
  // the old id to the target's.
  ASSERT_EQ(Block().GetRecordPointer(context, in_place), kOk);
  EXPECT_EQ(Text(in_place.data, in_place.length), "row where it went");
  EXPECT_EQ(in_place.data_id, target);
  EXPECT_TRUE(in_place.data > file_.image(2) && in_place.data < file_.image(2) + kRowBlockSize);

  // Block 9 is not in the file. A link that leads nowhere gives an error code, whereas a deleted
  // row gives "" with kOk.
  BLOCK_STORE(slot, RecordSlot, Link, static_cast<int64_t>(RowDataID(9, kRowFileNumber, 1)));
  int32_t code = 0;
  EXPECT_EQ(Read(writer, id, &code), "");
  EXPECT_EQ(code, kBlockNotInFile);
  // Two slots pointing at each other end with an error, not a loop.
  BLOCK_STORE(slot, RecordSlot, Link, static_cast<int64_t>(target));
  // The two tokens were made equal above, so a token mismatch is not what ends this walk from id
  // to target and back.
  BLOCK_STORE(back, RecordSlot, Link, static_cast<int64_t>(id));
  BLOCK_STORE(back, RecordSlot, State, StateByte(RecordState::kMigrated));
  EXPECT_EQ(Read(writer, id, &code), "");
  // An in-out argument: it goes in as the DataID to follow.
  DataID resolved = id;
  EXPECT_EQ(Block().ResolveMigratedDataID(context, &resolved), kReadDataIdInvalid);
}

TEST_F(RowReadsTest, AChainStillBrokenWhenReadAgainIsAnErrorNotAZeroFilledRow) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  const DataID id = Insert(writer, 1, "0123456789");
  // Growing the row from 10 to 300 bytes makes it continue in a second piece, which the damage
  // below needs.
  ASSERT_EQ(Block().UpdateData(context, Row(id, std::string(300, 'c')), false), kOk);
  // The continuation piece loses its tag.
  const RecordSlot slot = SlotOf(id);
  // Next is an offset in the block image, and 0 means no further piece. The assertion after it
  // keeps the test from overwriting the block's first byte if the row was stored whole.
  const int32_t second = LAYOUT_LOAD(file_.image(1) + slot.DataOffset, RowVersionHeader, Next);
  ASSERT_NE(second, 0);
  file_.image(1)[second] = 'X';
  int32_t code = 0;
  EXPECT_EQ(Read(writer, id, &code), "");
  EXPECT_EQ(code, kReadDataIdInvalid);
  // The scan of the block's rows refuses it too.
  std::vector<uint8_t> memory(4096);
  BlockRowsBuffer out{memory.data(), static_cast<int32_t>(memory.size()), 0};
  int32_t position = 0;
  int32_t rows = 0;
  // Neither 0 nor 1, so finding 0 afterwards shows that the call wrote it.
  uint8_t done = 9;
  EXPECT_EQ(Block().ReadBlockRows(context, out, &position, &rows, &done), kReadDataIdInvalid);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(rows, 0);
}

TEST_F(RowReadsTest, ReadBlockRowsStopsWith1525Or529AndResumesWhereItStopped) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  std::vector<DataID> ids;
  for (const char* bytes : {"row one", "row two", "row three", "row four"}) ids.push_back(Insert(writer, 1, bytes));
  // Leaves a hole at slot 2 that the scan has to step over.
  ASSERT_EQ(Block().FreeSlot(context, ids[1]), kOk);
  std::vector<uint8_t> memory(4096);

  // Three bytes behind the head cannot hold the 7 of "row one". When not even the first row fits
  // an empty buffer the code is kInvalidCacheSize, and the position stays put: the next call still
  // begins with ids[0].
  BlockRowsBuffer tiny{memory.data(), kBlockRowHeadSize + 3, 0};
  int32_t position = 0;
  int32_t rows = 0;
  uint8_t done = 9;
  EXPECT_EQ(Block().ReadBlockRows(context, tiny, &position, &rows, &done), kInvalidCacheSize);
  EXPECT_EQ(done, 0);

  // Room for one row: the first is written, the position names the next.
  BlockRowsBuffer small{memory.data(), kBlockRowHeadSize + 10, 0};
  EXPECT_EQ(Block().ReadBlockRows(context, small, &position, &rows, &done), kPlanSpaceTooSmall);
  EXPECT_EQ(position, 2);  // slot 2 is free and skipped, slot 3 did not fit
  EXPECT_EQ(Rows(small), (std::vector<std::pair<DataID, std::string>>{{ids[0], "row one"}}));

  // Same position and rows as before, but a new buffer with used back at 0.
  BlockRowsBuffer rest{memory.data(), static_cast<int32_t>(memory.size()), 0};
  EXPECT_EQ(Block().ReadBlockRows(context, rest, &position, &rows, &done), kOk);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Rows(rest), (std::vector<std::pair<DataID, std::string>>{{ids[2], "row three"}, {ids[3], "row four"}}));
  // The counter adds up over the calls: 0 from tiny, 1 from small, 2 from rest.
  EXPECT_EQ(rows, 3);
}

TEST_F(RowReadsTest, NextScanDataIDPassesFreeSlotsWithMinusOneAndWrapsAtTheEnd) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  std::vector<DataID> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(Insert(writer, 1, "row"));
  ASSERT_EQ(Block().FreeSlot(context, ids[1]), kOk);
  struct Step {
    int32_t code;
    DataID id;
    int32_t position_after;
  };
  // With slot 2 freed, position 0 gives ids[0], position 1 gives -1 but still moves on to 2, and
  // position 2 gives ids[2] and wraps to 0, so the fourth call starts over. A caller can simply
  // call again after -1.
  const Step steps[] = {{kOk, ids[0], 1}, {-1, 0, 2}, {kOk, ids[2], 0}, {kOk, ids[0], 1}};
  int32_t position = 0;
  for (const Step& s : steps) {
    DataID id = 0;
    EXPECT_EQ(Block().NextScanDataID(&position, &id), s.code);
    if (s.code == kOk) {
      EXPECT_EQ(id, s.id);
    }
    EXPECT_EQ(position, s.position_after);
  }
  // Past the three slots: no row is given, and the position returns to 0 instead of staying out of
  // range.
  position = 7;
  DataID id = 0;
  EXPECT_EQ(Block().NextScanDataID(&position, &id), -1);
  EXPECT_EQ(position, 0);
  CMemoryBlock unbound;
  EXPECT_EQ(unbound.NextScanDataID(&position, &id), kCacheManagementError);
}

TEST_F(RowReadsTest, VisibilityOfRowsFollowsTheSnapshotAndCountsMigratedRowsOnce) {
  Txn& loader = NewTxn(kOld, kBaseStamp);
  const DataID kept = Insert(loader, 1, "kept");
  const DataID gone = Insert(loader, 1, "gone");
  Txn& writer = NewTxn(kWriter, kOld + 1);
  BlockContext context = For(writer);
  Lock(writer, gone);
  ASSERT_EQ(Block().DeleteData(context, gone), kOk);
  Txn& older = NewTxn(kBaseStamp + 500, kOld + 1);
  BlockContext older_context = For(older);
  // IsRowVisible answers 1 for visible and 0 for not visible to this snapshot.
  EXPECT_EQ(Block().IsRowVisible(older_context, kept, 0), 1);
  EXPECT_EQ(Block().IsRowVisible(older_context, gone, 0), 1);
  EXPECT_EQ(Block().IsRowVisible(context, gone, 0), 0);
  // The writer can see this row, but the token passed is one off the slot's. That gets its own
  // answer, 2, so a caller can tell a different row from an invisible one.
  EXPECT_EQ(Block().IsRowVisible(context, kept, static_cast<int16_t>(SlotOf(kept).CheckValue + 1)), 2);
  // The same block holds two rows for the older snapshot and one for the writer, which no longer
  // counts the row it deleted.
  EXPECT_EQ(Block().CountVisibleRows(older_context), 2);
  EXPECT_EQ(Block().CountVisibleRows(context), 1);
}

// A row that grew past its block moved to another one and took its older
// versions along, saved under the DataID it left. Every reader gets the
// version its snapshot sees, whether it reaches the row through its old
// DataID, its new one or a scan of the new block, while the move is open
// and after a later writer changed the moved row again in place.
TEST_F(RowReadsTest, AMovedRowReadsAsEachSnapshotSawItHoweverItIsReached) {
  constexpr int64_t kMover = kWriter;
  constexpr int64_t kLater = kWriter + 200;
  Txn& loader = NewTxn(kOld, kBaseStamp);
  const DataID home = Insert(loader, 1, "as loaded");
  while (Block().GetFreeSize() > 600) Insert(loader, 1, std::string(300, 'f'));
  // Block 1 has been filled until at most 600 bytes are free, so the 2000-byte version cannot stay
  // there; this makes block 2 the place to go.
  file_.insert_block = 2;

  Txn& mover = NewTxn(kMover, kOld + 1);
  Lock(mover, home);
  const std::string grown(2000, 'g');
  BlockContext moving = For(mover);
  DataID moved = 0;
  // Binding comes first because it picks the DataID that RecordRemove needs as its destination.
  // The row is still passed under its old id, home.
  ASSERT_EQ(Block().BindUpdateDataID(moving, nullptr, static_cast<int32_t>(grown.size()), home, &moved), kOk);
  ASSERT_EQ(DataIDBlock(moved), 2);
  RowWrite row = Row(home, grown);
  ASSERT_EQ(Block().RecordRemove(moving, row, home, moved), kOk);

  // Both are opened after the move; only their bounds, kBaseStamp + 11 and kBaseStamp + 101, put
  // them before or after the mover's stamp.
  Txn& before_move = NewTxn(kBaseStamp + 500, kOld + 1);
  Txn& after_move = NewTxn(kBaseStamp + 600, kMover + 1);
  // The block's rows as a scan reads them, "" for none.
  const auto scanned = [&](Txn& reader) {
    std::vector<uint8_t> memory(8192);
    BlockRowsBuffer out{memory.data(), static_cast<int32_t>(memory.size()), 0};
    int32_t position = 0;
    int32_t rows = 0;
    uint8_t done = 0;
    BlockContext context = For(reader);
    EXPECT_EQ(Block(2).ReadBlockRows(context, out, &position, &rows, &done), kOk);
    const auto found = Rows(out);
    // A second row, or one listed under another id, also turns into "" and fails the comparison,
    // so the moved row must show up exactly once.
    return found.size() == 1 && found[0].first == moved ? found[0].second : std::string();
  };
  struct Case {
    const char* when;
    Txn* reader;
    std::string reads;
  };
  const auto expect = [&](const Case& c) {
    for (const DataID id : {home, moved}) {
      int32_t code = -1;
      EXPECT_EQ(Read(*c.reader, id, &code), c.reads) << c.when << ", by " << (id == home ? "old" : "new") << " id";
      EXPECT_EQ(code, kOk) << c.when;
    }
    EXPECT_EQ(scanned(*c.reader), c.reads) << c.when << ", by a scan";
    BlockContext context = For(*c.reader);
    EXPECT_EQ(Block(2).IsRowVisible(context, moved, 0), 1) << c.when;
    // The older versions that came along belong to the same row, so the count stays at 1.
    EXPECT_EQ(Block(2).CountVisibleRows(context), 1) << c.when;
  };
  for (const Case& c : {Case{"move open, a reader before it", &before_move, "as loaded"},
                        Case{"move open, the mover", &mover, grown}}) {
    expect(c);
  }

  // A later transaction changes the moved row where it now is.
  Txn& later = NewTxn(kLater, kMover + 1);
  Lock(later, moved);
  BlockContext changing = For(later);
  // The row now has three versions, stamped kBaseStamp + 10, + 100 and + 300. The 2000-byte one
  // must outlive this shorter update, since after_move still reads it.
  ASSERT_EQ(Block(2).UpdateData(changing, Row(moved, "changed after the move"), false), kOk);
  for (const Case& c : {Case{"changed again, a reader before the move", &before_move, "as loaded"},
                        Case{"changed again, a reader after the move", &after_move, grown},
                        Case{"changed again, its writer", &later, "changed after the move"}}) {
    expect(c);
  }
}

}  // namespace
}  // namespace trelun::testing
