/*
 * Runs the operations that change rows inside a block (insert, cover, update, delete, restore,
 * free, move) and checks the slot, the row's pieces and the header counters they leave. Rows enter
 * through the fixture's Insert or through AllocRecordSlot followed by PutRecordData. A move takes
 * two steps: BindUpdateDataID picks and reserves the new place, then RecordRemove writes the row
 * there and turns the old slot into a link, which TakeBackMove can undo. Several tests write
 * header or slot fields directly to reach states that are hard to get by plain inserts. Header
 * offsets, the recyclable count and the free chain have to agree after each step.
 */
#include <functional>
#include <set>
#include <string>

#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun::testing {
namespace {

constexpr int64_t kWriter = kBaseStamp + 100;

class RowOperationsTest : public RowBlockFixture {
 protected:
  uint8_t* Image(uint32_t number = 1) { return file_.image(number); }
  CMemoryBlock& Block(uint32_t number = 1) { return file_.block(number); }
  int32_t Recyclable(uint32_t number = 1) { return Head<int32_t>(Image(number), offsetof(BlockHeader, RecyclableBytes)); }
  // Formats the block again in place. DataIDs handed out earlier no longer name rows, so callers
  // insert anew after it.
  void Reset(uint32_t number = 1) {
    InitBlockHeader(Image(number), number, kRowBlockSize, kRowFileNumber, kBaseStamp);
    InitRowBlock(Image(number), kRowObjectId);
  }
  // Capacities and lengths of a row's pieces in chain order.
  std::vector<std::pair<int32_t, int32_t>> Pieces(DataID id) {
    std::vector<std::pair<int32_t, int32_t>> pieces;
    const uint8_t* image = Image(static_cast<uint32_t>(DataIDBlock(id)));
    // An offset of 0 ends the chain. The bound of 64 pieces keeps a chain that loops from hanging
    // the test.
    for (int32_t at = SlotOf(id).DataOffset; at != 0 && pieces.size() < 64;
         at = LAYOUT_LOAD(image + at, RowVersionHeader, Next)) {
      pieces.emplace_back(LAYOUT_LOAD(image + at, RowVersionHeader, Capacity),
                          LAYOUT_LOAD(image + at, RowVersionHeader, Length));
    }
    return pieces;
  }
};

// Each case starts from one freshly inserted row, so act sees the same block and its effect on the
// recyclable count can be measured alone.
TEST_F(RowOperationsTest, EachOperationLeavesTheRowTheBytesAndTheRecyclableCountItPromises) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  const std::string first = "first row bytes";
  const std::string longer(300, 'g');
  struct Case {
    const char* name;
    std::function<int32_t(BlockContext&, DataID)> act;
    int32_t code;
    std::string reads;
    int32_t recyclable_added;  // beyond what the insert left
  };
  // Freeing a row gives back its data length plus a fixed share for the slot: the 15 bytes of
  // "first row bytes" plus kSlotRecycleBytes.
  const int32_t freed = static_cast<int32_t>(first.size()) + kSlotRecycleBytes;
  const Case cases[] = {
      {"insert", [](BlockContext&, DataID) { return 0; }, kOk, first, 0},
      {"put over a stored row covers it",
       [&](BlockContext& c, DataID id) { return Block().PutRecordData(c, Row(id, longer)); }, kOk, longer, 0},
      {"update growing in the block",
       [&](BlockContext& c, DataID id) { return Block().UpdateData(c, Row(id, longer), false); }, kOk, longer, 0},
      {"update shrinking", [&](BlockContext& c, DataID id) { return Block().UpdateData(c, Row(id, "ab"), false); },
       kOk, "ab", 0},
      {"delete", [&](BlockContext& c, DataID id) { return Block().DeleteData(c, id); }, kOk, "", freed},
      {"delete twice counts once",
       [&](BlockContext& c, DataID id) {
         EXPECT_EQ(Block().DeleteData(c, id), kOk);
         return Block().DeleteData(c, id);
       },
       kOk, "", freed},
      {"restore after delete",
       [&](BlockContext& c, DataID id) {
         // The restore brings the row back but does not take the bytes off the recyclable count
         // again, so the case still expects the full amount of the delete.
         EXPECT_EQ(Block().DeleteData(c, id), kOk);
         return Block().RestoreData(c, id, kWriter);
       },
       kOk, first, freed},
      {"free slot", [&](BlockContext& c, DataID id) { return Block().FreeSlot(c, id); }, kOk, "", freed},
      {"free slot twice counts once",
       [&](BlockContext& c, DataID id) {
         EXPECT_EQ(Block().FreeSlot(c, id), kOk);
         return Block().FreeSlot(c, id);
       },
       kOk, "", freed},
      {"update of a free slot", [&](BlockContext& c, DataID id) {
         // The whole recyclable amount in this case comes from FreeSlot; the refused update adds
         // nothing.
         EXPECT_EQ(Block().FreeSlot(c, id), kOk);
         return Block().UpdateData(c, Row(id, longer), false);
       },
       kUpdateDataIdInvalid, "", freed},
      {"delete of another round's DataID",
       [&](BlockContext& c, DataID id) { return Block().DeleteData(c, id | (1u << 16)); }, kDeleteDataIdInvalid,
       first, 0},
  };
  for (const Case& c : cases) {
    Reset();
    const DataID id = Insert(writer, 1, first);
    // Taken after the insert, so only what act adds is compared.
    const int32_t before = Recyclable();
    BlockContext context = For(writer);
    EXPECT_EQ(c.act(context, id), c.code) << c.name;
    EXPECT_EQ(Read(writer, id), c.reads) << c.name;
    EXPECT_EQ(Recyclable() - before, c.recyclable_added) << c.name;
  }
}

