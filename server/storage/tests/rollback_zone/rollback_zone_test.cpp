/*
 * Saves row images into a rollback zone held in shared memory and reads them back by id, by
 * snapshot stamp and by statement step, including from the undo file that takes images a wrap
 * would overwrite. A test creates the zone, makes actors from a stamp, a snapshot's low stamp and
 * a horizon, and builds a chain by passing the id of one Save as the link of the next. Readers
 * present check value 7 and a row, where 0 names none and lets the call fill it in. Calls answer 0
 * with an image, -3 when there is nothing to give back, or a named error.
 */
#include <filesystem>

#include "formats/layout_field.h"
#include "platform/file.h"
#include "server/storage/tests/support/rollback_fixture.h"

namespace trelun::testing {
namespace {

// The 5 in the upper 32 bits is the block number, so adding 1 << 32, as the moved-row test does,
// gives a DataID in block 6.
constexpr int64_t kRow = (int64_t{5} << 32) | (int64_t{3} << 24) | 1;
// The saved version (+10) is older than the transaction that replaces it (+100). A snapshot with a
// low stamp between the two still needs the saved image.
constexpr int64_t kOldVersion = kBaseStamp + 10;
constexpr int64_t kWriter = kBaseStamp + 100;

class RollbackZoneTest : public RollbackFixture {
 protected:
  // Reads the mapped header as it is now, so a value to be compared after a later step, such as
  // the round before a wrap, has to be kept in a local first.
  uint32_t Field(size_t offset) const { return LoadUnaligned<uint32_t>(zone_->zone(), offset); }
  uint32_t CurrentRound() const { return Field(offsetof(RollbackZoneHeader, CurrentRound)); }
};

// The offset in an id is where its image starts. Saving an empty image right behind the measured
// one therefore shows, as the difference of the two offsets, how much the first took. The zone is
// large enough that no wrap falls between them.
TEST_F(RollbackZoneTest, ImagesTakeTheHeadAndTheirDataRoundedToWords) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  Actor& writer = NewActor(kWriter, 0, 0);
  struct Case {
    uint32_t length;
    uint32_t takes;
  };
  // The sizes fit a head of 49 bytes with head and data rounded up together to a multiple of 4: 49
  // + 3 is exactly 52, 49 + 4 = 53 becomes 56, and 49 + 8 = 57 becomes 60. Rounding the data alone
  // would give 5 bytes the same room as 8, which the 56 rules out.
  for (const Case& c : {Case{8, 60}, Case{5, 56}, Case{0, 52}, Case{3, 52}, Case{4, 56}}) {
    const int64_t first = Save(writer, kRow, kOldVersion, 0, std::string(c.length, 'x'));
    const int64_t second = Save(writer, kRow, kOldVersion, 0, "");
    ASSERT_NE(first, 0);
    EXPECT_EQ(RollbackIdOffset(second) - RollbackIdOffset(first), c.takes) << c.length;
  }
}

// Each case starts from a valid new header and spoils one field, so the refusal can be put down to
// that field. The out-of-range positions are multiples of 4 and thus fail on range alone, while
// 130 and 126 leave a remainder of 2.
TEST_F(RollbackZoneTest, OpeningRefusesWhatIsNotASoundZone) {
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  const uint32_t size = 1 << 16;
  const Case cases[] = {
      {"foreign tag", offsetof(RollbackZoneHeader, Tag), 0x46444B51},
      {"size disagrees with the mapping", offsetof(RollbackZoneHeader, ZoneSize), size / 2},
      {"data start", offsetof(RollbackZoneHeader, DataStart), 128},
      {"write position beyond the zone", offsetof(RollbackZoneHeader, WritePosition), size + 4},
      {"write position inside the header", offsetof(RollbackZoneHeader, WritePosition), 100},
      {"write position off the word grid", offsetof(RollbackZoneHeader, WritePosition), 130},
      {"newest off the word grid", offsetof(RollbackZoneHeader, NewestImage), 126},
      {"newest beyond the zone", offsetof(RollbackZoneHeader, NewestImage), size},
      {"oldest inside the header", offsetof(RollbackZoneHeader, OldestImage), 12},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> header(kRollbackDataStart);
    WriteNewRollbackZoneHeader(header.data(), size);
    // This has to follow the writing of the valid header, which would otherwise put the right
    // value back.
    StoreUnaligned<uint32_t>(header.data(), c.offset, c.value);
    EXPECT_EQ(CreateZone(size, &header), 6) << c.what;
    // The next case creates a zone under the same name, so both the mapping and the shared memory
    // object have to go first. Left in place, the old header could be the one examined.
    mapping_.Close();
    (void)platform::RemoveSharedMemory(name_);
  }
  // A name nobody created gives 5, distinct from the 6 for a zone that exists but has a bad
  // header.
  CRollbackZoneManage missing(stamps_.get(), &image_);
  EXPECT_EQ(missing.InitialRollbackBlock(name_ + "Missing"), 5);
}

// A first opening fills in what a new header lacks: a round other than 0, the previous round set
// to the same value as no round came before, and a write position at the start of the data.
// Opening the same name again must not repeat this, or ids handed out earlier would stop
// resolving.
TEST_F(RollbackZoneTest, FirstOpeningCompletesTheHeaderAndLaterOnesKeepIt) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  const uint32_t round = CurrentRound();
  EXPECT_NE(round, 0u);
  EXPECT_EQ(Field(offsetof(RollbackZoneHeader, PreviousRound)), round);
  EXPECT_EQ(Field(offsetof(RollbackZoneHeader, WritePosition)), kRollbackDataStart);
  Actor& writer = NewActor(kWriter, 0, 0);
  const int64_t id = Save(writer, kRow, kOldVersion, 0, "kept");
  // The second opening goes through the same manager and name. The read below uses an id from
  // before it, so it fails if the round or the stored bytes were reset.
  ASSERT_EQ(zone_->InitialRollbackBlock(name_), 0);
  RollbackReader reader;
  reader.check_value = 7;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // With 0 no row is insisted on, and the call reports the row the image was saved for.
  int64_t row = 0;
  ASSERT_EQ(zone_->ReadRollBackImage(id, reader, &data, &length, &row), 0);
  EXPECT_EQ(Text(data, length), "kept");
  EXPECT_EQ(row, kRow);
}

