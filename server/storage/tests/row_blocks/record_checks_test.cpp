// The checks index code makes against the row an entry names, on rows that
// are stored records of a two-column table (c1 INT, c2 VARCHAR).
#include <optional>
#include <string>

#include "server/storage/tests/support/record_row_fixture.h"

namespace trelun::testing {
namespace {

constexpr int64_t kOld = kBaseStamp + 10;  // wrote the first rows, long finished

// CheckUnique's answer: {code, not found, stamp to wait for}.
struct Unique {
  int32_t code;
  uint8_t not_found;
  int64_t wait_for;
  bool operator==(const Unique&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Unique& u) {
  return os << "{code " << u.code << ", not found " << int(u.not_found) << ", wait for " << u.wait_for << "}";
}

class RecordChecksTest : public RecordRowFixture {
 protected:
  DataID InsertRow(Txn& txn, std::optional<int32_t> number, uint32_t block = 1) {
    return Insert(txn, block, Record(number, "row"));
  }
  void UpdateRow(Txn& txn, DataID id, int32_t number) {
    Lock(txn, id);
    BlockContext context = For(txn);
    const std::string bytes = Record(number, "row");
    ASSERT_EQ(file_.block(static_cast<uint32_t>(DataIDBlock(id))).UpdateData(context, Row(id, bytes), false), kOk);
  }
  void DeleteRow(Txn& txn, DataID id, bool image_without_bytes = false) {
    Lock(txn, id, image_without_bytes);
    BlockContext context = For(txn);
    ASSERT_EQ(file_.block(static_cast<uint32_t>(DataIDBlock(id))).DeleteData(context, id), kOk);
  }
  // Points the slot of `id` at `target`, as a row that moved there; a
  // moved row keeps its token.
  void Migrate(DataID id, DataID target) {
    if (file_.GetBlockByDataID(target) != nullptr) SetToken(target, SlotOf(id).CheckValue);
    uint8_t* image = file_.image(static_cast<uint32_t>(DataIDBlock(id)));
    uint8_t* slot = image + FindSharedSlot(image, kRowBlockSize, id);
    BLOCK_STORE(slot, RecordSlot, Link, static_cast<int64_t>(target));
    BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kMigrated));
  }
  void SetToken(DataID id, int16_t token) {
    uint8_t* image = file_.image(static_cast<uint32_t>(DataIDBlock(id)));
    BLOCK_STORE(image + FindSharedSlot(image, kRowBlockSize, id), RecordSlot, CheckValue, token);
  }

  // CheckUnique through the data file.
  Unique CheckUnique(Txn& txn, DataID id, const Key& key, uint8_t mode) {
    BlockContext context = For(txn);
    UniqueCheck out;
    out.not_found = 9;
    out.wait_for = -1;
    const int32_t code = file_.CheckUnique(context, id, key.view(), mode, &out);
    return {code, out.not_found, out.wait_for};
  }
  // CheckRecordValid through the data file: {code, valid}.
  std::pair<int32_t, int> CheckValid(Txn& txn, DataID id, const Key& key, uint8_t mode) {
    BlockContext context = For(txn);
    uint8_t valid = 9;
    const int32_t code = file_.CheckRecordValid(context, id, key.view(), mode, read_, &valid);
    return {code, valid};
  }