// Follows one row through 10, 200 and 4 bytes to show that pieces, once chained, keep their
// capacity and only their lengths change.
TEST_F(RowOperationsTest, AGrownRowKeepsItsPiecesAndAShrunkRowLeavesLaterPiecesEmpty) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  const DataID id = Insert(writer, 1, "0123456789");
  const std::string grown(200, 'x');
  ASSERT_EQ(Block().UpdateData(context, Row(id, grown), false), kOk);
  // A first piece of 32 bytes (16 of data), then a continuation piece for
  // the 184 missing bytes with one unit to grow.
  const std::vector<std::pair<int32_t, int32_t>> grown_pieces = {{16, 16}, {ContinuationPieceSize(184) - 16, 184}};
  EXPECT_EQ(Pieces(id), grown_pieces);
  // The slot holds the length of the whole row, here 16 + 184 = 200, not that of its first piece.
  EXPECT_EQ(SlotOf(id).DataLength, 200);
  ASSERT_EQ(Block().UpdateData(context, Row(id, "tiny"), false), kOk);
  // Four bytes fit the first piece, so the second drops to length 0 but stays in the chain with
  // its capacity, ready for the row to grow again.
  const std::vector<std::pair<int32_t, int32_t>> shrunk_pieces = {{16, 4}, {ContinuationPieceSize(184) - 16, 0}};
  EXPECT_EQ(Pieces(id), shrunk_pieces);
  EXPECT_EQ(Read(writer, id), "tiny");
}

// The operations must find out that there is no room before they change anything, because a caller
// that gets kNoSpaceInBlock still relies on the old row.
TEST_F(RowOperationsTest, CoverAndUpdateWithoutRoomChangeNeitherTheSlotNorTheBytes) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  const DataID id = Insert(writer, 1, "short row");
  // Fill the block until a few hundred bytes are left.
  while (Block().GetFreeSize() > 600) Insert(writer, 1, std::string(200, 'f'));
  // At most 600 bytes are free after the filling loop, so 2000 cannot fit even with the row's own
  // piece reused.
  const std::string too_long(2000, 'L');
  // Slot and FreeEnd are recorded once, before the loop, so a change made by one operation would
  // also show in the cases after it.
  const RecordSlot slot = SlotOf(id);
  const int32_t free_end = Head<int32_t>(Image(), offsetof(BlockHeader, FreeEnd));
  RowWrite cover = Row(id, too_long);
  struct Case {
    const char* name;
    std::function<int32_t()> act;
  };
  const Case cases[] = {
      {"cover", [&] { return Block().CoverData(context, cover); }},
      {"put over", [&] { return Block().PutRecordData(context, Row(id, too_long)); }},
      {"update", [&] { return Block().UpdateData(context, Row(id, too_long), false); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.act(), kNoSpaceInBlock) << c.name;
    const RecordSlot after = SlotOf(id);
    // Compares the slot byte for byte, which also catches changes to fields this test does not
    // name.
    EXPECT_EQ(std::memcmp(&slot, &after, sizeof slot), 0) << c.name;
    // An unchanged FreeEnd shows that no piece was cut from the free gap and then left behind.
    EXPECT_EQ(Head<int32_t>(Image(), offsetof(BlockHeader, FreeEnd)), free_end) << c.name;
    EXPECT_EQ(Read(writer, id), "short row") << c.name;
  }
}

