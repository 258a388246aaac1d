#include "server/storage/blocks/row_versions.h"

#include <cstring>

#include "formats/layout_field.h"
#include "formats/memory_file_results.h"
#include "formats/row_block_access.h"
#include "server/storage/tests/support/rollback_fixture.h"

namespace trelun::testing {
namespace {

constexpr int32_t kBlockSize = 4096;
constexpr uint32_t kBlockNumber = 9;
constexpr uint8_t kFileNumber = 3;
constexpr int64_t kOld = kBaseStamp + 10;      // committed long ago
constexpr int64_t kWriter = kBaseStamp + 100;  // the transaction that changes rows
constexpr int16_t kToken = 7;

// A row block whose rows are laid by hand: one piece each unless told.
class RowBlock {
 public:
  RowBlock() : bytes_(kBlockSize) {
    InitBlockHeader(bytes_.data(), kBlockNumber, kBlockSize, kFileNumber, kOld);
    InitRowBlock(bytes_.data(), 77);
  }
  uint8_t* data() { return bytes_.data(); }
  size_t extent() const { return bytes_.size(); }

  // Adds a live row in pieces of the given capacities (one that fits when
  // none are given); returns its DataID.
  DataID AddRow(const std::string& row, int64_t stamp, std::vector<int32_t> capacities = {}) {
    if (capacities.empty()) capacities.push_back(static_cast<int32_t>(row.size()) + 16);
    const int32_t number = LAYOUT_LOAD(data(), BlockHeader, NextSlotNumber);
    const int64_t slot = RecordSlotOffset(number);
    int32_t free_end = LAYOUT_LOAD(data(), BlockHeader, FreeEnd);
    int32_t next = 0;
    for (auto it = capacities.rbegin(); it != capacities.rend(); ++it) {
      free_end -= kRowVersionHeaderSize + *it;
      const RowVersionHeader head{{'Q', 'K', 'B', 'V'}, *it, 0, next};
      std::memcpy(data() + free_end, &head, sizeof head);
      next = free_end;
    }
    RecordSlot entry{};
    entry.SlotId = static_cast<uint32_t>(number);
    entry.CheckValue = kToken;
    entry.DataOffset = next;
    entry.Stamp = stamp;
    std::memcpy(data() + slot, &entry, sizeof entry);
    LAYOUT_STORE(data(), BlockHeader, FreeEnd, free_end);
    LAYOUT_STORE(data(), BlockHeader, SlotEnd, static_cast<int32_t>(slot + kRecordSlotSize));
    LAYOUT_STORE(data(), BlockHeader, NextSlotNumber, static_cast<uint16_t>(number + 1));
    const DataID id = RowDataID(kBlockNumber, kFileNumber, static_cast<uint32_t>(number));
    Write(id, row);
    return id;
  }

  // What a row change does to the block after its backup.
  void Write(DataID id, const std::string& row) {
    const int32_t slot = FindRecordSlot(data(), extent(), id);
    int32_t piece = LAYOUT_LOAD(data() + slot, RecordSlot, DataOffset);
    size_t written = 0;
    while (piece != 0) {
      uint8_t* head = data() + piece;
      const auto take = std::min<size_t>(LAYOUT_LOAD(head, RowVersionHeader, Capacity), row.size() - written);
      std::memcpy(head + kRowVersionHeaderSize, row.data() + written, take);
      LAYOUT_STORE(head, RowVersionHeader, Length, static_cast<int32_t>(take));
      written += take;
      piece = LAYOUT_LOAD(head, RowVersionHeader, Next);
    }
    LAYOUT_STORE(data() + slot, RecordSlot, DataLength, static_cast<int32_t>(row.size()));
  }

