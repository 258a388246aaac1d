/*
 * Checks RowBlockCopyIsWhole, which tells whether a copied row block can be trusted to hold its
 * live rows completely. Each case starts from a fresh block with two rows, makes one change and
 * compares the verdict. Three things have to fit together: the length in a row's slot, the chain
 * of pieces the slot leads to, and the block's FreeEnd.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "storage_service/memory/row_copy_check.h"
#include "storage_service/tests/support/persistence_files.h"

namespace trelun::storage_service::testing {
namespace {

// A row block with two whole rows, then one change that a copy taken in
// the middle of a row write (or a damaged image) could show.
TEST(RowCopyCheck, ACopyIsTornWhenALiveRowsPiecesDoNotHoldItsLength) {
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> change;
    bool whole;
  };
  // A slot gives the offset of the row's first piece, so piece() follows DataOffset at the time of
  // the call and must run before a case changes that field.
  auto slot = [](uint8_t* block, int number) { return block + RecordSlotOffset(number); };
  auto piece = [&](uint8_t* block, int number) {
    return block + LAYOUT_LOAD(slot(block, number), RecordSlot, DataOffset);
  };
  // Row 1 grows into a second piece under the lowest one; `taken` says
  // whether the block's FreeEnd was lowered over it, as a writer does.
  auto link_second_piece = [&](uint8_t* b, bool taken) {
    uint8_t* first = piece(b, 1);
    const int32_t next = LAYOUT_LOAD(b, BlockHeader, FreeEnd) - 64;
    std::memcpy(b + next, kRowVersionTag, sizeof kRowVersionTag);
    LAYOUT_STORE(b + next, RowVersionHeader, Capacity, 64 - kRowVersionHeaderSize);
    LAYOUT_STORE(b + next, RowVersionHeader, Length, 8);
    LAYOUT_STORE(first, RowVersionHeader, Next, next);
    // The slot must name the sum of both pieces, 9 bytes of "first row" plus 8, or the row would
    // be torn for its length and not for FreeEnd.
    LAYOUT_STORE(slot(b, 1), RecordSlot, DataLength, LAYOUT_LOAD(first, RowVersionHeader, Length) + 8);
    if (taken) LAYOUT_STORE(b, BlockHeader, FreeEnd, next);
  };
  // Row 2, "second", has 6 bytes. With its piece cut to 3, the slot asks for more than is there
  // and the copy is torn. With its slot cut to 3 instead, the piece still holds enough and the
  // copy counts as whole.
  const Case cases[] = {
      {"both rows whole", [](uint8_t*) {}, true},
      {"a shrinking row's piece written, its slot not yet",
       [&](uint8_t* b) { LAYOUT_STORE(piece(b, 2), RowVersionHeader, Length, 3); }, false},
      {"a growing row's piece written, its slot not yet: the bytes are there",
       [&](uint8_t* b) { LAYOUT_STORE(slot(b, 2), RecordSlot, DataLength, 3); }, true},
      {"a slot naming a piece not written yet",
       [&](uint8_t* b) { std::memset(piece(b, 1), 0, kRowVersionHeaderSize); }, false},
      {"a piece taken and linked after the copy of the header: it lies below the copied FreeEnd",
       [&](uint8_t* b) { link_second_piece(b, false); }, false},
      {"a piece taken and linked before the copy: FreeEnd lies below it",
       [&](uint8_t* b) { link_second_piece(b, true); }, true},
      {"a piece holding more than its room",
       [&](uint8_t* b) {
         LAYOUT_STORE(piece(b, 1), RowVersionHeader, Length,
                      LAYOUT_LOAD(piece(b, 1), RowVersionHeader, Capacity) + 1);
       },
       false},
      {"a chain that loops",
       [&](uint8_t* b) {
         // The slot asks for far more than one piece holds, so the walk cannot stop after the
         // first piece, and Next leads back to that same piece. The check has to end and refuse
         // the row.
         LAYOUT_STORE(slot(b, 1), RecordSlot, DataLength, kTestBlockSize - 1000);
         LAYOUT_STORE(piece(b, 1), RowVersionHeader, Next, LAYOUT_LOAD(slot(b, 1), RecordSlot, DataOffset));
       },
       false},
      {"a deleted row is not read from the saved file",
       [&](uint8_t* b) {
         // The same short piece that tears a live row 2 does no harm once its slot is deleted.
         LAYOUT_STORE(slot(b, 2), RecordSlot, State, static_cast<uint8_t>(RecordState::kDeleted));
         LAYOUT_STORE(piece(b, 2), RowVersionHeader, Length, 3);
       },
       true},
      {"a block never made a row block holds no rows",
       [&](uint8_t* b) {
         LAYOUT_STORE(b, BlockHeader, HeaderSize, kCommonBlockHeaderSize);
         LAYOUT_STORE(piece(b, 2), RowVersionHeader, Length, 3);
       },
       true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(kTestBlockSize, 0);
    InitBlockHeader(block.data(), 1, kTestBlockSize, 2, 100);
    InitRowBlock(block.data(), kTestObjectId);
    PutRow(block.data(), 1, "first row", 100);
    PutRow(block.data(), 2, "second", 100);
    // The block must pass before the change, so a refusal afterwards is due to the change alone.
    ASSERT_TRUE(RowBlockCopyIsWhole(block)) << c.what;
    c.change(block.data());
    EXPECT_EQ(RowBlockCopyIsWhole(block), c.whole) << c.what;
  }
}

}  // namespace
}  // namespace trelun::storage_service::testing