TEST_F(RowOperationsTest, AGrowingUpdateReservesInTheBlockOrMovesTheRowToTheFilesBlock) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  const DataID stays = Insert(writer, 1, "grows in place");
  // Starts at 1 because 0 is the answer that means the row stays in its block; the call has to
  // write it.
  DataID new_id = 1;
  ASSERT_EQ(Block().BindUpdateDataID(context, nullptr, 500, stays, &new_id), kOk);
  EXPECT_EQ(new_id, 0u);
  EXPECT_EQ(Block().UpdateData(context, Row(stays, std::string(500, 'p')), false), kOk);

  const DataID moves = Insert(writer, 1, "moves away");
  while (Block().GetFreeSize() > 600) Insert(writer, 1, std::string(300, 'f'));
  // Names the block the file offers for rows that have to leave, so the new DataID must lie in
  // block 2.
  file_.insert_block = 2;
  const std::string moved(3000, 'm');
  ASSERT_EQ(Block().BindUpdateDataID(context, nullptr, 3000, moves, &new_id), kOk);
  ASSERT_EQ(DataIDBlock(new_id), 2);
  // The token is read before the move and must turn up in the target slot, as it ties the link to
  // the row that moved and not to a later row in the same slot.
  const int16_t token = SlotOf(moves).CheckValue;
  RowWrite row = Row(moves, moved);
  ASSERT_EQ(Block().RecordRemove(context, row, moves, new_id), kOk);
  EXPECT_EQ(SlotOf(moves).State, StateByte(RecordState::kMigrated));
  EXPECT_EQ(SlotOf(moves).Link, static_cast<int64_t>(new_id));
  EXPECT_EQ(SlotOf(new_id).CheckValue, token);
  // Reading through the old DataID follows the link, so holders of that id need not know of the
  // move.
  EXPECT_EQ(Read(writer, moves), moved);
  DataID resolved = moves;
  EXPECT_EQ(Block().ResolveMigratedDataID(context, &resolved), kOk);
  EXPECT_EQ(resolved, new_id);

  // A migrated row is not deleted, updated or moved again where it was.
  const RecordSlot migrated = SlotOf(moves);
  const int32_t recyclable = Recyclable();
  EXPECT_EQ(Block().DeleteData(context, moves), kReadDataIdInvalid);
  EXPECT_EQ(Block().UpdateData(context, Row(moves, "x"), false), kReadDataIdInvalid);
  EXPECT_EQ(Block().RecordRemove(context, row, moves, new_id), kReadDataIdInvalid);
  const RecordSlot after = SlotOf(moves);
  EXPECT_EQ(std::memcmp(&migrated, &after, sizeof after), 0);
  EXPECT_EQ(Recyclable(), recyclable);
  // A cover of the old DataID lands in the target.
  const std::string covering = "covered where it went";
  RowWrite cover = Row(moves, covering);
  EXPECT_EQ(Block().CoverData(context, cover), kOk);
  // CoverData rewrites the id in the request, so the caller learns where the bytes went.
  EXPECT_EQ(cover.id, new_id);
}