  RecordSlot Slot(DataID id) {
    return LoadUnaligned<RecordSlot>(data(), static_cast<size_t>(FindRecordSlot(data(), extent(), id)));
  }
  void SetState(DataID id, RecordState state) {
    data()[FindRecordSlot(data(), extent(), id) + offsetof(RecordSlot, State)] = static_cast<uint8_t>(state);
  }
  std::string Row(DataID id) {
    std::vector<uint8_t> out(kBlockSize);
    int32_t length = 0;
    EXPECT_EQ(ReadRowData(data(), extent(), FindRecordSlot(data(), extent(), id), out, &length), 0);
    return std::string(reinterpret_cast<const char*>(out.data()), length);
  }

 private:
  std::vector<uint8_t> bytes_;
};

class RowVersionsTest : public RollbackFixture {
 protected:
  RowVersionContext Context(Actor& actor) {
    RowVersionContext rv;
    rv.context = &actor.context;
    rv.zone = zone_.get();
    rv.stamps = stamps_.get();
    rv.statement_step = actor.step;
    return rv;
  }
  // The bytes a reader whose snapshot sees everything below `low` gets.
  struct Seen {
    int32_t code;
    uint8_t kind;
    std::string bytes;
    int64_t place;  // the DataID the version was written under
  };
  Seen Read(Actor& reader, DataID id, uint8_t mode = kReadSnapshot) {
    RowVersionContext rv = Context(reader);
    RowReadRequest request;
    request.data_id = id;
    request.mode = mode;
    uint8_t state = 0;
    int64_t stamp = 0;
    int32_t piece = 0;
    const int32_t rc = GetVarData(rv, block_.Slot(id), request, block_.data(), &state, &stamp, &piece);
    return {rc, request.result_kind, Text(request.data, request.length), request.version_row};
  }
  Actor& Reader(int64_t low) { return NewActor(kBaseStamp + 500, low, 0); }

  RowBlock block_;
};

TEST_F(RowVersionsTest, AfterAnUpdateOlderSnapshotsReadTheZoneAndTheUpdaterTheBlock) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  const DataID id = block_.AddRow("old bytes", kOld);
  Actor& writer = NewActor(kWriter, kOld + 1, 0);
  RowVersionContext rv = Context(writer);
  ASSERT_EQ(DataBackup(rv, block_.data(), block_.extent(), id, nullptr), 0);
  EXPECT_EQ(block_.Slot(id).Stamp, kWriter);
  EXPECT_NE(block_.Slot(id).Link, 0);
  block_.Write(id, "new bytes, longer");
  struct Case {
    Actor* reader;
    uint8_t kind;
    const char* bytes;
  };
  for (const Case& c : {Case{&Reader(kOld + 1), kResultZone, "old bytes"}, Case{&writer, kResultBlock, "new bytes, longer"},
                        Case{&Reader(kWriter + 1), kResultBlock, "new bytes, longer"}}) {
    const Seen seen = Read(*c.reader, id);
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.kind, c.kind);
    EXPECT_EQ(seen.bytes, c.bytes);
  }
  EXPECT_EQ(Read(Reader(kOld + 1), id, kReadNewest).bytes, "new bytes, longer");
  EXPECT_EQ(Read(Reader(kOld + 1), id, kReadPrevious).bytes, "old bytes");
  const Seen before = Read(writer, id, kReadBeforeTransaction);
  EXPECT_EQ(before.kind, kResultBeforeTransaction);
  EXPECT_EQ(before.bytes, "old bytes");
  EXPECT_EQ(Read(writer, id, 9).code, kBadArgument);
  RowVersionContext reader_rv = Context(Reader(kOld + 1));
  RowReadRequest wrong_token;
  wrong_token.data_id = id;
  wrong_token.check_value = kToken + 1;
  uint8_t state = 0;
  int64_t stamp = 0;
  int32_t piece = 0;
  EXPECT_EQ(GetVarData(reader_rv, block_.Slot(id), wrong_token, block_.data(), &state, &stamp, &piece),
            kDataTokenIncorrect);
}

