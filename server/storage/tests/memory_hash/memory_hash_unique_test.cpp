// Uniqueness and lookups of hash indexes over the rows of a table: every
// equal key of both tables is asked about, an open transaction's row makes
// the insert wait, a non-unique index keeps equal keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "server/catalog/dictionary/index_info.h"
#include "server/storage/tests/support/memory_hash_rig.h"

namespace trelun {
namespace {

using storage::testing::FakeKeyRows;
using storage::testing::HashRig;
using State = FakeKeyRows::State;

constexpr uint32_t kIndex = 12;
constexpr int64_t kBuckets = 21838;

struct UniqueHash : ::testing::Test {
  HashRig rig{64 << 20, true};
  IndexInfo index{};
  void SetUp() override {
    index.m_nIndexID = kIndex;
    index.m_nIndexType = kHashBigintKind;
    index.m_nIndexKind = kUniqueIndexKind;
  }
  int32_t Insert(int64_t key, DataID row) {
    IndexSearchState request = rig.Request(kIndex, kHashBigintKind, BigintCell(key), row);
    request.index = &index;
    const int32_t code = rig.file->InsertIndex(rig.Context(), request);
    duplicate = request.duplicate_id;
    return code;
  }
  // Keys 1 to `keys` of committed rows, then the first half removed by an
  // open transaction.
  void InsertKeysAndRemoveTheFirstHalf(int64_t keys) {
    for (int64_t k = 1; k <= keys; ++k) {
      rig.keys.rows.Put(k, {9, State::kCommitted, static_cast<int32_t>(k)});
      ASSERT_EQ(Insert(k, static_cast<DataID>(k)), kOk);
    }
    for (int64_t k = 1; k <= keys / 2; ++k) {
      rig.keys.rows.Put(k, {10, State::kOpen, static_cast<int32_t>(k), true});
      ASSERT_EQ(rig.DeleteInt(kIndex, k, static_cast<DataID>(k)), kOk);
    }
  }
  DataID duplicate = 0;
};

TEST_F(UniqueHash, AnEqualKeyBehindAnInvisibleFirstEqualNodeIsFound) {
  rig.keys.rows.Put(1, {10, State::kCommitted, 5});
  rig.keys.rows.Put(2, {11, State::kRolledBack, 5});  // gone for the inserter
  ASSERT_EQ(Insert(5, 1), kOk);
  // Row 2's key lies in front of row 1's in the chain: it must not hide it.
  IndexSearchState plain = rig.Request(kIndex, kHashBigintKind, BigintCell(5), 2);
  ASSERT_EQ(rig.file->InsertIndex(rig.Context(), plain), kOk);
  rig.keys.rows.Put(3, {12, State::kCommitted, 5});
  EXPECT_EQ(Insert(5, 3), kDuplicateEntry);
  EXPECT_EQ(duplicate, 1u);
  EXPECT_GE(rig.keys.rows.calls(), 2);
  // A key of its own row is no duplicate.
  EXPECT_EQ(Insert(5, 1), kOk);
}

TEST_F(UniqueHash, AnOpenTransactionsKeyMakesTheInsertWaitOutsideTheLock) {
  struct Case {
    const char* name;
    State end;
    int32_t expected;
  } cases[] = {{"commit", State::kCommitted, kDuplicateEntry}, {"rollback", State::kRolledBack, kOk}};
  int64_t key = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++key;
    rig.keys.rows.Put(100 + key, {77, State::kOpen, static_cast<int32_t>(key)});
    ASSERT_EQ(Insert(key, static_cast<DataID>(100 + key)), kOk);
    rig.keys.waited_for.clear();
    rig.keys.on_wait = [&](int64_t) { rig.keys.rows.Finish(100 + key, c.end); };
    rig.keys.rows.Put(200 + key, {78, State::kOpen, static_cast<int32_t>(key)});
    EXPECT_EQ(Insert(key, static_cast<DataID>(200 + key)), c.expected);
    EXPECT_EQ(rig.keys.waited_for, std::vector<int64_t>{77});
    EXPECT_EQ(rig.keys.held_while_waiting, 0);
  }
}

TEST_F(UniqueHash, TheCheckVisitsBothTablesDuringAGrowth) {
  for (int64_t k = 0; k < 5; ++k) {
    rig.keys.rows.Put(k + 1, {1, State::kCommitted, 0});
    ASSERT_EQ(Insert(7 + k * kBuckets, static_cast<DataID>(k + 1)), kOk);
  }
  ASSERT_NE(rig.NewTable(kIndex), nullptr);
  rig.keys.rows.Put(50, {1, State::kCommitted, 0});
  ASSERT_EQ(Insert(3, 50), kOk);  // moved bucket 7 into the new table
  rig.keys.rows.Put(51, {1, State::kCommitted, 0});
  ASSERT_EQ(Insert(9, 51), kOk);  // into the new table; bucket 9 of the old one is empty
  for (const int64_t key : {int64_t{7 + 2 * kBuckets}, int64_t{9}}) {
    rig.keys.rows.Put(60, {1, State::kCommitted, 0});
    EXPECT_EQ(Insert(key, 60), kDuplicateEntry) << key;
  }
}

TEST_F(UniqueHash, TheProbeOfIgnoreAndReplaceSeesWhatAnInsertWouldMeet) {
  rig.keys.rows.Put(1, {10, State::kCommitted, 5});
  ASSERT_EQ(Insert(5, 1), kOk);
  auto probe = [&](int64_t key, DataID row) {
    IndexSearchState request = rig.Request(kIndex, kHashBigintKind, BigintCell(key), row);
    request.index = &index;
    const int32_t code = rig.file->CheckDuplicateKey(rig.Context(), request);
    duplicate = request.duplicate_id;
    return code;
  };
  EXPECT_EQ(probe(5, 2), kDuplicateEntry);
  EXPECT_EQ(duplicate, 1u);
  EXPECT_EQ(probe(5, 1), kOk);  // the row's own key
  EXPECT_EQ(probe(6, 2), kOk);
  // An open transaction's key is waited for; its rollback clears the way.
  rig.keys.rows.Put(3, {30, State::kOpen, 7});
  ASSERT_EQ(Insert(7, 3), kOk);
  rig.keys.on_wait = [&](int64_t) { rig.keys.rows.Finish(3, State::kRolledBack); };
  EXPECT_EQ(probe(7, 4), kOk);
  EXPECT_EQ(rig.keys.waited_for, std::vector<int64_t>{30});
  // The probe changes nothing.
  IndexSearchState plain = rig.Request(kIndex, kHashBigintKind, BigintCell(5), 0);
  std::vector<DataID> rows;
  ASSERT_EQ(rig.file->FindKey(rig.Context(), plain, &rows), kOk);
  EXPECT_EQ(rows, std::vector<DataID>{1});
}

TEST_F(UniqueHash, AKeyAnOpenTransactionRemovedMakesTheInsertWaitAndComesBackWithItsRollback) {
  struct Case {
    const char* name;
    bool rolled_back;
    int32_t expected;
    std::vector<DataID> after;
  } cases[] = {{"commit", false, kOk, {2}}, {"rollback", true, kDuplicateEntry, {1}}};
  int64_t key = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++key;
    rig.keys.waited_for.clear();
    rig.keys.rows.Put(1, {10, State::kCommitted, static_cast<int32_t>(key)});
    ASSERT_EQ(Insert(key, 1), kOk);
    // Transaction 20 deletes row 1: the key stays for it and for readers.
    rig.keys.rows.Put(1, {20, State::kOpen, static_cast<int32_t>(key), true});
    ASSERT_EQ(rig.DeleteInt(kIndex, key, 1), kOk);
    EXPECT_EQ(rig.FindInt(kIndex, key), std::vector<DataID>{1});
    rig.keys.on_wait = [&](int64_t) {
      if (!c.rolled_back) {
        rig.keys.rows.Finish(1, State::kCommitted);
        return;
      }
      // The rollback gives row 1 its key back through the index.
      rig.keys.rows.Put(1, {10, State::kCommitted, static_cast<int32_t>(key)});
      IndexSearchState back = rig.Request(kIndex, kHashBigintKind, BigintCell(key), 1);
      back.index = &index;
      EXPECT_EQ(rig.file->InsertIndex(rig.Context(), back), kOk);
    };
    rig.keys.rows.Put(2, {21, State::kOpen, static_cast<int32_t>(key)});
    EXPECT_EQ(Insert(key, 2), c.expected);
    EXPECT_EQ(rig.keys.waited_for, std::vector<int64_t>{20});
    // The committed removal's node went with the insert that met it.
    EXPECT_EQ(rig.FindInt(kIndex, key), c.after);
    rig.keys.on_wait = nullptr;
    EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
  }
}