// Recovery takes a logged move back and applies it again, possibly more than
// once: the moved-to block still holds the bytes of the earlier application
// (recyclable only), and a row above half the block cannot be placed twice
// in its free gap. A replay reclaims them; the moved-to slot stays off the
// free chain so no later insert is handed it.
TEST_F(RowOperationsTest, AMoveTakenBackAndAppliedAgainByAReplayFitsWhereItsFirstBytesLay) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  const std::string before = "moves away";
  const DataID moves = Insert(writer, 1, before);
  while (Block().GetFreeSize() > 600) Insert(writer, 1, std::string(300, 'f'));
  file_.insert_block = 2;
  const std::string moved(9000, 'm');
  DataID new_id = 0;
  ASSERT_EQ(Block().BindUpdateDataID(context, nullptr, static_cast<int32_t>(moved.size()), moves, &new_id), kOk);
  ASSERT_EQ(DataIDBlock(new_id), 2);
  RowWrite row = Row(moves, moved);
  ASSERT_EQ(Block().RecordRemove(context, row, moves, new_id), kOk);
  // Repeated rounds show that space is reclaimed each time; bytes lost in one round would make a
  // later one run out of room.
  for (int round = 0; round < 3; ++round) {
    RowWrite old_image = Row(moves, before);
    // Needs the old bytes, the target block and the target id: the row becomes live at home again,
    // and the target's bytes turn recyclable.
    ASSERT_EQ(Block().TakeBackMove(context, old_image, &Block(2), new_id), kOk) << round;
    EXPECT_EQ(SlotOf(moves).State, StateByte(RecordState::kLive)) << round;
    EXPECT_EQ(Read(writer, moves), before) << round;
    row = Row(moves, moved);
    // Outside a replay the block is not compacted under other writers.
    EXPECT_EQ(Block().RecordRemove(context, row, moves, new_id), kNoSpaceInBlock) << round;
    // The flag is set on the transaction after its BlockContext was made, and the test relies on
    // that context seeing the change. It is cleared below so the next round starts outside a
    // replay.
    writer.context.flags |= kContextReplay;
    row = Row(moves, moved);
    ASSERT_EQ(Block().RecordRemove(context, row, moves, new_id), kOk) << round;
    writer.context.flags &= ~kContextReplay;
    EXPECT_EQ(SlotOf(moves).Link, static_cast<int64_t>(new_id)) << round;
    EXPECT_EQ(Read(writer, moves), moved) << round;
    // An offset of 0 means an empty free chain, so the slot given up by the move back was not
    // offered to inserts.
    EXPECT_EQ(Head<int32_t>(Image(2), offsetof(BlockHeader, FirstFreeSlot)), 0) << round;
  }
  const DataID next = Insert(writer, 2, "a later insert");
  // Only the low 16 bits, the slot number, are compared; the bits above them hold the round and
  // could differ for the same slot.
  EXPECT_NE(DataIDRecord(next) & 0xFFFF, DataIDRecord(new_id) & 0xFFFF);
  EXPECT_EQ(Read(writer, moves), moved);
}

// A row an open transaction moved to another block keeps its old bytes at
// home: other sessions compact and fill that block meanwhile, and the
// rollback still brings the row home, with nobody else's row touched.
TEST_F(RowOperationsTest, AMovedRowComesHomeOnRollbackAfterOthersCompactAndFillItsBlock) {
  // Later than the writer's stamp, so the other session is a separate and newer transaction in the
  // same block.
  constexpr int64_t kOther = kWriter + 10;
  const std::string before(600, 'b');
  const std::string moved(3000, 'm');
  // Without compaction the old bytes still lie where they were; one or two compactions may shift
  // them, and the way home has to work in each case.
  for (int compactions : {0, 1, 2}) {
    Reset(1);
    Reset(2);
    file_.insert_block = 1;
    Txn& writer = NewTxn(kWriter, kBaseStamp);
    // The other session's horizon lies below the writer: its move may be taken back.
    Txn& other = NewTxn(kOther, kBaseStamp, kBaseStamp + 50);
    BlockContext context = For(writer);
    BlockContext others = For(other);
    const DataID moves = Insert(writer, 1, before);
    // Too little room left for the row to grow where it is.
    while (Block().GetFreeSize() > 2000) Insert(writer, 1, std::string(300, 's'));
    // Changed only after block 1 is filled. Then 3000 bytes no longer fit into the 2000 or fewer
    // left there, and the row goes to block 2.
    file_.insert_block = 2;
    DataID new_id = 0;
    ASSERT_EQ(Block().BindUpdateDataID(context, nullptr, static_cast<int32_t>(moved.size()), moves, &new_id), kOk);
    ASSERT_EQ(DataIDBlock(new_id), 2);
    RowWrite row = Row(moves, moved);
    ASSERT_EQ(Block().RecordRemove(context, row, moves, new_id), kOk) << compactions;

    // Run by the other session, whose horizon of kBaseStamp + 50 lies below the writer's
    // kBaseStamp + 100, so the compaction has to keep what the writer may still need.
    for (int i = 0; i < compactions; ++i) ASSERT_EQ(Block().CompactBlock(others, kKeepRound), kOk) << compactions;
    // The other session takes every slot and byte left in the block.
    std::vector<std::pair<DataID, std::string>> theirs;
    // Ends when the block refuses either a slot or the bytes. A row is noted only after both
    // succeeded, so the list holds just the rows that must survive the rollback.
    for (int n = 0;; ++n) {
      const std::string bytes = "other row " + std::to_string(n);
      SlotRequest slot;
      slot.length = static_cast<int32_t>(bytes.size());
      if (Block().AllocRecordSlot(others, slot) != kOk) break;
      const RowWrite put = Row(slot.id, bytes);
      if (Block().PutRecordData(others, put) != kOk) break;
      theirs.emplace_back(slot.id, bytes);
    }
    // Without at least one foreign row the check for untouched neighbours would prove nothing.
    ASSERT_FALSE(theirs.empty()) << compactions;

    RowWrite old_image = Row(moves, before);
    ASSERT_EQ(Block().TakeBackMove(context, old_image, &Block(2), new_id), kOk) << compactions;
    EXPECT_EQ(SlotOf(moves).State, StateByte(RecordState::kLive)) << compactions;
    EXPECT_EQ(Read(writer, moves), before) << compactions;
    // The move back also frees the slot in the target block, so the row does not exist twice.
    EXPECT_EQ(SlotOf(new_id).State, StateByte(RecordState::kFree)) << compactions;
    for (const auto& [id, bytes] : theirs) EXPECT_EQ(Read(other, id), bytes) << compactions;
  }
}