TEST_F(RowVersionsTest, DeletionsAndUncommittedInsertsFollowTheSnapshot) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  const DataID deleted = block_.AddRow("deleted row", kOld);
  Actor& writer = NewActor(kWriter, kOld + 1, 0);
  RowVersionContext rv = Context(writer);
  ASSERT_EQ(DataBackup(rv, block_.data(), block_.extent(), deleted, nullptr), 0);
  block_.SetState(deleted, RecordState::kDeleted);
  const DataID inserted = block_.AddRow("inserted row", kWriter);
  struct Case {
    DataID id;
    int64_t low;
    const char* bytes;
  };
  const Case cases[] = {
      {deleted, kWriter + 1, ""},
      {deleted, kOld + 1, "deleted row"},
      {inserted, kOld + 1, ""},
      {inserted, kWriter + 1, "inserted row"},
  };
  for (const Case& c : cases) {
    const Seen seen = Read(Reader(c.low), c.id);
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.bytes, c.bytes) << c.id << " " << c.low - kBaseStamp;
  }
  EXPECT_EQ(DataBackup(rv, block_.data(), block_.extent(), deleted, nullptr), -1);
  rv.flags = kRowQuietFlag;
  EXPECT_EQ(DataBackup(rv, block_.data(), block_.extent(), deleted, nullptr), kReadDataIdInvalid);
  EXPECT_EQ(DataBackup(rv, block_.data(), block_.extent(), deleted + 40, nullptr), kReadDataIdInvalid);
}

TEST_F(RowVersionsTest, AZoneTooSmallForTheImageLeavesTheSlotAlone) {
  ASSERT_EQ(CreateZone(512), 0);
  const DataID id = block_.AddRow(std::string(600, 'r'), kOld);
  const RecordSlot before = block_.Slot(id);
  Actor& writer = NewActor(kWriter, kOld + 1, 0);
  RowVersionContext rv = Context(writer);
  EXPECT_EQ(DataBackup(rv, block_.data(), block_.extent(), id, nullptr), kRollbackAreaTooSmall);
  const RecordSlot after = block_.Slot(id);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(RowVersionsTest, BackingUpAnEmptyRowOnlyStampsTheSlot) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  const DataID id = block_.AddRow("", kOld);
  const uint32_t write = LoadUnaligned<uint32_t>(zone_->zone(), offsetof(RollbackZoneHeader, WritePosition));
  Actor& writer = NewActor(kWriter, kOld + 1, 0);
  RowVersionContext rv = Context(writer);
  RowReadRequest request;
  EXPECT_EQ(DataBackup(rv, block_.data(), block_.extent(), id, &request), 0);
  EXPECT_EQ(request.data, nullptr);
  EXPECT_EQ(request.version_stamp, kOld);
  EXPECT_EQ(block_.Slot(id).Stamp, kWriter);
  EXPECT_EQ(block_.Slot(id).Link, 0);
  EXPECT_EQ(LoadUnaligned<uint32_t>(zone_->zone(), offsetof(RollbackZoneHeader, WritePosition)), write);
}

TEST_F(RowVersionsTest, ACopyRequestSavesAnImageWithoutBytesAndHandsTheBytesOver) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  const DataID id = block_.AddRow("split row", kOld, {4, 4, 8});
  Actor& writer = NewActor(kWriter, kOld + 1, 0);
  RowVersionContext rv = Context(writer);
  RowReadRequest request;
  request.want_copy = 1;
  ASSERT_EQ(DataBackup(rv, block_.data(), block_.extent(), id, &request), 0);
  EXPECT_EQ(Text(request.data, request.length), "split row");
  block_.Write(id, "changed!!");
  // The visible version carries no bytes of its own: the block's are shown.
  EXPECT_EQ(Read(Reader(kOld + 1), id).kind, kResultBlock);
}