TEST_F(RollbackZoneTest, ReadsByIdGiveTheImageAndRefuseAnotherRowsOrToken) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  Actor& writer = NewActor(kWriter, 0, 0);
  const int64_t older = Save(writer, kRow, kOldVersion - 5, 0, "first");
  // The link to the older image is stored with this one and comes back as the last output below,
  // which is how a reader gets from one version to the next.
  const int64_t id = Save(writer, kRow, kOldVersion, older, "second");
  const int64_t empty = Save(writer, kRow, kOldVersion, id, "");
  RollbackReader reader;
  reader.check_value = 7;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int64_t saving = 0;
  int64_t link = 0;
  ASSERT_EQ(zone_->GetRollBackDataByID(id, reader, &data, &length, &saving, &link), 0);
  EXPECT_EQ(Text(data, length), "second");
  EXPECT_EQ(saving, kWriter);
  EXPECT_EQ(link, older);
  EXPECT_EQ(reader.version_stamp, kOldVersion);
  // An image saved without bytes is a valid link of a chain but has nothing to return, hence -3
  // and not an error about its age.
  EXPECT_EQ(zone_->GetRollBackDataByID(empty, reader, &data, &length, &saving, &link), -3);

  // A row other than 0 is a demand: the image must belong to it. The mismatch counts as a snapshot
  // too old, the answer for an id whose space may since have gone to another row.
  int64_t other_row = kRow + 1;
  EXPECT_EQ(zone_->ReadRollBackImage(id, reader, &data, &length, &other_row), kSnapshotTooOld);
  reader.check_value = 8;
  // Naming no row here leaves the wrong check value as the sole cause of the refusal.
  int64_t row = 0;
  EXPECT_EQ(zone_->ReadRollBackImage(id, reader, &data, &length, &row), kSnapshotTooOld);
}