TEST_F(UniqueHash, ARemovedKeyStaysUntilNobodyNeedsItAndAnUndoneInsertGoesAtOnce) {
  rig.keys.rows.Put(1, {10, State::kOpen, 5, true});
  ASSERT_EQ(Insert(5, 1), kOk);
  ASSERT_EQ(rig.DeleteInt(kIndex, 5, 1), kOk);
  // Removed twice is still removed once.
  EXPECT_EQ(rig.DeleteInt(kIndex, 5, 1), kOk);
  // Key 5 + one table's buckets shares the bucket: its changes purge it,
  // but not while the remover runs.
  rig.keys.rows.Put(2, {11, State::kCommitted, 0});
  ASSERT_EQ(Insert(5 + kBuckets, 2), kOk);
  EXPECT_EQ(rig.FindInt(kIndex, 5), std::vector<DataID>{1});
  rig.keys.rows.Finish(1, State::kCommitted);
  ASSERT_EQ(rig.DeleteInt(kIndex, 5 + kBuckets, 2), kOk);
  EXPECT_TRUE(rig.FindInt(kIndex, 5).empty());
  // An insert taken back leaves nothing behind.
  rig.keys.rows.Put(3, {12, State::kOpen, 6});
  ASSERT_EQ(Insert(6, 3), kOk);
  IndexSearchState undo = rig.Request(kIndex, kHashBigintKind, BigintCell(6), 3);
  undo.index = &index;
  ASSERT_EQ(rig.file->UndoInsertIndex(rig.Context(), undo), kOk);
  EXPECT_TRUE(rig.FindInt(kIndex, 6).empty());
  EXPECT_EQ(rig.file->UndoInsertIndex(rig.Context(), undo), kKeyNotFound);
  EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
}