TEST_F(RowVersionsTest, StatementRollbackRestoresTheImageFromBeforeTheStep) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  const DataID id = block_.AddRow("original", kOld, {64});
  Actor& tx = NewActor(kWriter, kOld + 1, 0);
  const char* rows[] = {"after step one", "after step two"};
  for (uint16_t step = 1; step <= 2; ++step) {
    tx.step = step;
    RowVersionContext rv = Context(tx);
    ASSERT_EQ(DataBackup(rv, block_.data(), block_.extent(), id, nullptr), 0);
    block_.Write(id, rows[step - 1]);
  }
  struct Case {
    uint16_t step;
    const char* row;
  };
  for (const Case& c : {Case{2, "after step one"}, Case{1, "original"}}) {
    RowVersionContext rv = Context(tx);
    RowReadRequest request;
    request.data_id = id;
    ASSERT_EQ(UpdateRollBack(rv, block_.data(), block_.extent(), request, kOld, c.step), 0) << c.step;
    EXPECT_EQ(block_.Row(id), c.row);
    EXPECT_EQ(block_.Slot(id).Stamp, kOld);
  }
  RowVersionContext rv = Context(tx);
  RowReadRequest request;
  request.data_id = id;
  EXPECT_EQ(UpdateRollBack(rv, block_.data(), block_.extent(), request, kOld, 3), -3);
  request.data_id = id + 40;
  EXPECT_EQ(UpdateRollBack(rv, block_.data(), block_.extent(), request, kOld, 1), kUpdateDataIdInvalid);
}

TEST_F(RowVersionsTest, RestoringIntoTooShortPiecesChangesNothing) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  const DataID id = block_.AddRow("a row of twenty-four", kOld, {24});
  Actor& tx = NewActor(kWriter, kOld + 1, 0);
  tx.step = 1;
  RowVersionContext rv = Context(tx);
  ASSERT_EQ(DataBackup(rv, block_.data(), block_.extent(), id, nullptr), 0);
  // A compaction left the row a shorter piece.
  const int32_t piece = block_.Slot(id).DataOffset;
  LAYOUT_STORE(block_.data() + piece, RowVersionHeader, Capacity, 4);
  block_.Write(id, "tiny");
  const RecordSlot before = block_.Slot(id);
  RowReadRequest request;
  request.data_id = id;
  EXPECT_EQ(UpdateRollBack(rv, block_.data(), block_.extent(), request, kOld, 1), kAllocateRowSpaceFailed);
  const RecordSlot after = block_.Slot(id);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(block_.Row(id), "tiny");
}

TEST_F(RowVersionsTest, ClearingABlockUndoesAnUnfinishedTransaction) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  Actor& dead = NewActor(0, kOld + 1, 0);
  dead.session.session_id = 1;
  hooks_.Add(&dead.session);
  TransactionRecord* record = nullptr;
  ASSERT_EQ(stamps_->StartTimestampTransaction(false, 0, &dead.context.stamp, &record, &dead.session, false), 0);
  const int64_t dead_stamp = dead.context.stamp;

  const DataID untouched = block_.AddRow("untouched", kOld);
  const DataID updated = block_.AddRow("before the update", kOld, {48});
  RowVersionContext dead_rv = Context(dead);
  ASSERT_EQ(DataBackup(dead_rv, block_.data(), block_.extent(), updated, nullptr), 0);
  block_.Write(updated, "the dead update");
  const DataID inserted = block_.AddRow("dead insert", dead_stamp);
  LAYOUT_STORE(block_.data(), BlockHeader, ChangeStamp, dead_stamp);
  const int32_t recyclable = LAYOUT_LOAD(block_.data(), BlockHeader, RecyclableBytes);

  Actor& cleaner = NewActor(dead_stamp + 1000, kOld + 1, 0);
  RowVersionContext rv = Context(cleaner);
  ClearBlockData(rv, block_.data(), block_.extent());
  EXPECT_EQ(block_.Slot(inserted).State, static_cast<uint8_t>(RecordState::kDeleted));
  EXPECT_EQ(LAYOUT_LOAD(block_.data(), BlockHeader, RecyclableBytes), recyclable + 11 + 17);
  EXPECT_EQ(block_.Row(updated), "before the update");
  EXPECT_EQ(block_.Row(untouched), "untouched");
}