  RowReadRequest read_;  // reused by every validity check, as a scan reuses it
};

TEST_F(RecordChecksTest, FindingTheRowThatBlocksAUniqueKey) {
  Txn& loader = NewTxn(kOld, kBaseStamp);
  const DataID committed = InsertRow(loader, 1);
  const DataID deleted_committed = InsertRow(loader, 2);
  const DataID deleted_running = InsertRow(loader, 4);
  const DataID moved = InsertRow(loader, 7);
  const DataID moved_to = InsertRow(loader, 7, 2);
  const DataID freed = InsertRow(loader, 8);
  Txn& finished = NewTxn(kOld + 1, kOld + 1);
  DeleteRow(finished, deleted_committed);
  BlockContext loader_context = For(loader);
  ASSERT_EQ(file_.block(1).FreeSlot(loader_context, freed), kOk);
  Migrate(moved, moved_to);

  Txn& running = BeginTxn();
  const DataID inserted_running = InsertRow(running, 3);
  DeleteRow(running, deleted_running);
  Txn& me = BeginTxn();
  const DataID mine = InsertRow(me, 5);
  const DataID mine_deleted = InsertRow(me, 6);
  DeleteRow(me, mine_deleted);

  const int64_t other = running.context.stamp;
  struct Case {
    const char* name;
    DataID id;
    Key key;
    Unique expected;
  };
  const Case cases[] = {
      {"live row of a finished writer", committed, Key(1), {kOk, 0, 0}},
      {"row deleted by a finished writer", deleted_committed, Key(2), {kOk, 1, 0}},
      {"row inserted by a running writer", inserted_running, Key(3), {kOk, 1, other}},
      {"row deleted by a running writer", deleted_running, Key(4), {kOk, 1, other}},
      {"own live row", mine, Key(5), {kOk, 0, 0}},
      {"own deleted row", mine_deleted, Key(6), {kOk, 1, 0}},
      {"migrated row, found where it went", moved, Key(7), {kOk, 0, 0}},
      {"free slot", freed, Key(8), {kOk, 1, 0}},
      {"slot never used", RowDataID(1, kRowFileNumber, 40), Key(9), {kOk, 1, 0}},
      {"key with a NULL part never collides", committed, Key(std::nullopt), {kOk, 1, 0}},
      {"key with a NULL part, running writer", inserted_running, Key(std::nullopt), {kOk, 1, 0}},
      {"block not in the file", RowDataID(9, kRowFileNumber, 1), Key(1), {kBlockNotInFile, 1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckUnique(me, c.id, c.key, kUniqueFindRow), c.expected) << c.name;
  }
  // Nothing is ever found in the mode that only looks for writers to wait for.
  for (const Case& c : cases) {
    if (c.expected.code != kOk) continue;
    EXPECT_EQ(CheckUnique(me, c.id, c.key, kUniqueWaitsOnly).not_found, 1) << c.name;
  }

  // A target whose slot now holds another row is not the row that moved.
  SetToken(moved_to, static_cast<int16_t>(SlotOf(moved).CheckValue + 1));
  EXPECT_EQ(CheckUnique(me, moved, Key(7), kUniqueFindRow), (Unique{kOk, 1, 0}));

  // Once the writer has finished, its deleted row is gone and its insert holds the key.
  Stop(running);
  EXPECT_EQ(CheckUnique(me, deleted_running, Key(4), kUniqueFindRow), (Unique{kOk, 1, 0}));
  EXPECT_EQ(CheckUnique(me, inserted_running, Key(3), kUniqueFindRow), (Unique{kOk, 0, 0}));
}

TEST_F(RecordChecksTest, ARunningWritersSavedVersionsHoldingTheKeyGiveAStampToWaitFor) {
  Txn& loader = NewTxn(kOld, kBaseStamp);
  const DataID updated = InsertRow(loader, 10);
  const DataID updated_twice = InsertRow(loader, 20);
  const DataID deleted = InsertRow(loader, 30);
  const DataID locked_then_deleted = InsertRow(loader, 40);
  const DataID untouched = InsertRow(loader, 50);
  // A finished writer's change comes first: its version is not the running writer's.
  Txn& finished = NewTxn(kOld + 1, kOld + 1);
  UpdateRow(finished, updated_twice, 21);

  Txn& writer = BeginTxn();
  UpdateRow(writer, updated, 11);
  UpdateRow(writer, updated_twice, 22);
  DeleteRow(writer, deleted);
  DeleteRow(writer, locked_then_deleted, /*image_without_bytes=*/true);
  Txn& me = BeginTxn();

  const int64_t w = writer.context.stamp;
  struct Case {
    const char* name;
    DataID id;
    Key key;
    int64_t wait_for;
  };
  const Case cases[] = {
      {"key of the version before the update", updated, Key(10), w},
      {"key the update wrote", updated, Key(11), 0},
      {"another key", updated, Key(12), 0},
      {"key of the finished writer's version", updated_twice, Key(21), w},
      {"key saved by another transaction", updated_twice, Key(20), 0},
      {"key of a row the writer deleted", deleted, Key(30), w},
      {"other key of that row", deleted, Key(31), 0},
      {"image saved without bytes stands for the block's row", locked_then_deleted, Key(40), w},
      {"row the writer did not touch", untouched, Key(50), 0},
      {"key with a NULL part", updated, Key(std::nullopt), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckUnique(me, c.id, c.key, kUniqueWaitsOnly), (Unique{kOk, 1, c.wait_for})) << c.name;
  }
  // The writer never waits for itself.
  EXPECT_EQ(CheckUnique(writer, updated, Key(10), kUniqueWaitsOnly), (Unique{kOk, 1, 0}));
  // Nor does anybody once it has finished.
  Stop(writer);
  EXPECT_EQ(CheckUnique(me, updated, Key(10), kUniqueWaitsOnly), (Unique{kOk, 1, 0}));
}

TEST_F(RecordChecksTest, TheRowTheReaderSeesStillHoldsTheKey) {
  Txn& loader = NewTxn(kOld, kBaseStamp);
  const DataID row = InsertRow(loader, 1);
  const DataID null_row = InsertRow(loader, std::nullopt);
  const DataID changing = InsertRow(loader, 2);
  const DataID moved = InsertRow(loader, 3);
  const DataID moved_to = InsertRow(loader, 3, 2);
  const DataID freed = InsertRow(loader, 4);
  BlockContext loader_context = For(loader);
  ASSERT_EQ(file_.block(1).FreeSlot(loader_context, freed), kOk);
  Migrate(moved, moved_to);
  Txn& writer = NewTxn(kOld + 100, kOld + 1);
  UpdateRow(writer, changing, 20);
  const DataID unseen = InsertRow(writer, 5);
  Txn& reader = NewTxn(kOld + 50, kOld + 1);  // does not see the writer's work

  struct Case {
    const char* name;
    Txn* txn;
    DataID id;
    Key key;
    uint8_t mode;
    int valid;
  };
  const Case cases[] = {
      {"same key", &reader, row, Key(1), kValidHoldsKey, 1},
      {"other key", &reader, row, Key(9), kValidHoldsKey, 0},
      {"both columns match", &reader, row, Key(1, "row"), kValidHoldsKey, 1},
      {"second column differs", &reader, row, Key(1, "rows"), kValidHoldsKey, 0},
      {"NULL entry names a NULL column", &reader, null_row, Key(std::nullopt), kValidHoldsKey, 1},
      {"NULL entry, column not NULL", &reader, row, Key(std::nullopt), kValidHoldsKey, 0},
      {"reader sees the version before the update", &reader, changing, Key(2), kValidHoldsKey, 1},
      {"reader does not see the new key", &reader, changing, Key(20), kValidHoldsKey, 0},
      {"writer sees its new key", &writer, changing, Key(20), kValidHoldsKey, 1},
      {"writer no longer holds the old key", &writer, changing, Key(2), kValidHoldsKey, 0},
      {"row the reader cannot see", &reader, unseen, Key(5), kValidHoldsKey, 0},
      {"row the reader cannot see exists not", &reader, unseen, Key(5), kValidExists, 0},
      {"its writer sees it", &writer, unseen, Key(5), kValidExists, 1},
      {"existence ignores the key", &reader, row, Key(9), kValidExists, 1},
      {"migrated row checked where it went", &reader, moved, Key(3), kValidHoldsKey, 1},
      {"free slot", &reader, freed, Key(4), kValidHoldsKey, 0},
      {"slot never used", &reader, RowDataID(1, kRowFileNumber, 40), Key(4), kValidExists, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckValid(*c.txn, c.id, c.key, c.mode), std::make_pair(kOk, c.valid)) << c.name;
  }
  EXPECT_EQ(CheckValid(reader, RowDataID(9, kRowFileNumber, 1), Key(1), kValidExists).first, kBlockNotInFile);
}

TEST_F(RecordChecksTest, RowsThatCannotBeCheckedGiveErrors) {
  Txn& txn = NewTxn(kOld, kBaseStamp);
  const DataID damaged = Insert(txn, 1, "not a record");
  const DataID moved = InsertRow(txn, 3);
  Migrate(moved, RowDataID(9, kRowFileNumber, 1));
  const DataID row = InsertRow(txn, 1);

  // A column that cannot be read is result 1.
  EXPECT_EQ(CheckValid(txn, damaged, Key(1), kValidHoldsKey).first, kFailed);
  // A row that moved to a block that cannot be had: 61, and the entry is kept.
  EXPECT_EQ(CheckValid(txn, moved, Key(3), kValidHoldsKey), std::make_pair(kInvalidRowId, 1));
  EXPECT_EQ(CheckUnique(txn, moved, Key(3), kUniqueFindRow).code, kInvalidRowId);
  // Keys cannot be read without the table.
  txn.context.current_object = nullptr;
  EXPECT_EQ(CheckValid(txn, row, Key(1), kValidHoldsKey).first, kNullArgument);
  txn.context.current_object = table_;

  // A block object without an image can say nothing: an error, never "no
  // conflict", and the index entry is kept.
  CMemoryBlock unbound;
  BlockContext context = For(txn);
  UniqueCheck unique;
  const Key key(1);
  EXPECT_EQ(unbound.CheckUnique(context, row, key.view(), kUniqueFindRow, &unique), kNullArgument);
  uint8_t valid = 0;
  EXPECT_EQ(unbound.CheckRecordValid(context, row, key.view(), kValidHoldsKey, read_, &valid), kNullArgument);
  EXPECT_EQ(valid, 1);
}

}  // namespace
}  // namespace trelun::testing
