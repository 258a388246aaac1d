/*
 * Compacts row blocks and checks which slots, bytes and links survive. Rows are inserted through
 * the block's own calls; their state and stamp are then set straight in the slot to stand for
 * changes that ended before or after the horizon. The outcome turns on that comparison: what lies
 * below the horizon can be freed or packed, what lies above may still be needed by an older
 * snapshot or a rollback. After a compaction the block may live in different memory, so the
 * helpers fetch the image anew on each call.
 */
#include <string>
#include <vector>

#include "server/storage/tests/support/row_block_fixture.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::testing {
namespace {

// The order of the stamps carries the tests: kOld lies below the horizon, kNew and kWriter above
// it.
constexpr int64_t kOld = kBaseStamp + 10;
constexpr int64_t kHorizon = kBaseStamp + 50;
constexpr int64_t kNew = kBaseStamp + 90;
constexpr int64_t kWriter = kBaseStamp + 100;

class CompactionTest : public RowBlockFixture {
 protected:
  CMemoryBlock& Block(uint32_t number = 1) { return file_.block(number); }
  uint8_t* Image(uint32_t number = 1) { return file_.image(number); }
  uint8_t* SlotAt(uint32_t block, DataID id) {
    // The low 16 bits of the record part are the slot number; the round sits above them and must
    // be masked off before the offset is worked out.
    return Image(block) + RecordSlotOffset(DataIDRecord(id) & 0xFFFF);
  }
  // Changes stamp and state alone. Data, links and the block's counters stay as they were, so a
  // slot set to free this way is not on the free chain until a compaction puts it there.
  void SetState(DataID id, RecordState state, int64_t stamp) {
    uint8_t* slot = SlotAt(static_cast<uint32_t>(DataIDBlock(id)), id);
    BLOCK_STORE(slot, RecordSlot, Stamp, stamp);
    BLOCK_STORE(slot, RecordSlot, State, StateByte(state));
  }
  RecordSlot Entry(uint32_t block, int32_t position) { return LoadSlot(Image(block) + RecordSlotOffset(position)); }
  template <typename T>
  T Field(size_t offset, uint32_t block = 1) {
    return Head<T>(Image(block), offset);
  }
  // Positions on the free chain, from FirstFreeSlot.
  std::vector<int32_t> FreeChain(uint32_t block = 1) {
    std::vector<int32_t> chain;
    // The chain links slots by their byte offset in the block, with 0 as its end. The division
    // turns an offset back into a slot number, and the limit of 100 stops a chain that loops.
    for (int32_t at = Field<int32_t>(offsetof(BlockHeader, FirstFreeSlot), block); at != 0 && chain.size() < 100;
         at = static_cast<int32_t>(LoadSlot(Image(block) + at).Link)) {
      chain.push_back((at - kCommonBlockHeaderSize) / kRecordSlotSize);
    }
    return chain;
  }
};

// Five rows fill slots 1 to 5. Slots 1, 4 and 5 can go, while 2 is live and 3 was deleted above
// the horizon and stays. Slot 1 has kept ones behind it and joins the free chain; 4 and 5 are at
// the end, so the slot area shrinks to end after slot 3.
TEST_F(CompactionTest, SlotsNobodyReadsAreFreedAndTrailingOnesLeaveTheTableWhenARoundIsGiven) {
  Txn& writer = NewTxn(kWriter, kBaseStamp, kHorizon);
  BlockContext context = For(writer);
  std::vector<DataID> ids;
  for (const char* bytes : {"deleted long ago", "live row", "deleted recently", "freed", "deleted long ago too"}) {
    ids.push_back(Insert(writer, 1, bytes));
  }
  SetState(ids[0], RecordState::kDeleted, kOld);
  SetState(ids[2], RecordState::kDeleted, kNew);
  SetState(ids[3], RecordState::kFree, 0);
  SetState(ids[4], RecordState::kDeleted, kOld);

  struct Case {
    uint8_t round;
    uint16_t next_slot;
    uint16_t block_round;
  };
  // Keeping the round, the next number stays 6 so that 4 and 5 are not given out again while old
  // DataIDs of that round could still name them. Under round 3 such ids no longer match, and
  // numbering may go back to 4.
  for (const Case& c : {Case{kKeepRound, 6, 0}, Case{3, 4, 3}}) {
    ASSERT_EQ(Block().CompactBlock(context, c.round), kOk);
    EXPECT_EQ(Field<uint16_t>(offsetof(BlockHeader, NextSlotNumber)), c.next_slot) << int{c.round};
    EXPECT_EQ(Field<uint16_t>(offsetof(BlockHeader, BlockRound)), c.block_round) << int{c.round};
    EXPECT_EQ(Field<int32_t>(offsetof(BlockHeader, SlotEnd)), RecordSlotOffset(4)) << int{c.round};
    EXPECT_EQ(Field<int32_t>(offsetof(BlockHeader, RecyclableBytes)), 0);
    EXPECT_EQ(FreeChain(), std::vector<int32_t>{1});
    EXPECT_EQ(Read(writer, ids[1]), "live row");
    // The recently deleted row keeps its data for older snapshots.
    EXPECT_EQ(Entry(1, 3).State, StateByte(RecordState::kDeleted));
    // The first byte behind the version header shows that the deleted row's data moved along and
    // that its slot points to the new place.
    EXPECT_EQ(Image()[Entry(1, 3).DataOffset + kRowVersionHeaderSize], 'd');
  }
  // The two kept rows lie packed at the block end.
  EXPECT_EQ(Field<int32_t>(offsetof(BlockHeader, FreeEnd)),
            kRowBlockSize - FirstPieceSize(8) - FirstPieceSize(16));
}

TEST_F(CompactionTest, ALongChainBecomesOnePieceAndASourcePieceLongerThanTheRowIsCut) {
  Txn& writer = NewTxn(kWriter, kHorizon, kHorizon);
  BlockContext context = For(writer);
  const DataID id = Insert(writer, 1, "0123456789");
  const std::string grown(200, 'g');
  RowWrite row{id, 0, 200, reinterpret_cast<const uint8_t*>(grown.data())};
  // The row grows from 10 to 200 bytes and no longer fits its first piece, so a second one is
  // chained on. This gives the merge a chain to join.
  ASSERT_EQ(Block().UpdateData(context, row, false), kOk);
  // The slot claims fewer bytes than its pieces hold, written by a
  // transaction every snapshot sees ended: the row is packed to its length.
  BLOCK_STORE(SlotAt(1, id), RecordSlot, DataLength, 100);
  SetState(id, RecordState::kLive, kOld);
  // The merge switches the block to the target buffer, so the old image and the place of its
  // second piece have to be noted before it.
  uint8_t* old_image = Image();
  const int32_t second = LAYOUT_LOAD(old_image + SlotOf(id).DataOffset, RowVersionHeader, Next);
  // The block goes on using this buffer after the merge, so it must live as long as the block is
  // read below.
  std::vector<uint8_t> target(kRowBlockSize);
  ASSERT_EQ(Block().MergeMemory(context, target.data(), 16), kOk);
  ASSERT_EQ(Image(), target.data());
  EXPECT_EQ(Field<uint16_t>(offsetof(BlockHeader, BlockRound)), 0);
  const RecordSlot slot = SlotOf(id);
  EXPECT_EQ(LAYOUT_LOAD(Image() + slot.DataOffset, RowVersionHeader, Capacity), FirstPieceSize(100) - 17);
  EXPECT_EQ(LAYOUT_LOAD(Image() + slot.DataOffset, RowVersionHeader, Length), 100);
  EXPECT_EQ(LAYOUT_LOAD(Image() + slot.DataOffset, RowVersionHeader, Next), 0);
  EXPECT_EQ(Read(writer, id), std::string(100, 'g'));
  // The merge shortens the source piece as well: the first held 16 of the 100 bytes, leaving 84
  // for the second instead of the rest of the 200.
  EXPECT_EQ(LAYOUT_LOAD(old_image + second, RowVersionHeader, Length), 100 - 16);
  // The change mark moves with the contents: the new image has yet to be written out, while the
  // old one no longer counts as changed.
  EXPECT_EQ(Head<uint8_t>(old_image, offsetof(BlockHeader, Dirty)), 0);
  EXPECT_EQ(Field<uint8_t>(offsetof(BlockHeader, Dirty)), 1);
}

// A migrated entry sends readers from the old slot to the row's new one. It outlasts a first
// compaction if the target can still be read, or if the object is of kind 2 or 3 whatever the
// target's state, and is freed by the second in every case.
TEST_F(CompactionTest, MigratedEntriesSurviveOneCompactionOnlyWhileTheirTargetHoldsTheRow) {
  struct Case {
    const char* name;
    uint8_t object_kind;
    RecordState target_state;
    int64_t target_stamp;
    bool kept_first;
  };
  const Case cases[] = {
      {"target live", 0, RecordState::kLive, kWriter, true},
      {"target deleted, still seen", 0, RecordState::kDeleted, kNew, true},
      {"target deleted long ago", 0, RecordState::kDeleted, kOld, false},
      {"target freed", 0, RecordState::kFree, 0, false},
      {"graph node, target freed", 2, RecordState::kFree, 0, true},
      {"graph relation, target freed", 3, RecordState::kFree, 0, true},
  };
  for (const Case& c : cases) {
    // Both blocks are set up afresh so that the moved row gets slot 1 of block 1 in each case,
    // which the expected free chain relies on.
    InitBlockHeader(Image(1), 1, kRowBlockSize, kRowFileNumber, kBaseStamp);
    InitRowBlock(Image(1), kRowObjectId);
    InitBlockHeader(Image(2), 2, kRowBlockSize, kRowFileNumber, kBaseStamp);
    InitRowBlock(Image(2), kRowObjectId);
    Txn& writer = NewTxn(kWriter, kBaseStamp, kHorizon);
    BlockContext context = For(writer);
    context.object_kind = c.object_kind;
    const DataID moved = Insert(writer, 1, "moved row");
    const DataID target = Insert(writer, 2, "moved row");
    // The target carries the check value of the moved row, so that following the link finds the
    // same row and not a stranger in a reused slot.
    BLOCK_STORE(SlotAt(2, target), RecordSlot, CheckValue, SlotOf(moved).CheckValue);
    SetState(target, c.target_state, c.target_stamp);
    BLOCK_STORE(SlotAt(1, moved), RecordSlot, Link, static_cast<int64_t>(target));
    // Moved by a transaction every snapshot sees ended.
    SetState(moved, RecordState::kMigrated, kOld);
    // With a row in slot 2, the freed slot 1 is not at the end of the table and has to appear on
    // the free chain.
    Insert(writer, 1, "a row behind it");

    ASSERT_EQ(Block().CompactBlock(context, kKeepRound), kOk) << c.name;
    const RecordSlot first = Entry(1, 1);
    EXPECT_EQ(first.State, StateByte(c.kept_first ? RecordState::kMigrated : RecordState::kFree)) << c.name;
    if (c.kept_first) {
      // What survives is the link alone; the row's bytes now live in the other block and their
      // room here is given back.
      EXPECT_EQ(first.DataOffset, 0) << c.name;
    }
    ASSERT_EQ(Block().CompactBlock(context, kKeepRound), kOk) << c.name;
    EXPECT_EQ(Entry(1, 1).State, StateByte(RecordState::kFree)) << c.name;
    EXPECT_EQ(FreeChain(), std::vector<int32_t>{1}) << c.name;
  }
}

// A row shortened by a transaction that may still roll back keeps the room
// of its pieces through a compaction, so the longer image it had fits back
// even once the rest of the block is taken; a row whose writer every
// snapshot sees ended is packed to its length.
TEST_F(CompactionTest, AShortenedRowKeepsItsRoomWhileItsChangeCanBeTakenBack) {
  struct Case {
    const char* name;
    int64_t stamp;  // the shortening transaction's
    bool grown;     // the long image lies in two pieces
    bool packed;
  };
  const Case cases[] = {
      {"written by the open transaction", kWriter, false, false},
      {"written by the open transaction, in two pieces", kWriter, true, false},
      {"written by one that ended before the horizon", kOld, false, true},
  };
  const std::string long_row(300, 'l');
  for (const Case& c : cases) {
    InitBlockHeader(Image(), 1, kRowBlockSize, kRowFileNumber, kBaseStamp);
    InitRowBlock(Image(), kRowObjectId);
    Txn& writer = NewTxn(kWriter, kHorizon, kHorizon);
    BlockContext context = For(writer);
    const DataID id = Insert(writer, 1, c.grown ? "seed" : long_row);
    if (c.grown) {
      ASSERT_EQ(Block().UpdateData(context, Row(id, long_row), false), kOk) << c.name;
      ASSERT_NE(LAYOUT_LOAD(Image() + SlotOf(id).DataOffset, RowVersionHeader, Next), 0) << c.name;
    }
    // Data is placed from the block end downwards, so the distance from FreeEnd to the end is what
    // the row's pieces take up. It is measured before the row is shortened, as the size that has
    // to survive.
    const int32_t footprint = kRowBlockSize - Field<int32_t>(offsetof(BlockHeader, FreeEnd));
    ASSERT_EQ(Block().UpdateData(context, Row(id, "short"), false), kOk) << c.name;
    // Sets the stamp that decides the case: kWriter is above the horizon and keeps the room, kOld
    // is below it and lets the row be packed to 5 bytes.
    SetState(id, RecordState::kLive, c.stamp);
    ASSERT_EQ(Block().CompactBlock(context, kKeepRound), kOk) << c.name;
    EXPECT_EQ(Read(writer, id), "short") << c.name;
    EXPECT_EQ(kRowBlockSize - Field<int32_t>(offsetof(BlockHeader, FreeEnd)),
              c.packed ? FirstPieceSize(5) : footprint)
        << c.name;
    // Every byte left is taken by others.
    const int32_t slot_end = Field<int32_t>(offsetof(BlockHeader, SlotEnd));
    // Leaves one byte free, so the long image can go back only into room the row itself still has.
    // After packing there is none, and the refused update must leave "short" readable.
    LAYOUT_STORE(Image(), BlockHeader, FreeEnd, slot_end + 1);
    LAYOUT_STORE(Image(), BlockHeader, ReserveEnd, slot_end + 1);
    const int32_t put_back = Block().UpdateData(context, Row(id, long_row), false);
    EXPECT_EQ(put_back, c.packed ? kNoSpaceInBlock : kOk) << c.name;
    EXPECT_EQ(Read(writer, id), c.packed ? std::string("short") : long_row) << c.name;
  }
}

TEST_F(CompactionTest, CompactionPaysOnlyForBlocksWithoutShareHoldersAndWithEnoughToGain) {
  Txn& writer = NewTxn(kWriter, kBaseStamp, kHorizon);
  BlockContext context = For(writer);
  struct Case {
    const char* name;
    uint8_t shares;
    int32_t recyclable;
    uint16_t migrated;
    int64_t changed;
    int32_t needed;
    int32_t answer;
  };
  const int32_t s = kRowBlockSize;
  // Half a block of recyclable bytes is enough and a quarter is not, even for a request of 10
  // bytes. Recyclable bytes count only if the block last changed before the horizon, since later
  // deletions may still be visible; migrated bytes count regardless of that. A single share holder
  // blocks both, as the rows would move under its hands.
  const Case cases[] = {
      {"recyclable, changed before the horizon", 0, s / 2, 0, kOld, 1000, 1},
      {"the same block under a share lock", 1, s / 2, 0, kOld, 1000, 0},
      {"recyclable, changed after the horizon", 0, s / 2, 0, kNew, 1000, 0},
      {"too little recyclable", 0, s / 4, 0, kOld, 10, 0},
      {"migrated bytes", 0, 0, static_cast<uint16_t>(s / 2), kNew, 1000, 1},
      {"migrated bytes under a share lock", 255, 0, static_cast<uint16_t>(s / 2), kNew, 1000, 0},
  };
  for (const Case& c : cases) {
    InitBlockHeader(Image(), 1, kRowBlockSize, kRowFileNumber, c.changed);
    InitRowBlock(Image(), kRowObjectId);
    // A full block: no free bytes left to place rows in.
    LAYOUT_STORE(Image(), BlockHeader, FreeEnd, kRowBlockHeaderSize + kRowVersionHeaderSize);
    LAYOUT_STORE(Image(), BlockHeader, ReserveEnd, kRowBlockHeaderSize + kRowVersionHeaderSize);
    LAYOUT_STORE(Image(), BlockHeader, ShareLockCount, c.shares);
    LAYOUT_STORE(Image(), BlockHeader, RecyclableBytes, c.recyclable);
    LAYOUT_STORE(Image(), BlockHeader, MigratedBytes, c.migrated);
    EXPECT_EQ(Block().NeedCompact(context, c.needed), c.answer) << c.name;
  }
}

TEST_F(CompactionTest, ARoundCheckRebuildsOnlyWhenTheRoundDiffersOrRoomIsShort) {
  Txn& writer = NewTxn(kWriter, kBaseStamp, kHorizon);
  BlockContext context = For(writer);
  const DataID id = Insert(writer, 1, "row");
  SetState(Insert(writer, 1, "deleted"), RecordState::kDeleted, kOld);
  const int32_t free_end = Head<int32_t>(Image(), offsetof(BlockHeader, FreeEnd));
  // The block has round 0 and room for 100 bytes, so nothing may move and FreeEnd stays where it
  // was.
  EXPECT_EQ(Block().CheckRound(context, RoundRequest{100, 1, 0}), kOk);
  EXPECT_EQ(Head<int32_t>(Image(), offsetof(BlockHeader, FreeEnd)), free_end);
  // Asking for round 5 forces the rebuild although there is room. The deleted row in slot 2 goes,
  // numbering falls back to 2 and FreeEnd rises by the bytes won.
  EXPECT_EQ(Block().CheckRound(context, RoundRequest{100, 0, 5}), kOk);
  EXPECT_EQ(Head<uint16_t>(Image(), offsetof(BlockHeader, BlockRound)), 5);
  EXPECT_EQ(Head<uint16_t>(Image(), offsetof(BlockHeader, NextSlotNumber)), 2);
  EXPECT_GT(Head<int32_t>(Image(), offsetof(BlockHeader, FreeEnd)), free_end);
  // The live row is still found by the DataID it was given in round 0, so a new round does not
  // invalidate rows that stayed.
  EXPECT_EQ(Read(writer, id), "row");
  // A DataID of the old round no longer finds a slot reused in the new one.
  SlotRequest request;
  request.length = 3;
  ASSERT_EQ(Block().AllocRecordSlot(context, request), kOk);
  // Slot 2 is given out again, now with round 5 above it: 5 * 65536 + 2 = 327682. The old id of
  // the deleted row carries round 0 and so differs.
  EXPECT_EQ(DataIDRecord(request.id), (5u << 16) | 2);
  EXPECT_TRUE(Block().HasLiveRows());
}

TEST_F(CompactionTest, ARowWhoseChainIsBrokenIsLogged) {
  Txn& writer = NewTxn(kWriter, kBaseStamp, kHorizon);
  BlockContext context = For(writer);
  const DataID id = Insert(writer, 1, "0123456789");
  // Growing the row to 300 bytes forces a second piece, which gives the test a link to damage.
  ASSERT_EQ(Block().UpdateData(context, Row(id, std::string(300, 'c')), false), kOk);
  const int32_t second = LAYOUT_LOAD(Image() + SlotOf(id).DataOffset, RowVersionHeader, Next);
  ASSERT_NE(second, 0);
  Image()[second] = 'X';  // the continuation piece loses its tag
  // Capturing has to begin before the compaction, which still returns kOk: one unreadable row does
  // not stop the others from being packed, and the log entry is the sign of it.
  TraceCapture trace;
  ASSERT_EQ(Block().CompactBlock(context, kKeepRound), kOk);
  int logged = 0;
  for (const auto& line : trace.Lines()) logged += line.code == 113004002 ? 1 : 0;
  EXPECT_EQ(logged, 1);
}

TEST_F(CompactionTest, ADamagedSourceLeavesTheLiveImageAsItWas) {
  Txn& writer = NewTxn(kWriter, kBaseStamp, kHorizon);
  BlockContext context = For(writer);
  Insert(writer, 1, "row");
  LAYOUT_STORE(Image(), BlockHeader, SlotSize, uint8_t{16});
  // Copied after the damage is done, so the comparison shows what the refused compaction changed
  // and not the damage itself.
  const std::vector<uint8_t> before(Image(), Image() + kRowBlockSize);
  // The slot size is checked before anything is written. Round 3 was asked for, and not even that
  // may show in the header afterwards.
  EXPECT_EQ(Block().CompactBlock(context, 3), kBlockDataLocationIncorrect);
  EXPECT_EQ(std::vector<uint8_t>(Image(), Image() + kRowBlockSize), before);
  // A block bound to no image has to answer that it holds no rows, without reading through a
  // missing pointer.
  CMemoryBlock unbound;
  EXPECT_FALSE(unbound.HasLiveRows());
}

}  // namespace
}  // namespace trelun::testing