// Nodes handed out by the index's node blocks, on both lists.
int64_t NodesHandedOut(const HashRig& rig, const uint8_t* table) {
  int64_t nodes = 0;
  for (int64_t head : {LAYOUT_LOAD(table, HashTableHead, partial_head), LAYOUT_LOAD(table, HashTableHead, full_head)}) {
    for (int64_t at = head; at != 0;) {
      const uint8_t* block = rig.image.base() + at;
      nodes += LAYOUT_LOAD(block, HashNodeBlockHead, used);
      at = LAYOUT_LOAD(block, HashNodeBlockHead, next);
    }
  }
  return nodes;
}

// Keys removed from buckets no later key reaches go back to the node
// blocks as later changes of the index sweep the table; the count of
// removed nodes follows, and the structure check sets a count that lags.
TEST_F(UniqueHash, RemovedKeysNoLaterKeyReachesAreSweptByLaterChanges) {
  constexpr int64_t kKeys = 2000;
  ASSERT_NO_FATAL_FAILURE(InsertKeysAndRemoveTheFirstHalf(kKeys));
  const uint8_t* table = rig.Table(kIndex);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(LAYOUT_LOAD(table, HashBlockCommon, removed_nodes), kKeys / 2);
  EXPECT_EQ(NodesHandedOut(rig, table), kKeys);
  // The deleter commits; the next changes reach none of its keys' buckets.
  for (int64_t k = 1; k <= kKeys / 2; ++k) rig.keys.rows.Finish(k, State::kCommitted);
  // One round of the sweep over the table.
  constexpr int64_t kChanges = kBuckets / kHashSweepBuckets + 1;
  for (int64_t k = 0; k < kChanges; ++k) {
    const auto row = static_cast<DataID>(10000 + k);
    rig.keys.rows.Put(static_cast<int64_t>(row), {11, State::kCommitted, 0});
    ASSERT_EQ(Insert(10 * kBuckets + kKeys + 1 + k, row), kOk);
  }
  EXPECT_EQ(LAYOUT_LOAD(table, HashBlockCommon, removed_nodes), 0);
  EXPECT_EQ(NodesHandedOut(rig, table), kKeys / 2 + kChanges);
  EXPECT_TRUE(rig.FindInt(kIndex, 1).empty());
  EXPECT_EQ(rig.FindInt(kIndex, kKeys), std::vector<DataID>{static_cast<DataID>(kKeys)});
  // A count saved before an unclean stop is set right by the start's check.
  LAYOUT_STORE(rig.Table(kIndex), HashBlockCommon, removed_nodes, 7);
  EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
  EXPECT_EQ(LAYOUT_LOAD(table, HashBlockCommon, removed_nodes), 0);
  rig.keys.rows.Put(kKeys, {12, State::kOpen, static_cast<int32_t>(kKeys), true});
  ASSERT_EQ(rig.DeleteInt(kIndex, kKeys, static_cast<DataID>(kKeys)), kOk);
  LAYOUT_STORE(rig.Table(kIndex), HashBlockCommon, removed_nodes, 0);
  EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
  EXPECT_EQ(LAYOUT_LOAD(table, HashBlockCommon, removed_nodes), 1);
}

