// The disk index class on the tree: inserts that split at every level,
// refused keys, the old-key area's purge after a leaf insert, reads in
// both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/disk_comm_index.h"
#include "server/storage/btree/key_scan_state.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::FakeIndexFile;
using testing::RowKey;

constexpr uint8_t kDiskKeyType = 28;

ValueCell Text(const std::string& text) {
  return BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
}

// A text that sorts by n, `width` bytes long.
std::string Numbered(int32_t n, size_t width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%07d", n);
  std::string text(buffer);
  text.resize(width, 'x');
  return text;
}

// (VARCHAR, DataID) on the stand-in file.
class DiskTree : public ::testing::Test {
 protected:
  DiskTree() {
    columns.count = 2;
    columns.columns[0] = {ValueType::Varchar, TextOrder::kCollation};
    columns.columns[1] = {ValueType::Bigint, TextOrder::kCollation};
  }

  [[nodiscard]] int32_t Insert(int32_t n, size_t width) {
    std::string text = Numbered(n, width);
    return h.InsertKey(RowKey({Text(text)}, n));
  }

  // The DataIDs of the live keys, leaf by leaf.
  std::vector<int64_t> Walk() {
    std::vector<int64_t> out;
    EXPECT_EQ(h.ForEachLiveKey([&](const TableBTreeNode* node, const uint8_t* key) {
      out.push_back(keys.GetKeyDataID(node, key));
    }), kOk);
    return out;
  }

  std::vector<int64_t> Read(const KeyConditionList& list, uint8_t direction) {
    std::vector<int64_t> out;
    EXPECT_EQ(h.RangeRead(list, direction, [&](const TableBTreeNode* node, const uint8_t* key) {
      out.push_back(keys.GetKeyDataID(node, key));
    }), kOk);
    return out;
  }

  DiskKeyColumns columns;
  CDiskCommIndex keys{&columns};
  testing::KeyTreeHarness h{&keys, kDiskKeyType};
};