// A move writes the row's new place with the versions of its old one
// linked behind: each version read names the place it was written in, so
// an index entry under either place can tell whether it is the one the
// reader's version is found by.
TEST_F(RowVersionsTest, EachVersionReadNamesThePlaceItWasWrittenIn) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  const DataID home = block_.AddRow("home bytes", kOld);
  Actor& writer = NewActor(kWriter, kOld + 1, 0);
  RowVersionContext rv = Context(writer);
  ASSERT_EQ(DataBackup(rv, block_.data(), block_.extent(), home, nullptr), 0);
  block_.SetState(home, RecordState::kMigrated);
  const DataID moved = block_.AddRow("moved bytes", kWriter);
  LAYOUT_STORE(block_.data() + FindRecordSlot(block_.data(), block_.extent(), moved), RecordSlot, Link,
               block_.Slot(home).Link);
  struct Case {
    Actor* reader;
    const char* bytes;
    DataID place;
  };
  for (const Case& c : {Case{&Reader(kOld + 1), "home bytes", home}, Case{&writer, "moved bytes", moved},
                        Case{&Reader(kWriter + 1), "moved bytes", moved}}) {
    const Seen seen = Read(*c.reader, moved);
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.bytes, c.bytes);
    EXPECT_EQ(seen.place, static_cast<int64_t>(c.place)) << c.bytes;
  }
  // Modes other than the snapshot's do not tell.
  EXPECT_EQ(Read(Reader(kOld + 1), moved, kReadPrevious).place, 0);
}

}  // namespace
}  // namespace trelun::testing

namespace trelun::testing {
namespace {

struct OneBlock : RowBlockFinder {
  uint8_t* block = nullptr;
  size_t extent = 0;
  uint8_t* FindBlock(DataID, size_t* out) override {
    *out = extent;
    return block;
  }
};

TEST_F(RowVersionsTest, AMigratedRowsVersionComesFromItsNewBlock) {
  ASSERT_EQ(CreateZone(1 << 16), 0);
  RowBlock target;
  const DataID moved_to = target.AddRow("saved bytes", kOld);
  Actor& writer = NewActor(kWriter, kOld + 1, 0);
  RowVersionContext writer_rv = Context(writer);
  ASSERT_EQ(DataBackup(writer_rv, target.data(), target.extent(), moved_to, nullptr), 0);
  target.Write(moved_to, "newer bytes");
  const DataID id = block_.AddRow("stub", kOld);
  block_.SetState(id, RecordState::kMigrated);
  LAYOUT_STORE(block_.data() + FindRecordSlot(block_.data(), block_.extent(), id), RecordSlot, Link, moved_to);

  OneBlock finder;
  RowVersionContext rv = Context(Reader(kOld + 1));
  RowReadRequest request;
  request.data_id = id;
  int32_t length = 0;
  const uint8_t* data = nullptr;
  EXPECT_EQ(GetBlockRollBackData(rv, block_.data(), block_.extent(), request, &length, &data), kBlockNotInFile);
  rv.blocks = &finder;
  finder.block = target.data();
  finder.extent = target.extent();
  ASSERT_EQ(GetBlockRollBackData(rv, block_.data(), block_.extent(), request, &length, &data), 0);
  EXPECT_EQ(Text(data, length), "saved bytes");
  // A target that is itself migrated is not followed.
  target.SetState(moved_to, RecordState::kMigrated);
  EXPECT_EQ(GetBlockRollBackData(rv, block_.data(), block_.extent(), request, &length, &data), kBlockNotInFile);
}

}  // namespace
}  // namespace trelun::testing