TEST_F(RowOperationsTest, AMovingRowGoesFirstToABlockTheStatementHoldsWithRoomEnough) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  const DataID moves = Insert(writer, 1, "moves away");
  while (Block().GetFreeSize() > 600) Insert(writer, 1, std::string(300, 'f'));
  // The file would offer block 2, so an answer of 3 can only come from the statement's own list.
  file_.insert_block = 2;
  StatementCells cells;
  struct CellSpec {
    uint32_t block;
    int32_t reserved;
  };
  // Block 4's reservation is too small, block 3 has its whole free size.
  for (const CellSpec& spec : {CellSpec{0, 0}, CellSpec{4, 100}, CellSpec{3, 0}}) {
    uint8_t* cell = nullptr;
    ASSERT_EQ(cells.list.Append(&cell), kOk);
    LAYOUT_STORE(cell, BlockLockCell, block_number, spec.block);
    LAYOUT_STORE(cell, BlockLockCell, size, kRowBlockSize);
    LAYOUT_STORE(cell, BlockLockCell, reserved_bytes, spec.reserved);
  }
  DataID new_id = 0;
  // Read before the call, as the reservation left in the cell is worked out from it.
  const int32_t free_before = Block(3).GetFreeSize();
  ASSERT_EQ(Block().BindUpdateDataID(context, &cells.list, 3000, moves, &new_id), kOk);
  EXPECT_EQ(DataIDBlock(new_id), 3);
  uint8_t* cell = nullptr;
  ASSERT_EQ(cells.list.FindKey(3, &cell), kOk);
  // The cell began at 0, which stands for nothing reserved yet, so the block's free size is taken
  // first and the piece for 3000 bytes then comes off it.
  EXPECT_EQ(LAYOUT_LOAD(cell, BlockLockCell, reserved_bytes), free_before - ContinuationPieceSize(3000));
  // A cell naming a block the file lacks is an error.
  ASSERT_EQ(cells.list.FindKey(4, &cell), kOk);
  // Renames the cell of block 4 to block 9 and gives it ample room. It stands ahead of block 3 in
  // the list, so the search picks it and then fails to find the block.
  LAYOUT_STORE(cell, BlockLockCell, block_number, 9u);
  LAYOUT_STORE(cell, BlockLockCell, reserved_bytes, kRowBlockSize);
  EXPECT_EQ(Block().BindUpdateDataID(context, &cells.list, 3000, moves, &new_id), kBlockNotInFile);
}