TEST_F(DiskTree, LongKeysSplitEveryLevelAndReadBackInOrder) {
  // About seven 2 KB keys fit a node, so a thousand keys in random order
  // fill four levels.
  std::vector<int32_t> order(1000);
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i + 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (int32_t n : order) ASSERT_EQ(Insert(n, 2000), kOk) << n;
  EXPECT_EQ(h.RootLevel(), kTopLevel);
  std::vector<int64_t> ascending(order.begin(), order.end());
  std::sort(ascending.begin(), ascending.end());
  EXPECT_EQ(Walk(), ascending);
  for (int32_t n : {1, 2, 500, 999, 1000}) {
    std::string text = Numbered(n, 2000);
    bool found = false;
    ASSERT_EQ(h.FindKey(RowKey({Text(text)}, n), &found), kOk);
    EXPECT_TRUE(found) << n;
  }
  // A range read each way: keys 250 .. 749.
  std::string low = Numbered(250, 7);
  std::string high = Numbered(750, 7);
  KeyConditionList range;
  range.count = 1;
  range.items[0].kind = kKindBetweenOpenHigh;
  range.items[0].low = Text(low);
  range.items[0].high = Text(high);
  std::vector<int64_t> expected(ascending.begin() + 249, ascending.begin() + 749);
  EXPECT_EQ(Read(range, kScanForward), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Read(range, kScanBackward), expected);
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

TEST_F(DiskTree, AscendingInsertsFillTheLeftLeaves) {
  for (int32_t n = 1; n <= 400; ++n) ASSERT_EQ(Insert(n, 200), kOk);
  std::vector<int64_t> walked = Walk();
  ASSERT_EQ(walked.size(), 400u);
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  // Every leaf but the last was left full by its split: well over half
  // of its bytes hold keys.
  TreePath path;
  CMemoryTableBTree tree = h.Tree();
  ASSERT_EQ(tree.LeftmostPath(path), kOk);
  for (uint32_t block = path.guard[kLeafLevel].block; block != 0;) {
    const DiskIndexNode* leaf = AsDiskNode(h.file.Block(block));
    if (leaf->RightLink != 0) {
      EXPECT_LT(DiskFreeSpace(leaf), leaf->BlockSize / 10) << block;
    }
    block = leaf->RightLink;
  }
}

TEST_F(DiskTree, RefusedKeysChangeNothing) {
  for (int32_t n = 1; n <= 50; ++n) ASSERT_EQ(Insert(n, 300), kOk);
  std::vector<int64_t> before = Walk();
  uint32_t blocks = h.file.LiveBlocks();
  std::string huge(5000, 'h');
  EXPECT_EQ(h.InsertKey(RowKey({Text(huge)}, 99)), kKeySizeInvalid);
  // A DataID that is no number: the column cannot take it.
  KeyConditionList wrong = RowKey({Text("w")}, 98);
  wrong.items[1].high = Text("not a number");
  EXPECT_EQ(h.InsertKey(wrong), kInvalidDataType);
  EXPECT_EQ(Walk(), before);
  EXPECT_EQ(h.file.LiveBlocks(), blocks);
}

TEST_F(DiskTree, OldKeysArePurgedByALeafInsertOnceNoTransactionIsOlder) {
  for (int32_t n = 1; n <= 10; ++n) ASSERT_EQ(Insert(n, 20), kOk);
  ASSERT_EQ(h.RootLevel(), kLeafLevel);
  const DiskIndexNode* leaf = AsDiskNode(h.file.Block(h.file.GetRootBlock(testing::kHarnessIndexId)));
  h.context.transaction_stamp = 100;
  h.context.oldest_active_stamp = 50;  // a reader older than the deletes
  for (int32_t n : {3, 7, 5}) {
    std::string text = Numbered(n, 20);
    ASSERT_EQ(h.RemoveKey(RowKey({Text(text)}, n)), kOk);
  }
  EXPECT_EQ(leaf->NewKeyCount, 7);
  EXPECT_EQ(leaf->OldKeyCount, 3);
  EXPECT_EQ(leaf->OldKeyStamp, 100);
  // The old-key area lies behind the live keys, largest first.
  std::vector<int64_t> old_area;
  for (int32_t i = leaf->NewKeyCount; i < leaf->NewKeyCount + leaf->OldKeyCount; ++i) {
    old_area.push_back(keys.GetKeyDataID(leaf, leaf->Entry(i)));
  }
  EXPECT_EQ(old_area, (std::vector<int64_t>{7, 5, 3}));
  // The tree's old-key search finds a removed key there for older readers.
  for (int32_t n : {3, 5, 7}) {
    std::string text = Numbered(n, 20);
    KeyConditionList key = RowKey({Text(text)}, n);
    CMemoryTableBTree tree = h.Tree();
    TreePath path;
    AreaSearch search;
    search.search_kind = kSearchOldKey;
    KeyLockSet set(&h.locks, testing::kHarnessIndexId, kIndexShared);
    set.leaf_mode = kIndexShared;
    ASSERT_EQ(tree.SetSearchKinds(key, search), kOk);
    ASSERT_EQ(tree.DescendToLeaf(h.context, key, search, path, kIndexShared), kOk);
    ASSERT_EQ(tree.LeaveNodeSearch(key, search, path, set), kOk) << n;
    EXPECT_EQ(keys.GetKeyDataID(path.Node(kLeafLevel), path.Node(kLeafLevel)->Entry(path.old_entry)), n);
  }
  ASSERT_EQ(Insert(11, 20), kOk);
  EXPECT_EQ(leaf->OldKeyCount, 3);  // the old reader still needs them
  h.context.oldest_active_stamp = 101;
  ASSERT_EQ(Insert(12, 20), kOk);
  EXPECT_EQ(leaf->OldKeyCount, 0);
  EXPECT_EQ(Walk(), (std::vector<int64_t>{1, 2, 4, 6, 8, 9, 10, 11, 12}));
  // The key alone decides nothing more of a scan, and every entry a
  // delete finds is its row's.
  KeyConditionList any;
  KeyScanState scan;
  scan.list = &any;
  bool go_on = false;
  bool match = false;
  EXPECT_EQ(keys.CheckScanKey(scan, AsTreeNode(leaf), leaf->Entry(0), 0, &go_on, &match), kOk);
  EXPECT_FALSE(go_on);
  EXPECT_FALSE(match);
  EXPECT_EQ(keys.CheckKeyTimestamp(AsTreeNode(leaf), 0, 1), kOk);
  EXPECT_EQ(keys.EstimateKeyCount(leaf->BlockSize), kDiskKeyCountGuess);
}

// The uniqueness check reads the old-key area where this class keeps it,
// behind the live keys: a key deleted by an update that a reader may still
// see is asked about in that area, and a live key beside it in the other.
TEST_F(DiskTree, TheUniqueCheckFindsDeletedKeysBehindTheLiveOnes) {
  struct Rows final : IUniqueRowTest {
    std::vector<std::pair<int64_t, uint8_t>> asked;
    int64_t duplicate = 0;
    int32_t CheckUnique(int64_t data_id, uint8_t area, bool* is_duplicate, int64_t* wait_stamp) override {
      asked.emplace_back(data_id, area);
      *is_duplicate = data_id == duplicate;
      *wait_stamp = 0;
      return kOk;
    }
  };
  for (int32_t n = 1; n <= 10; ++n) ASSERT_EQ(Insert(n, 20), kOk);
  h.context.transaction_stamp = 200;
  h.context.snapshot_stamp = 200;  // the deletes are still visible
  for (int32_t n : {3, 7, 5}) {
    std::string text = Numbered(n, 20);
    ASSERT_EQ(h.RemoveKey(RowKey({Text(text)}, n)), kOk);
  }
  struct Case {
    int32_t n;
    int64_t duplicate;
    int32_t expected;
    std::vector<std::pair<int64_t, uint8_t>> asked;
  };
  const Case cases[] = {
      {5, 0, kOk, {{5, kOldKeyArea}}},
      {3, 3, kDuplicateEntry, {{3, kOldKeyArea}}},
      {7, 0, kOk, {{7, kOldKeyArea}}},
      {4, 4, kDuplicateEntry, {{4, kNewKeyArea}}},
      {6, 0, kOk, {{6, kNewKeyArea}}},
      {11, 0, kOk, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::string text = Numbered(c.n, 20);
    KeyConditionList key = RowKey({Text(text)}, c.n);
    key.count = 1;  // the values alone, without the row
    Rows rows;
    rows.duplicate = c.duplicate;
    KeyUniqueCheck check;
    check.rows = &rows;
    KeyLockSet set(&h.locks, testing::kHarnessIndexId, kIndexShared);
    set.leaf_mode = kIndexShared;
    CMemoryTableBTree tree = h.Tree();
    EXPECT_EQ(tree.CheckUniqueIndexKey(h.context, key, set, check), c.expected);
    EXPECT_EQ(rows.asked, c.asked);
  }
}

// Random inserts of keys of 100 to 1,500 bytes, removals and merges, a
// third of them with a read or an allocation that fails part way. A failed
// operation may or may not have taken effect, but afterwards the tree holds
// exactly the keys it held plus or minus the one key of the operation,
// every key is found, and every block in use is part of the tree.
TEST_F(DiskTree, FailedReadsAndAllocationsNeverLoseOrDuplicateAKey) {
  int32_t merges = 0;  // leaves the merge pass freed
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::string what = "seed " + std::to_string(seed);
    testing::KeyTreeHarness t(&keys, kDiskKeyType);
    std::mt19937 random(seed);
    std::set<std::pair<std::string, int64_t>> model;
    for (int64_t id = 1; id <= 800; ++id) {
      t.context.transaction_stamp = 100 + id;
      t.context.snapshot_stamp = 100 + id;
      t.context.oldest_active_stamp = seed % 2 == 0 ? 1 : 70 + id;
      bool inject = random() % 3 == 0;
      if (inject) {
        int32_t after = static_cast<int32_t>(random() % 12);
        if (random() % 2 == 0) {
          t.file.FailPins(FakeIndexFile::kAnyBlock, kBadArgument, after);
        } else {
          t.file.FailAllocations(kOutOfMemory, after % 3);
        }
      }
      bool remove = !model.empty() && random() % 3 == 0;
      std::pair<std::string, int64_t> row;
      if (remove) {
        row = *std::next(model.begin(), static_cast<long>(random() % model.size()));
      } else {
        int32_t n = static_cast<int32_t>(random() % 100000);
        size_t width = 100 + random() % 1400;
        row = {Numbered(n, width), id};
      }
      KeyConditionList key = RowKey({Text(row.first)}, row.second);
      int32_t code = remove ? t.RemoveKey(key) : t.InsertKey(key);
      uint32_t before_merge = t.file.LiveBlocks();
      if (remove && code == kOk) code = t.MergeMarkedLeaf(key);
      if (t.file.LiveBlocks() < before_merge) ++merges;
      t.file.FailPins(0, 0);
      t.file.FailAllocations(0);
      ASSERT_EQ(t.EnsureRoot(), kOk);  // a first insert may have failed for its root block
      bool found = false;
      ASSERT_EQ(t.FindKey(key, &found), kOk) << what << " op " << id;
      if (code == kOk) {
        ASSERT_EQ(found, !remove) << what << " op " << id;
      }
      if (found) {
        model.insert(row);
      } else {
        model.erase(row);
      }
      std::vector<int64_t> walked;
      ASSERT_EQ(t.ForEachLiveKey([&](const TableBTreeNode* node, const uint8_t* entry) {
        walked.push_back(keys.GetKeyDataID(node, entry));
      }), kOk) << what << " op " << id;
      std::vector<int64_t> expected;
      for (const auto& [text, data_id] : model) expected.push_back(data_id);
      ASSERT_EQ(walked, expected) << what << " op " << id;
      ASSERT_EQ(t.file.LiveBlocks(), t.ReachableNodes()) << what << " op " << id;
      ASSERT_EQ(t.file.PinsHeld(), 0) << what << " op " << id;
    }
    EXPECT_GE(t.RootLevel(), 2) << what;
  }
  EXPECT_GT(merges, 0);
}

}  // namespace
}  // namespace trelun
