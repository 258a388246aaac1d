/*
 * Tests how rows are taken back to their version at a stamp with images from a rollback zone.
 * FindRollbackImage follows one row's chain of images, FlashbackBlock applies the result to each
 * slot of a block copy, and FlashbackBlockRetry copies the live block again when the copy was
 * caught in a change. The fixture holds an empty zone and an empty row block; tests fill both by
 * hand, with stamps on either side of 500.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/common/result_codes.h"
#include "storage_service/memory/row_flashback.h"
#include "storage_service/tests/support/persistence_files.h"

namespace trelun::storage_service::testing {
namespace {

constexpr uint32_t kZoneSize = 4096;
constexpr int64_t kStamp = 500;
constexpr int16_t kCheck = 0x31;

class RowFlashback : public ::testing::Test {
 protected:
  RowFlashback() : zone_(kZoneSize, 0), block_(kTestBlockSize, 0) {
    WriteNewRollbackZoneHeader(zone_.data(), kZoneSize);
    InitBlockHeader(block_.data(), 1, kTestBlockSize, 2, kStamp);
    InitRowBlock(block_.data(), kTestObjectId);
  }
  RollbackZoneView view() const { return {zone_.data(), zone_.size()}; }
  // Returns the image's text, or "rc" and the code on failure, so one string in a case table can
  // stand for either outcome.
  std::string Found(int64_t id, int16_t check = kCheck) {
    const uint8_t* row = nullptr;
    const int32_t rc = FindRollbackImage(view(), id, check, kStamp, &row);
    if (rc != 0) return "rc " + std::to_string(rc);
    return std::string(reinterpret_cast<const char*>(row + kRowVersionHeaderSize),
                       static_cast<size_t>(LAYOUT_LOAD(row, RowVersionHeader, Length)));
  }

  std::vector<uint8_t> zone_;
  std::vector<uint8_t> block_;
};

TEST_F(RowFlashback, FindingTheVersionAtAStamp) {
  // Chains newest first: offsets 124 (newest), 300, 600.
  const int64_t oldest = PutRollbackImage(zone_.data(), 600, "v100", 100, kCheck);
  const int64_t middle = PutRollbackImage(zone_.data(), 300, "v400", 400, kCheck, oldest);
  const int64_t newest = PutRollbackImage(zone_.data(), 124, "v700", 700, kCheck, middle);
  // This image is old enough for stamp 500 but holds no bytes. From the 800 image the walk reaches
  // it, finds nothing to restore and falls back to "v800".
  const int64_t no_data = PutRollbackImage(zone_.data(), 900, "", 450, kCheck, middle);
  const int64_t no_data_newer = PutRollbackImage(zone_.data(), 1000, "v800", 800, kCheck, no_data);
  const int64_t data_less_end = PutRollbackImage(zone_.data(), 1200, "", 300, kCheck);
  const int64_t too_young = PutRollbackImage(zone_.data(), 1300, "v900", 900, kCheck);
  struct Case {
    const char* what;
    int64_t id;
    int16_t check;
    std::string found;
  };
  // For stamp 500 the first chain runs 700, 400, 100 and stops at 400, the first image that is not
  // newer. Offsets out of range answer 1155, even 4088, which lies inside the 4096 bytes but
  // leaves no room for an image head. A wrong check value or a missing tag answers 1154.
  const Case cases[] = {
      {"version at the stamp along the chain", newest, kCheck, "v400"},
      {"image without data takes the nearest newer one with data", no_data_newer, kCheck, "v800"},
      {"nothing with data: the block's bytes stand", data_less_end, kCheck, "rc -3"},
      {"the row did not exist at the stamp", too_young, kCheck, "rc -1"},
      {"no rollback id", 0, kCheck, "rc -1"},
      {"foreign check value", newest, 0x32, "rc 1154"},
      {"offset inside the zone header", MakeRollbackId(1, 60), kCheck, "rc 1155"},
      {"offset beyond the zone", MakeRollbackId(1, kZoneSize + 8), kCheck, "rc 1155"},
      {"image head across the zone's end", MakeRollbackId(1, kZoneSize - 8), kCheck, "rc 1155"},
      {"no image tag there", MakeRollbackId(1, 2000), kCheck, "rc 1154"},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.id, c.check), c.found) << c.what;
}

TEST_F(RowFlashback, AChainThatLoopsEnds) {
  // The id of the image at 124 is made before the image exists, so the two images can point at
  // each other. Both carry 900, newer than 500, so neither of them ends the search.
  const int64_t first = MakeRollbackId(1, 124);
  const int64_t second = PutRollbackImage(zone_.data(), 300, "x", 900, kCheck, first);
  PutRollbackImage(zone_.data(), 124, "y", 900, kCheck, second);
  EXPECT_EQ(Found(first), "rc 1154");
}

TEST_F(RowFlashback, TheBlockCopyIsRewoundSlotBySlot) {
  // The rows are stamped 510 or 490 around the stamp 500. Row 1 has an image from 490 to go back
  // to, row 2 is old enough already, row 3 has no older version, and row 4 names offset 9000 in a
  // zone of 4096 bytes.
  const int64_t before = PutRollbackImage(zone_.data(), 124, "old1", kStamp - 10, kCheck);
  PutRow(block_.data(), 1, "new1", kStamp + 10, kCheck, before);  // changed after the stamp
  PutRow(block_.data(), 2, "same", kStamp - 10, kCheck, 0);       // unchanged
  PutRow(block_.data(), 3, "ins3", kStamp + 10, kCheck, 0);       // inserted after the stamp
  PutRow(block_.data(), 4, "gone", kStamp + 10, kCheck, MakeRollbackId(1, 9000));
  const int32_t recyclable = LAYOUT_LOAD(block_.data(), BlockHeader, RecyclableBytes);
  ASSERT_EQ(FlashbackBlock(view(), block_, 1, kStamp), 0);
  EXPECT_EQ(RowText(block_.data(), 1), "old1");
  EXPECT_EQ(RowText(block_.data(), 2), "same");
  EXPECT_EQ(RowState(block_.data(), 3), static_cast<uint8_t>(RecordState::kDeleted));
  // A row that did not exist at the stamp is marked deleted and its slot's stamp becomes 0.
  EXPECT_EQ(LAYOUT_LOAD(block_.data() + RecordSlotOffset(3), RecordSlot, Stamp), 0);
  // Row 3 alone adds to the count: the 4 bytes of "ins3" and 17 more.
  EXPECT_EQ(LAYOUT_LOAD(block_.data(), BlockHeader, RecyclableBytes), recyclable + 4 + 17);
  EXPECT_EQ(RowText(block_.data(), 4), "gone") << "an image out of reach leaves the slot";
  EXPECT_EQ(LAYOUT_LOAD(block_.data(), BlockHeader, ChangeStamp), kStamp);
  EXPECT_EQ(LAYOUT_LOAD(block_.data(), BlockHeader, Dirty), 0);
  // The block was initialised with number 1, so asking for number 2 is refused.
  EXPECT_EQ(FlashbackBlock(view(), block_, 2, kStamp), 1) << "another block";
}

// The stored counts come from a block the server may be changing: the sum
// saturates instead of wrapping.
TEST_F(RowFlashback, RecyclableBytesDoNotWrap) {
  PutRow(block_.data(), 1, "ins1", kStamp + 10, kCheck, 0);
  // Removing the inserted row would add 21 bytes, as in the test above, but there is room for just
  // 3 before the largest value.
  LAYOUT_STORE(block_.data(), BlockHeader, RecyclableBytes, INT32_MAX - 3);
  ASSERT_EQ(FlashbackBlock(view(), block_, 1, kStamp), 0);
  EXPECT_EQ(LAYOUT_LOAD(block_.data(), BlockHeader, RecyclableBytes), INT32_MAX);
}

TEST_F(RowFlashback, APieceMovedDuringTheCopyIsRetriedFromTheLiveBlock) {
  const int64_t before = PutRollbackImage(zone_.data(), 124, "old1", kStamp - 10, kCheck);
  PutRow(block_.data(), 1, "new1", kStamp + 10, kCheck, before);
  // The live block stays intact. The damage goes into the copy alone, so copying again can repair
  // it.
  std::vector<uint8_t> copy = block_;
  // The copy caught the slot pointing at a piece not yet written.
  LAYOUT_STORE(copy.data() + RecordSlotOffset(1), RecordSlot, DataOffset, 200);
  EXPECT_EQ(FlashbackBlock(view(), copy, 1, kStamp), kBlockChangedMeanwhile);
  ASSERT_EQ(FlashbackBlockRetry(view(), copy, block_.data(), 1, kStamp), 0);
  EXPECT_EQ(RowText(copy.data(), 1), "old1");
  // A live block that never settles: the retries end.
  std::vector<uint8_t> broken = copy;
  LAYOUT_STORE(broken.data() + RecordSlotOffset(1), RecordSlot, DataOffset, 200);
  // The retry above rewound this slot, stamp included. The stamp is set back to 510 so that the
  // row needs its image again and the bad offset is met.
  LAYOUT_STORE(broken.data() + RecordSlotOffset(1), RecordSlot, Stamp, kStamp + 10);
  std::vector<uint8_t> live = broken;
  // The live block has the same bad offset, so each new copy fails as the last one did.
  EXPECT_EQ(FlashbackBlockRetry(view(), broken, live.data(), 1, kStamp), 1);
}

// A compaction after the stamp packed a row's newer, shorter version into
// a piece too small for its version at the stamp. Writing what fits would
// leave a slot whose length says more than its pieces hold: every reader
// of the saved file would meet a broken row. The copy is refused instead,
// and copying the live block again changes nothing.
TEST_F(RowFlashback, AVersionLongerThanTheRowsPiecesIsNotWrittenIntoThem) {
  const std::string longer(200, 'o');
  const int64_t before = PutRollbackImage(zone_.data(), 124, longer, kStamp - 10, kCheck);
  PutRow(block_.data(), 1, "short", kStamp + 10, kCheck, before);
  const int64_t fits = PutRollbackImage(zone_.data(), 600, "old2", kStamp - 10, kCheck);
  PutRow(block_.data(), 2, "new2-longer", kStamp + 10, kCheck, fits);
  // FlashbackBlock works in place, so each attempt gets its own copy of the block.
  std::vector<uint8_t> copy = block_;
  // Row 2 could be rewound, as "old2" is shorter than "new2-longer". Row 1 would need 200 bytes
  // where "short" has 5, and that one row refuses the block.
  EXPECT_EQ(FlashbackBlock(view(), copy, 1, kStamp), kRowImageDoesNotFit);
  copy = block_;
  EXPECT_EQ(FlashbackBlockRetry(view(), copy, block_.data(), 1, kStamp), kRowImageDoesNotFit);
  // Without the long one the block is rewound.
  LAYOUT_STORE(block_.data() + RecordSlotOffset(1), RecordSlot, Stamp, kStamp - 20);
  // Row 1 now carries stamp 480, so it counts as unchanged since 500 and keeps "short". Its long
  // image is not needed any more, and row 2 goes back to "old2".
  copy = block_;
  ASSERT_EQ(FlashbackBlock(view(), copy, 1, kStamp), 0);
  EXPECT_EQ(RowText(copy.data(), 1), "short");
  EXPECT_EQ(RowText(copy.data(), 2), "old2");
}

}  // namespace
}  // namespace trelun::storage_service::testing
