// The uniqueness check of a memory index over real rows: the tree finds the
// equal keys, the data file tells what their rows mean for the inserting
// transaction.
#include <gtest/gtest.h>

#include "server/storage/index/data_file_unique_rows.h"
#include "server/storage/tests/support/memory_btree_tree.h"
#include "server/storage/tests/support/record_row_fixture.h"

namespace trelun::testing {
namespace {

constexpr int64_t kOld = kBaseStamp + 10;  // wrote the first rows, long finished

class MemoryBTreeUniqueRows : public RecordRowFixture {
 protected:
  DataID InsertRow(Txn& txn, int32_t number) { return Insert(txn, 1, Record(number, "row")); }
  void AddKey(int32_t value, DataID id) {
    ASSERT_EQ(rig_.harness.Insert(value, static_cast<int64_t>(id)), kOk);
  }
  // The check of inserting c1 = value for `txn`: its code and what it
  // learnt.
  int32_t Check(Txn& txn, int32_t value, KeyUniqueCheck& check) {
    BlockContext context = For(txn);
    const Key key(value);
    DataFileUniqueRows rows(file_, context, key.view());
    check.rows = &rows;
    KeyLockSet locks(rig_.harness.block_locks, kHarnessIndexId, kIndexShared);
    locks.leaf_mode = kIndexShared;
    return rig_.harness.Tree().CheckUniqueIndexKey(rig_.harness.context, IntRange(kKindEqual, value), locks, check);
  }

  storage::testing::MemoryTreeRig rig_;
};

TEST_F(MemoryBTreeUniqueRows, TheRowOfAnEqualKeyDecides) {
  ASSERT_EQ(rig_.opened, kOk);
  Txn& loader = NewTxn(kOld, kBaseStamp);
  const DataID committed = InsertRow(loader, 1);
  const DataID deleted_running = InsertRow(loader, 4);
  const DataID deleted_committed = InsertRow(loader, 2);
  Txn& finished = NewTxn(kOld + 1, kOld + 1);
  Lock(finished, deleted_committed);
  {
    BlockContext context = For(finished);
    ASSERT_EQ(file_.block(1).DeleteData(context, deleted_committed), kOk);
  }
  Txn& running = BeginTxn();
  const DataID inserted_running = InsertRow(running, 3);
  Lock(running, deleted_running);
  {
    BlockContext context = For(running);
    ASSERT_EQ(file_.block(1).DeleteData(context, deleted_running), kOk);
  }
  AddKey(1, committed);
  AddKey(2, deleted_committed);
  AddKey(3, inserted_running);
  AddKey(4, deleted_running);
  // The keys of deleted rows are in their leaf's deleted area.
  rig_.harness.context.oldest_active_stamp = 1;
  ASSERT_EQ(rig_.harness.Remove(2, static_cast<int64_t>(deleted_committed)), kOk);
  ASSERT_EQ(rig_.harness.Remove(4, static_cast<int64_t>(deleted_running)), kOk);

  Txn& me = BeginTxn();
  const int64_t other = running.context.stamp;
  struct Case {
    const char* what;
    int32_t value;
    int32_t result;
    int64_t wait;
  };
  const Case cases[] = {
      {"a committed row", 1, kDuplicateEntry, 0},
      {"a row deleted by an ended transaction", 2, kOk, 0},
      {"a row an open transaction inserted", 3, kUniqueKeyWait, other},
      {"a row an open transaction deleted", 4, kUniqueKeyWait, other},
      {"no equal key", 9, kOk, 0},
  };
  for (const Case& c : cases) {
    KeyUniqueCheck check;
    EXPECT_EQ(Check(me, c.value, check), c.result) << c.what;
    EXPECT_EQ(check.wait_stamp, c.wait) << c.what;
  }
}

}  // namespace
}  // namespace trelun::testing