TEST_F(RowOperationsTest, APieceIsTakenOnlyFromAGapStrictlyLargerThanIt) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  const int32_t piece = FirstPieceSize(100);  // 128
  struct Case {
    int32_t gap;
    bool taken;
  };
  // With a piece of 128 bytes, a gap of 128 is refused, 160 is enough and 96 is too small.
  for (const Case& c : {Case{piece, false}, Case{piece + 32, true}, Case{piece - 32, false}}) {
    Reset();
    // In an empty block the free gap starts right after the header, so moving FreeEnd and
    // ReserveEnd together sets its size exactly.
    LAYOUT_STORE(Image(), BlockHeader, FreeEnd, kRowBlockHeaderSize + c.gap);
    LAYOUT_STORE(Image(), BlockHeader, ReserveEnd, kRowBlockHeaderSize + c.gap);
    int32_t asked = 0;
    EXPECT_EQ(Block().AllocVarData(context, 100, true, &asked) != 0, c.taken) << c.gap;
    // The size asked for is reported even when no piece was taken.
    EXPECT_EQ(asked, piece);
  }
}

// Asks for slot 5 in an empty table, so entries 1 to 4 come into being only as fillers.
TEST_F(RowOperationsTest, APlacementBeyondTheSlotTableLeavesFreeUnchainedEntriesBetween) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  const DataID id = RowDataID(1, kRowFileNumber, 5);
  const int32_t at = Block().AllocBlockNewData(context, 40, id);
  ASSERT_EQ(at, RecordSlotOffset(5));
  EXPECT_EQ(Head<int32_t>(Image(), offsetof(BlockHeader, SlotEnd)), RecordSlotOffset(6));
  EXPECT_EQ(Head<uint16_t>(Image(), offsetof(BlockHeader, NextSlotNumber)), 6);
  // The skipped entries are free but not on the chain, so a plain insert is not handed one of
  // them.
  EXPECT_EQ(Head<int32_t>(Image(), offsetof(BlockHeader, FirstFreeSlot)), 0);
  for (int32_t position = 1; position <= 4; ++position) {
    const RecordSlot skipped = LoadSlot(Image() + RecordSlotOffset(position));
    EXPECT_EQ(skipped.State, StateByte(RecordState::kFree)) << position;
    EXPECT_EQ(skipped.Link, 0) << position;
    EXPECT_EQ(skipped.SlotId, 0u) << position;
  }
  const RecordSlot placed = LoadSlot(Image() + at);
  EXPECT_EQ(placed.State, StateByte(RecordState::kFree));  // the caller completes it
  EXPECT_EQ(placed.DataLength, 40);
  // A DataID without a slot part, or a live slot, is refused.
  EXPECT_EQ(Block().AllocBlockNewData(context, 40, RowDataID(1, kRowFileNumber, 0)), 0);
  RowWrite row{id, 0, 3, reinterpret_cast<const uint8_t*>("abc")};
  // Storing the row makes the placed slot live, which is what the next placement must refuse.
  ASSERT_EQ(Block().PutRecordData(context, row), kOk);
  const int32_t recyclable = Recyclable();
  EXPECT_EQ(Block().AllocBlockNewData(context, 40, id), 0);
  // The piece is taken before the live slot is noticed, and since nothing points to it, its size
  // goes to the recyclable count.
  EXPECT_EQ(Recyclable() - recyclable, FirstPieceSize(40));
  EXPECT_EQ(Read(writer, id), "abc");
}

TEST_F(RowOperationsTest, TheFreeChainIsReusedWithTheBlockRoundAndADamagedEntryMakesTheBlockAppend) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  struct Case {
    // Reuse depends on this matching the slot's position. In the first case 3 matches slot 3, and
    // the new DataID has record part 2 * 65536 + 3 = 131075. In the second, 0 does not match, so
    // slot 4 is appended and the chain is dropped.
    uint32_t chained_slot_id;  // SlotId of the entry FirstFreeSlot names
    DataID expected;
    uint8_t flags;
    int32_t recyclable;
    int32_t first_free_after;
  };
  const int32_t third = static_cast<int32_t>(RecordSlotOffset(3));
  const Case cases[] = {
      {3, RowDataID(1, kRowFileNumber, (2u << 16) | 3), 0, 0, 0},
      {0, RowDataID(1, kRowFileNumber, (2u << 16) | 4), kSlotAppended, kRowBlockSize / 2, 0},
  };
  for (const Case& c : cases) {
    Reset();
    for (int i = 0; i < 3; ++i) Insert(writer, 1, "row");
    // Slot 3 freed and chained as compaction leaves it; round 2.
    uint8_t* slot = Image() + third;
    // Zeroed fields leave Link at 0, the end of the chain, so taking this entry empties the chain.
    RecordSlot free_entry{};
    free_entry.SlotId = c.chained_slot_id;
    free_entry.State = StateByte(RecordState::kFree);
    StoreSlot(slot, free_entry);
    // The chain head is a byte offset into the block, not a slot number.
    LAYOUT_STORE(Image(), BlockHeader, FirstFreeSlot, third);
    LAYOUT_STORE(Image(), BlockHeader, BlockRound, uint16_t{2});
    // Cleared so that the expected count is exactly what the allocation sets.
    LAYOUT_STORE(Image(), BlockHeader, RecyclableBytes, 0);
    BlockContext context = For(writer);
    SlotRequest request;
    request.length = 10;
    ASSERT_EQ(Block().AllocRecordSlot(context, request), kOk);
    EXPECT_EQ(request.id, c.expected) << c.chained_slot_id;
    EXPECT_EQ(request.flags, c.flags) << c.chained_slot_id;
    EXPECT_EQ(Recyclable(), c.recyclable) << c.chained_slot_id;
    EXPECT_EQ(Head<int32_t>(Image(), offsetof(BlockHeader, FirstFreeSlot)), c.first_free_after);
    RowWrite row{request.id, 0, 5, reinterpret_cast<const uint8_t*>("fresh")};
    ASSERT_EQ(Block().PutRecordData(context, row), kOk);
    EXPECT_EQ(Read(writer, request.id), "fresh");
  }
}