// A snapshot read starts at the newest image and follows the links until a version lies below the
// reader's low stamp. For low +25 it passes 40 and 30 and stops at 20, giving "twenty". For +5
// even version 10 is too new, so the chain ends without an answer.
TEST_F(RollbackZoneTest, SnapshotReadsFollowTheChainToTheirVersion) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  // Versions 10, 20, 30 (without bytes), 40 saved one after another.
  Actor& writer = NewActor(kWriter, 0, 0);
  const int64_t v10 = Save(writer, kRow, kBaseStamp + 10, 0, "ten");
  const int64_t v20 = Save(writer, kRow, kBaseStamp + 20, v10, "twenty");
  const int64_t v30 = Save(writer, kRow, kBaseStamp + 30, v20, "");
  const int64_t v40 = Save(writer, kRow, kBaseStamp + 40, v30, "forty");
  struct Case {
    int64_t low;
    int32_t code;
    const char* bytes;
    int64_t version;
  };
  const Case cases[] = {
      {kBaseStamp + 45, 0, "forty", kBaseStamp + 40},
      {kBaseStamp + 35, 0, "forty", kBaseStamp + 30},  // no bytes of its own: the next newer ones
      {kBaseStamp + 25, 0, "twenty", kBaseStamp + 20},
      {kBaseStamp + 15, 0, "ten", kBaseStamp + 10},
      {kBaseStamp + 5, kRollbackTimestampFailed, "", 0},
  };
  for (const Case& c : cases) {
    Actor& reader_actor = NewActor(kBaseStamp + 200, c.low, 0);
    RollbackReader reader;
    reader.check_value = 7;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int64_t row = kRow;
    EXPECT_EQ(zone_->GetRollBackData(reader_actor.context, v40, reader, &data, &length, &row), c.code) << c.low;
    EXPECT_EQ(Text(data, length), c.bytes) << c.low;
    if (c.code == 0) {
      EXPECT_EQ(reader.version_stamp, c.version);
    }
  }
  // Starting at the image without bytes, the reader has passed no newer one whose bytes could
  // stand in, so the same low stamp that gave "forty" from v40 gives -3 from v30.
  Actor& sees_empty_first = NewActor(kBaseStamp + 200, kBaseStamp + 35, 0);
  RollbackReader reader;
  reader.check_value = 7;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int64_t row = kRow;
  EXPECT_EQ(zone_->GetRollBackData(sees_empty_first.context, v30, reader, &data, &length, &row), -3);
  // This asks the visibility question without fetching data: 1 when the chain reaches a version
  // below the stamp, as 20 is below 25, and 0 when even the oldest, 10, is not below 5.
  EXPECT_EQ(zone_->CheckRollBackTimestamp(v40, 7, kBaseStamp + 25), 1);
  EXPECT_EQ(zone_->CheckRollBackTimestamp(v40, 7, kBaseStamp + 5), 0);
}

// A row that moved to another block keeps the images saved under the DataID
// it had: a chain from an image saved where it went goes on through them,
// for snapshot reads, visibility and a statement's rollback. Only the first
// image is held to the row the caller names.
TEST_F(RollbackZoneTest, AChainGoesOnThroughTheImagesARowSavedBeforeItMoved) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  constexpr int64_t kMovedTo = kRow + (int64_t{1} << 32);  // a slot of another block
  Actor& writer = NewActor(kWriter, 0, 0);
  const int64_t v10 = Save(writer, kRow, kBaseStamp + 10, 0, "ten");
  const int64_t v20 = Save(writer, kRow, kBaseStamp + 20, v10, "twenty");
  const int64_t v30 = Save(writer, kMovedTo, kBaseStamp + 30, v20, "thirty");
  struct Case {
    int64_t low;
    int64_t row;  // what the caller names; 0 none
    int32_t code;
    const char* bytes;
  };
  // The low stamps +25 and +15 lead past the image of the new place into those saved under kRow,
  // although the caller names kMovedTo. The last case would find "ten" by its stamp and is refused
  // purely because its row is not that of the first image.
  const Case cases[] = {
      {kBaseStamp + 35, kMovedTo, 0, "thirty"}, {kBaseStamp + 25, kMovedTo, 0, "twenty"},
      {kBaseStamp + 15, kMovedTo, 0, "ten"},    {kBaseStamp + 15, 0, 0, "ten"},
      {kBaseStamp + 15, kRow + 5, kSnapshotTooOld, ""},
  };
  for (const Case& c : cases) {
    Actor& reader_actor = NewActor(kBaseStamp + 200, c.low, 0);
    RollbackReader reader;
    reader.check_value = 7;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int64_t row = c.row;
    EXPECT_EQ(zone_->GetRollBackData(reader_actor.context, v30, reader, &data, &length, &row), c.code) << c.low;
    EXPECT_EQ(Text(data, length), c.bytes) << c.low;
  }
  EXPECT_EQ(zone_->CheckRollBackTimestamp(v30, 7, kBaseStamp + 15), 1);

  // A transaction changed the row in its first statement, moved it in its
  // second and changed it where it went in its third.
  Actor& tx = NewActor(kWriter + 50, 0, 0);
  tx.step = 1;
  const int64_t s1 = Save(tx, kRow, kOldVersion, 0, "before");
  tx.step = 2;
  const int64_t s2 = Save(tx, kRow, kWriter + 50, s1, "first change");
  tx.step = 3;
  const int64_t s3 = Save(tx, kMovedTo, kWriter + 50, s2, "moved");
  struct StepCase {
    uint16_t step;
    const char* bytes;  // the image a rollback to before that statement puts back
  };
  // Going back from s3, the walk keeps the last image whose step is not below the one asked for.
  // For step 2 it takes s3, then s2, and stops at s1 with step 1, so "first change" is put back.
  // The move between s2 and s3 must not end the walk early.
  for (const StepCase& c : {StepCase{1, "before"}, StepCase{2, "first change"}, StepCase{3, "moved"}}) {
    RollbackReader reader;
    reader.check_value = 7;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int64_t row = kMovedTo;
    EXPECT_EQ(zone_->GetRollBackDataByStep(tx.context, s3, reader, &data, &length, &row, c.step), 0) << c.step;
    EXPECT_EQ(Text(data, length), c.bytes) << c.step;
  }
}