// An index that is only read gets its removed nodes back from its
// lookups: a lookup that meets removed nodes of its key unlinks those
// nobody needs any more. While the deleter is open they stay and are
// found (an older snapshot may read their rows).
TEST_F(UniqueHash, LookupsThatMeetRemovedKeysGiveTheirNodesBack) {
  constexpr int64_t kKeys = 100;
  ASSERT_NO_FATAL_FAILURE(InsertKeysAndRemoveTheFirstHalf(kKeys));
  const uint8_t* table = rig.Table(kIndex);
  ASSERT_NE(table, nullptr);
  for (int64_t k = 1; k <= kKeys / 2; ++k) {
    EXPECT_EQ(rig.FindInt(kIndex, k), std::vector<DataID>{static_cast<DataID>(k)}) << k;
  }
  EXPECT_EQ(LAYOUT_LOAD(table, HashBlockCommon, removed_nodes), kKeys / 2);
  EXPECT_EQ(NodesHandedOut(rig, table), kKeys);
  // The deleter commits; only lookups follow.
  for (int64_t k = 1; k <= kKeys / 2; ++k) rig.keys.rows.Finish(k, State::kCommitted);
  for (int64_t k = 1; k <= kKeys / 2; ++k) (void)rig.FindInt(kIndex, k);
  for (int64_t k = 1; k <= kKeys / 2; ++k) EXPECT_TRUE(rig.FindInt(kIndex, k).empty()) << k;
  EXPECT_EQ(LAYOUT_LOAD(table, HashBlockCommon, removed_nodes), 0);
  EXPECT_EQ(NodesHandedOut(rig, table), kKeys / 2);
  EXPECT_EQ(rig.FindInt(kIndex, kKeys), std::vector<DataID>{static_cast<DataID>(kKeys)});
  EXPECT_EQ(rig.Check(kIndex, kHashBigintKind), kOk);
}

TEST(HashLookups, ANonUniqueIndexKeepsEqualKeysAndALookupGivesEachRowOnce) {
  HashRig rig;
  // Five rows with key 7 fill one bucket and start a growth; later rows
  // with key 7 go into the new table while older ones wait in the old.
  for (DataID row = 1; row <= 5; ++row) ASSERT_EQ(rig.InsertInt(kIndex, 7, row), kOk);
  ASSERT_NE(rig.NewTable(kIndex), nullptr);
  ASSERT_EQ(rig.InsertInt(kIndex, 7, 6), kOk);
  std::vector<DataID> rows = rig.FindInt(kIndex, 7);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<DataID>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(rig.DeleteInt(kIndex, 7, 3), kOk);
  rows = rig.FindInt(kIndex, 7);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<DataID>{1, 2, 4, 5, 6}));
  // The delete moved the last bucket: the growth is over, and a key of
  // that row is in no table.
  EXPECT_EQ(rig.NewTable(kIndex), nullptr);
  EXPECT_EQ(rig.DeleteInt(kIndex, 7, 3), kKeyNotFound);
  EXPECT_EQ(rig.FindInt(kIndex, 7).size(), 5u);
}

// Rows of a table for a build, some with NULL keys.
struct BuildRows : IHashBuildRows {
  struct Row {
    DataID id;
    int64_t key;
    bool is_null;
  };
  std::vector<Row> rows;
  size_t next = 0;
  int64_t progress = 0;
  int32_t NextRow(DataID* data_id, ValueCell* key, bool* is_null) override {
    if (next == rows.size()) {
      *data_id = 0;
      return kOk;
    }
    const Row& row = rows[next++];
    *data_id = row.id;
    *key = BigintCell(row.key);
    *is_null = row.is_null;
    return kOk;
  }
  void OnProgress(int64_t done) override { progress = done; }
};

TEST(HashLookups, ABuildIndexesTheRowsWithKeysAndSkipsNulls) {
  HashRig rig;
  BuildRows rows;
  for (DataID id = 1; id <= 1000; ++id) rows.rows.push_back({id, static_cast<int64_t>(id % 300), id % 7 == 0});
  IndexSearchState request = rig.Request(kIndex, kHashIntKind, BigintCell(0), 0);
  ASSERT_EQ(rig.file->BuildIndex(rig.Context(), request, rows), kOk);
  size_t found = 0;
  for (int64_t key = 0; key < 300; ++key) {
    for (const DataID id : rig.FindInt(kIndex, key)) {
      EXPECT_NE(id % 7, 0u) << id;
      EXPECT_EQ(static_cast<int64_t>(id % 300), key);
      ++found;
    }
  }
  EXPECT_EQ(found, 1000u - 1000u / 7);
  EXPECT_EQ(rig.Check(kIndex, kHashIntKind), kOk);
  // A unique build stops at the first duplicate.
  BuildRows twice;
  twice.rows = {{1, 5, false}, {2, 5, false}};
  IndexSearchState unique = rig.Request(kIndex + 1, kHashIntKind, BigintCell(0), 0, true);
  EXPECT_EQ(rig.file->BuildIndex(rig.Context(), unique, twice), kDuplicateEntry);
}

}  // namespace
}  // namespace trelun