// Covers three reasons for refusing a slot: a block filled up with rows, no object manager, and
// slot numbers used up.
TEST_F(RowOperationsTest, AFullSlotTableOrBlockSendsTheInsertElsewhereAndNoTokenIsZero) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  std::set<int16_t> tokens;
  int32_t rows = 0;
  for (;;) {
    SlotRequest request;
    request.length = 8;
    const int32_t rc = Block().AllocRecordSlot(context, request);
    if (rc != kOk) {
      // The insert gets -3 when this block cannot take the row and another has to be tried.
      EXPECT_EQ(rc, -3);
      break;
    }
    RowWrite row{request.id, 0, 8, reinterpret_cast<const uint8_t*>("12345678")};
    ASSERT_EQ(Block().PutRecordData(context, row), kOk);
    tokens.insert(SlotOf(request.id).CheckValue);
    ++rows;
  }
  // Makes sure that enough tokens were drawn for the check against zero to mean something.
  EXPECT_GT(rows, 100);
  EXPECT_EQ(tokens.count(0), 0u);
  // Without an object manager nothing is allocated.
  context.manager = nullptr;
  SlotRequest request;
  EXPECT_EQ(Block(2).AllocRecordSlot(context, request), kNullArgument);
  // A block whose 65535 slot numbers are used (the count wrapped to 0)
  // takes no new slot.
  context.manager = manager_.get();
  // Round and slot count share one 32-bit word: 3 << 16 sets the round to 3 and the count to 0,
  // the value it has after wrapping.
  StoreUnaligned<uint32_t>(Image(2), kRoundWordOffset, 3u << 16);
  EXPECT_EQ(Block(2).AllocRecordSlot(context, request), -3);
  // The refusal must not start a new round, or DataIDs of this round would no longer match.
  EXPECT_EQ(Head<uint16_t>(Image(2), offsetof(BlockHeader, BlockRound)), 3);
}

TEST_F(RowOperationsTest, ClosingTheFreeGapCountsItAsRecyclableAndStopsInserts) {
  Txn& writer = NewTxn(kWriter, kBaseStamp);
  BlockContext context = For(writer);
  Insert(writer, 1, "one row");
  // One row means the table ends two slot widths after the common header.
  const int32_t table_end = kCommonBlockHeaderSize + kRecordSlotSize * 2;
  const int32_t free_end = Head<int32_t>(Image(), offsetof(BlockHeader, FreeEnd));
  Block().CloseFreeGap(context);
  EXPECT_EQ(Head<int32_t>(Image(), offsetof(BlockHeader, FreeEnd)), table_end + 64);
  // The count was 0 after the insert, so it now equals the whole gap as it was before closing.
  EXPECT_EQ(Recyclable(), free_end - table_end);
  SlotRequest request;
  // Only 64 bytes are left between the table and FreeEnd, too few for a row of 100.
  request.length = 100;
  EXPECT_EQ(Block().AllocRecordSlot(context, request), -3);
}

}  // namespace
}  // namespace trelun::testing