TEST_F(RollbackZoneTest, TooLargeAnImageGetsNoSpace) {
  ASSERT_EQ(CreateZone(1024), 0);
  Actor& writer = NewActor(kWriter, 0, 0);
  bool filled = false;
  // The data alone is as large as the zone, so no amount of wrapping makes room. The call must
  // return 0 before it runs the callback, which would otherwise write to space that was never
  // reserved.
  EXPECT_EQ(zone_->InsertRollBackData(writer.context, 0, 1024, 7, kOldVersion, 0, kRow, [&](uint8_t*) { filled = true; }),
            0);
  EXPECT_FALSE(filled);
  // The refusal has to leave the zone usable: an image of 800 bytes still fits into the same 1024.
  EXPECT_NE(Save(writer, kRow, kOldVersion, 0, std::string(800, 'x')), 0);
}

// An image of 200 bytes takes 252 with its head, so at most 16 go into the 4096 bytes and the loop
// soon crosses into the next round. The round that ends becomes the previous one, both in the zone
// header and in the system file.
TEST_F(RollbackZoneTest, AWrapWithinOneSecondStartsTheNextRound) {
  ASSERT_EQ(CreateZone(4096), 0);
  const uint32_t round = CurrentRound();
  // Nothing is above this horizon: wrapped-over images are dropped, not
  // spilled.
  Actor& writer = NewActor(kWriter, 0, INT64_MAX);
  const int64_t first = Save(writer, kRow, kOldVersion, 0, std::string(200, 'a'));
  int64_t last = first;
  while (RollbackIdRound(last) == round) last = Save(writer, kRow, kOldVersion, 0, std::string(200, 'b'));
  EXPECT_EQ(RollbackIdRound(last), round + 1);
  EXPECT_EQ(Field(offsetof(RollbackZoneHeader, PreviousRound)), round);
  EXPECT_EQ(LAYOUT_LOAD(system_file_.data(), SystemFileHeader, rollback_round), static_cast<int32_t>(round + 1));
  EXPECT_EQ(LAYOUT_LOAD(system_file_.data(), SystemFileHeader, previous_rollback_round),
            static_cast<int32_t>(round));
  EXPECT_FALSE(zone_->UndoFileOpen());
  RollbackReader reader;
  reader.check_value = 7;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int64_t row = 0;
  // The wrap has reused the space of the first image and, with no snapshot needing it, no copy was
  // kept. Its id must fail instead of returning the bytes now lying there.
  EXPECT_EQ(zone_->ReadRollBackImage(first, reader, &data, &length, &row), kRollbackTimestampFailed);
  // A round that has not begun is refused as well, so an id is not resolved by its offset alone.
  EXPECT_EQ(zone_->ReadRollBackImage(MakeRollbackId(round + 7, 124), reader, &data, &length, &row),
            kRollbackTimestampFailed);
  ASSERT_EQ(zone_->ReadRollBackImage(last, reader, &data, &length, &row), 0);
  EXPECT_EQ(Text(data, length), std::string(200, 'b'));
}

// Shares the set-up for reads that must leave the zone. A derived test calls
// WrapUnderALongSnapshot first, since ReadKept starts from the newest_ it leaves behind.
class RollbackSpillTest : public RollbackZoneTest {
 protected:
  // A snapshot older than every change keeps each image needed while
  // writers wrap a 1 MiB zone several times.
  void WrapUnderALongSnapshot() {
    ASSERT_EQ(CreateZone(1 << 20), 0);
    // The low horizon is what forces images out to the undo file: the versions saved here all lie
    // above it, so none may be dropped when the zone wraps.
    Actor& writer = NewActor(kWriter, 0, kBaseStamp);
    kept_ = Save(writer, kRow, kOldVersion, 0, "the old row");
    newest_ = kept_;
    for (int i = 0; i < 4 * 1024; ++i) {
      // An image takes 1052 bytes, so 4096 of them need 4,308,992, a little over four times the
      // zone. Each links to the one before, which leaves the old row at the far end of a chain of
      // 4097 images.
      newest_ = Save(writer, kRow, kWriter, newest_, std::string(1000, static_cast<char>('a' + i % 26)));
      // A failed assertion here returns from this helper alone; the calling test still runs on.
      ASSERT_NE(newest_, 0);
    }
  }
  int32_t ReadKept(std::string* bytes) {
    // The low stamp is one above kOldVersion. The images from the loop carry version +100 and are
    // passed over, so the read has to follow the whole chain to the one at +10.
    Actor& snapshot = NewActor(kBaseStamp + 300, kOldVersion + 1, kBaseStamp);
    RollbackReader reader;
    reader.check_value = 7;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int64_t row = kRow;
    const int32_t rc = zone_->GetRollBackData(snapshot.context, newest_, reader, &data, &length, &row);
    *bytes = Text(data, length);
    return rc;
  }
  int64_t kept_ = 0;
  int64_t newest_ = 0;
};

TEST_F(RollbackSpillTest, ALongSnapshotReadsItsVersionBackFromTheUndoFile) {
  WrapUnderALongSnapshot();
  EXPECT_TRUE(zone_->UndoFileOpen());
  EXPECT_EQ(zone_->undo_path(), folder_.string() + "/TrelunUndo.dbf");
  // Masking with all permission bits and comparing for equality also catches rights given to group
  // or others, since saved rows may not be readable beyond the owner.
  EXPECT_EQ(std::filesystem::status(zone_->undo_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string bytes;
  ASSERT_EQ(ReadKept(&bytes), 0);
  EXPECT_EQ(bytes, "the old row");
}

// The two kinds of damage must stay distinguishable: image space that can be read but holds no
// valid image, and a file too short to read from.
TEST_F(RollbackSpillTest, DamagedUndoFileGivesItsErrors) {
  WrapUnderALongSnapshot();
  std::string bytes;
  {
    // Every spilled image loses its tag.
    platform::File file;
    ASSERT_EQ(file.Open(zone_->undo_path(), platform::FileAccess::kReadWrite), 0);
    uint64_t size = 0;
    ASSERT_EQ(file.ReadSize(&size), 0);
    // Zeroing starts behind the directory, which stays intact, so it is the image itself that
    // fails its check.
    std::vector<uint8_t> zeros(size - kUndoDirectorySize);
    ASSERT_EQ(file.WriteAt(kUndoDirectorySize, zeros.data(), zeros.size()), 0);
  }
  EXPECT_EQ(ReadKept(&bytes), kRollbackWriteFailed);
  // Ten bytes are left after the directory, too few for an image head, so the read from the file
  // itself comes up short.
  std::filesystem::resize_file(zone_->undo_path(), kUndoDirectorySize + 10);
  EXPECT_EQ(ReadKept(&bytes), kReadUndoFileFailed);
}

TEST_F(RollbackZoneTest, StatementRollbackFindsTheOldestImageFromItsStep) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  Actor& tx = NewActor(kWriter, 0, 0);
  tx.step = 1;
  const int64_t s1 = Save(tx, kRow, kOldVersion, 0, "before");
  tx.step = 2;
  const int64_t s2 = Save(tx, kRow, kWriter, s1, "after one");
  tx.step = 3;
  const int64_t s3 = Save(tx, kRow, kWriter, s2, "after two");
  struct Case {
    uint16_t step;
    int32_t code;
    const char* bytes;
  };
  // With steps 1, 2 and 3 on the chain, asking for 2 gives "after one", the row as it stood before
  // the second statement. Step 0 takes in the whole chain and ends at "before". Step 4 has saved
  // nothing, so there is nothing to undo and the answer is -3.
  for (const Case& c : {Case{1, 0, "before"}, Case{2, 0, "after one"}, Case{3, 0, "after two"}, Case{4, -3, ""},
                        Case{0, 0, "before"}}) {
    RollbackReader reader;
    reader.check_value = 7;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int64_t row = kRow;
    EXPECT_EQ(zone_->GetRollBackDataByStep(tx.context, s3, reader, &data, &length, &row, c.step), c.code) << c.step;
    EXPECT_EQ(Text(data, length), c.bytes) << c.step;
  }
  Actor& other = NewActor(kWriter + 1, 0, 0);
  RollbackReader reader;
  reader.check_value = 7;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int64_t row = kRow;
  // Steps count within one transaction. Another transaction must not be handed these images,
  // though its step 1 would match them by number.
  EXPECT_EQ(zone_->GetRollBackDataByStep(other.context, s3, reader, &data, &length, &row, 1),
            kRollbackTimestampFailed);
}

}  // namespace
}  // namespace trelun::testing
