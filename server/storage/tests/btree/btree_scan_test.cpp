// Range scans as the index iterator drives them: leaf by leaf in both
// directions, old keys for snapshots older than their deletion, the row
// check, the session check and the end of the level, the pause that lets
// writers in, and the walks over whole levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/common/result_codes.h"
#include "server/storage/btree/testing/tree_harness.h"
#include "server/storage/tests/support/btree_range_property.h"

namespace trelun {
namespace {

using testing::IntKey;
using testing::IntRange;
using testing::SmallIntKeyClass;
using testing::TreeHarness;

std::vector<IntKey> Scan(TreeHarness& h, const KeyConditionList* list, uint8_t direction,
                         IScanRowCheck* rows = nullptr, bool pause = false) {
  std::vector<IntKey> out;
  RangeScan scan;
  scan.list = list;
  scan.direction = direction;
  scan.rows = rows;
  int32_t code = h.ScanRead(
      scan, [pause] { return pause; },
      [&out](const TableBTreeNode*, const uint8_t* key) {
        out.push_back({SmallIntKeyClass::Value(key), SmallIntKeyClass::Id(key)});
      },
      [] {});
  EXPECT_EQ(code, kOk);
  return out;
}

std::vector<int32_t> Values(const std::vector<IntKey>& keys) {
  std::vector<int32_t> out;
  for (const IntKey& key : keys) out.push_back(key.first);
  return out;
}

// Keys 1 .. n with DataID = value, small nodes so they span many leaves.
void Fill(TreeHarness& h, int32_t n) {
  for (int32_t v = 1; v <= n; ++v) ASSERT_EQ(h.Insert(v, v), kOk);
}

// The block of the second leaf and its live values.
uint32_t SecondLeaf(TreeHarness& h) {
  CMemoryTableBTree tree = h.Tree();
  TreePath path;
  EXPECT_EQ(tree.LeftmostPath(path), kOk);
  return path.Node(kLeafLevel)->RightLink;
}

TEST(BTreeScan, WithoutConditionsEveryLiveKeyInOrderBothWays) {
  TreeHarness h(200);
  std::mt19937 random(3);
  std::multiset<IntKey> live;
  for (int64_t id = 1; id <= 1500; ++id) {
    int32_t v = static_cast<int32_t>(random() % 400);
    ASSERT_EQ(h.Insert(v, id), kOk);
    live.insert({v, id});
  }
  ASSERT_GE(h.RootLevel(), 2);
  std::vector<IntKey> expected(live.begin(), live.end());
  const KeyConditionList none;
  for (const KeyConditionList* list : {static_cast<const KeyConditionList*>(nullptr), &none}) {
    EXPECT_EQ(Scan(h, list, kScanForward), expected);
    std::vector<IntKey> back = Scan(h, list, kScanBackward);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expected);
  }
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

// The second leaf keeps its largest keys only in its OLDKEY AREA: a scan
// for keys >= K finds nothing live there, yet goes on to the next leaf;
// a snapshot older than the deletions reads the old keys in key order.
TEST(BTreeScan, LeafWithoutLiveKeysAtOrAboveTheBoundGoesOnAndOldKeysFollowTheSnapshot) {
  TreeHarness h(200);
  Fill(h, 300);
  uint32_t second = SecondLeaf(h);
  ASSERT_NE(second, 0u);
  const TableBTreeNode* leaf = h.file.Node(second);
  std::vector<int32_t> live = testing::LiveValues(leaf);
  ASSERT_GE(live.size(), 6u);
  int32_t largest = live.back();
  int32_t k = largest - 2;
  h.context.transaction_stamp = 200;
  for (int32_t v = k; v <= largest; ++v) ASSERT_EQ(h.Remove(v, v), kOk);
  ASSERT_EQ(testing::LiveValues(leaf).back(), k - 1);
  ASSERT_EQ(testing::OldValues(leaf), (std::vector<int32_t>{largest, largest - 1, k}));
  ASSERT_EQ(leaf->OldKeyStamp, 200);

  KeyConditionList at_least = IntRange(kKindGreaterEqual, k);
  std::vector<int32_t> after;
  for (int32_t v = largest + 1; v <= 300; ++v) after.push_back(v);
  struct Case {
    int64_t snapshot;
    bool sees_old;
  } cases[] = {{201, false}, {200, true}, {150, true}};
  for (const Case& c : cases) {
    h.context.snapshot_stamp = c.snapshot;
    std::vector<int32_t> expected;
    if (c.sees_old) expected = {k, k + 1, largest};
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(Values(Scan(h, &at_least, kScanForward)), expected) << c.snapshot;
    // Backward the old keys come largest first, after the next leaf's.
    KeyConditionList below = IntRange(kKindLessEqual, largest + 3);
    std::vector<int32_t> back_expected = {largest + 3, largest + 2, largest + 1};
    if (c.sees_old) back_expected.insert(back_expected.end(), {largest, k + 1, k});
    std::vector<int32_t> back = Values(Scan(h, &below, kScanBackward));
    back.resize(std::min(back.size(), back_expected.size()));
    EXPECT_EQ(back, back_expected) << c.snapshot;
  }
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

class KillAfter final : public IScanSession {
 public:
  explicit KillAfter(int32_t leaves) : left_(leaves) {}
  int32_t CheckSessionState() override { return --left_ < 0 ? kSocketInterrupt : kOk; }

 private:
  int32_t left_;
};

TEST(BTreeScan, NextScanLeafStopsAfterAKillAndPastTheEndOfTheLevel) {
  TreeHarness h(200);
  Fill(h, 300);
  CMemoryTableBTree tree = h.Tree();
  {
    KeyLockSet locks(h.block_locks, testing::kHarnessIndexId, kIndexShared);
    locks.leaf_mode = kIndexShared;
    KillAfter session(1);
    RangeScan scan;
    scan.session = &session;
    ASSERT_EQ(tree.BeginRangeScan(h.context, locks, scan), kOk);
    EXPECT_EQ(tree.NextScanLeaf(h.context, locks, scan), kOk);
    EXPECT_EQ(tree.NextScanLeaf(h.context, locks, scan), kSocketInterrupt);
  }
  {
    KeyLockSet locks(h.block_locks, testing::kHarnessIndexId, kIndexShared);
    locks.leaf_mode = kIndexShared;
    RangeScan scan;
    KeyConditionList last = IntRange(kKindGreaterEqual, 300);
    scan.list = &last;
    ASSERT_EQ(tree.BeginRangeScan(h.context, locks, scan), kOk);
    EXPECT_EQ(scan.leaf.node()->RightLink, 0u);
    EXPECT_FALSE(tree.ScanGoesOn(scan));
    EXPECT_EQ(tree.NextScanLeaf(h.context, locks, scan), kBtreeNodeNumberInvalid);
  }
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

TEST(BTreeScan, ATreeWithoutRootAndAnEmptyRootLeaf) {
  TreeHarness h;
  CMemoryTableBTree tree = h.Tree();
  KeyLockSet locks(h.block_locks, testing::kHarnessIndexId, kIndexShared);
  RangeScan scan;
  EXPECT_EQ(tree.BeginRangeScan(h.context, locks, scan), kBtreeRootNodeInvalid);
  ASSERT_EQ(h.EnsureRoot(), kOk);
  EXPECT_TRUE(Scan(h, nullptr, kScanForward).empty());
  KeyConditionList equal = IntRange(kKindEqual, 4);
  EXPECT_TRUE(Scan(h, &equal, kScanBackward).empty());
  // A root whose level byte says nobody set it up is empty, whatever its
  // other fields hold.
  TableBTreeNode* root = h.file.Node(h.file.GetRootBlock(testing::kHarnessIndexId));
  root->Level = 0;
  root->NewKeyCount = 100000;
  root->RightLink = 77;
  EXPECT_TRUE(Scan(h, nullptr, kScanForward).empty());
  EXPECT_TRUE(Scan(h, &equal, kScanBackward).empty());
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

// Each row has versions (value, born, died): a snapshot S sees the
// version born before S and not dead before S.
class RowVersions final : public IScanRowCheck {
 public:
  struct Version {
    int32_t value;
    int64_t born;
    int64_t died;  // 0: alive
  };
  int32_t CheckRecordValid(int64_t data_id, const TableBTreeNode*, const uint8_t* key, bool* visible) override {
    ++checks;
    *visible = false;
    for (const Version& v : rows[data_id]) {
      bool seen = v.born < snapshot && (v.died == 0 || v.died >= snapshot);
      if (seen && v.value == SmallIntKeyClass::Value(key)) *visible = true;
    }
    return kOk;
  }
  std::map<int64_t, std::vector<Version>> rows;
  int64_t snapshot = 0;
  int64_t checks = 0;
};

// The scans against what reading the rows gives: after inserts, a snapshot
// is taken; later transactions remove keys and change others' values (old
// key out, new key in). Every kind, both directions, with and without a
// pause after every leaf: the snapshot's rows, each once, in key order.
TEST(BTreeScanProperty, ScansSeeExactlyTheSnapshotsRowsOnce) {
  const uint8_t kinds[] = {kKindEqual, kKindGreater, kKindGreaterEqual, kKindLess, kKindLessEqual,
                           kKindBetween, kKindBetweenOpenLow, kKindBetweenOpenHigh, kKindBetweenOpen};
  for (uint32_t seed : {11u, 12u}) {
    TreeHarness h(200);
    std::mt19937 random(seed);
    RowVersions rows;
    int64_t stamp = 10;
    const int64_t rows_count = 2500;
    for (int64_t id = 1; id <= rows_count; ++id) {
      int32_t v = static_cast<int32_t>(random() % 80);
      h.context.transaction_stamp = stamp;
      ASSERT_EQ(h.Insert(v, id), kOk);
      rows.rows[id].push_back({v, stamp, 0});
    }
    const int64_t snapshot = ++stamp;
    h.context.oldest_active_stamp = snapshot;
    for (int i = 0; i < 900; ++i) {
      int64_t id = 1 + static_cast<int64_t>(random() % rows_count);
      RowVersions::Version& now = rows.rows[id].back();
      if (now.died != 0) continue;
      h.context.transaction_stamp = ++stamp;
      ASSERT_EQ(h.Remove(now.value, id), kOk);
      now.died = stamp;
      if (i % 2 == 0) {
        int32_t changed = static_cast<int32_t>(random() % 80);
        ASSERT_EQ(h.Insert(changed, id), kOk);
        rows.rows[id].push_back({changed, stamp, 0});
      }
    }
    rows.snapshot = snapshot;
    h.context.snapshot_stamp = snapshot;
    std::vector<IntKey> seen;  // the snapshot's rows, in key order
    for (const auto& [id, versions] : rows.rows) {
      for (const RowVersions::Version& v : versions) {
        if (v.born < snapshot && (v.died == 0 || v.died >= snapshot)) seen.push_back({v.value, id});
      }
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(Scan(h, nullptr, kScanForward, &rows), seen);
    for (int round = 0; round < 120; ++round) {
      uint8_t kind = kinds[random() % std::size(kinds)];
      int32_t a = static_cast<int32_t>(random() % 86) - 3;
      KeyConditionList list = IntRange(kind, a, a + static_cast<int32_t>(random() % 12));
      std::vector<IntKey> expected;
      for (const IntKey& key : seen) {
        if (storage::testing::RangeHolds(list, key.first)) expected.push_back(key);
      }
      for (uint8_t direction : {kScanForward, kScanBackward}) {
        for (bool pause : {false, true}) {
          std::vector<IntKey> got = Scan(h, &list, direction, &rows, pause);
          if (direction == kScanBackward) std::reverse(got.begin(), got.end());
          ASSERT_EQ(got, expected) << "seed " << seed << " kind " << int(kind) << " from " << a
                                   << (direction == kScanForward ? " forward" : " backward") << (pause ? " paused" : "");
        }
      }
    }
    EXPECT_EQ(h.file.PinsHeld(), 0);
  }
}

// A pause after each leaf lets writers split the leaves the scan has not
// reached and the ones it has passed: the resumed scan repeats nothing and
// skips nothing.
TEST(BTreeScan, APausedScanResumesStrictlyAfterItsLastLeafWhileWritersSplit) {
  for (uint8_t direction : {kScanForward, kScanBackward}) {
    TreeHarness h(200);
    for (int32_t v = 0; v < 3000; v += 2) ASSERT_EQ(h.Insert(v, v + 1), kOk);
    h.context.snapshot_stamp = h.context.transaction_stamp + 1;
    std::vector<IntKey> got;
    RangeScan scan;
    scan.direction = direction;
    int32_t next_odd = 1;
    int32_t code = h.ScanRead(
        scan, [] { return true; },
        [&got](const TableBTreeNode*, const uint8_t* key) {
          got.push_back({SmallIntKeyClass::Value(key), SmallIntKeyClass::Id(key)});
        },
        [&] {
          // Enough new keys across the whole range to split many leaves.
          for (int i = 0; i < 60 && next_odd < 3000; ++i, next_odd += 2) {
            ASSERT_EQ(h.Insert(next_odd, -1), kOk);
          }
        });
    ASSERT_EQ(code, kOk);
    if (direction == kScanBackward) std::reverse(got.begin(), got.end());
    std::set<IntKey> distinct(got.begin(), got.end());
    EXPECT_EQ(distinct.size(), got.size()) << "a key came twice";
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    for (int32_t v = 0; v < 3000; v += 2) EXPECT_TRUE(distinct.count({v, v + 1})) << v;
    scan.leaf.Release();
    EXPECT_EQ(h.file.PinsHeld(), 0);
  }
}

TEST(BTreeWalk, DropTreeFreesEveryNodeAlsoBothNodesOfATwoNodeTopLevel) {
  TreeHarness h(2700);
  std::mt19937 random(7);
  for (int64_t id = 1; id <= 3000; ++id) ASSERT_EQ(h.Insert(static_cast<int32_t>(random() % 100000), id), kOk);
  ASSERT_EQ(h.RootLevel(), 4);
  uint32_t root = h.file.GetRootBlock(testing::kHarnessIndexId);
  uint32_t second_top = h.file.Node(root)->RightLink;
  ASSERT_NE(second_top, 0u);
  ASSERT_GT(h.file.LiveBlocks(), 0u);
  CMemoryTableBTree tree = h.Tree();
  uint32_t leftmost[kTopLevel + 1];
  ASSERT_EQ(tree.LeftmostNodes(leftmost), kOk);
  EXPECT_EQ(leftmost[kTopLevel], root);
  for (uint8_t level = kLeafLevel; level < kTopLevel; ++level) EXPECT_NE(leftmost[level], 0u);
  ASSERT_EQ(tree.DropTree(), kOk);
  EXPECT_TRUE(h.file.IsFreed(root));
  EXPECT_TRUE(h.file.IsFreed(second_top));
  EXPECT_EQ(h.file.LiveBlocks(), 0u);
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

// The stand-in file, recording the blocks asked to be read ahead.
class ReadAheadRecorder final : public IIndexNodeFile {
 public:
  explicit ReadAheadRecorder(IIndexNodeFile* file) : file_(file) {}
  int32_t PinNode(uint32_t block, uint8_t load_mode, NodeGuard& guard) override {
    return file_->PinNode(block, load_mode, guard);
  }
  void UnpinNode(NodeGuard& guard) override { file_->UnpinNode(guard); }
  int32_t AllocBlock(uint32_t index_id, uint8_t level, uint32_t* block) override {
    return file_->AllocBlock(index_id, level, block);
  }
  int32_t FreeBlock(uint32_t index_id, uint32_t block) override { return file_->FreeBlock(index_id, block); }
  uint32_t GetRootBlock(uint32_t index_id) override { return file_->GetRootBlock(index_id); }
  int32_t SetRootBlock(uint32_t index_id, uint32_t block) override { return file_->SetRootBlock(index_id, block); }
  int32_t DropRootBlock(uint32_t index_id) override { return file_->DropRootBlock(index_id); }
  void AddModifiedBlock(uint8_t file_number, uint32_t block) override { file_->AddModifiedBlock(file_number, block); }
  int32_t BlockSize() const override { return file_->BlockSize(); }
  void ReadAhead(uint32_t block, uint8_t load_mode) override { asked.push_back({block, load_mode}); }

  std::vector<std::pair<uint32_t, uint8_t>> asked;

 private:
  IIndexNodeFile* file_;
};

TEST(BTreeWalk, PreloadAsksForTheChildrenOfTheTwoTopLevelsAndScansForTheNextLeaf) {
  TreeHarness h(2700);
  std::mt19937 random(7);
  for (int64_t id = 1; id <= 3000; ++id) ASSERT_EQ(h.Insert(static_cast<int32_t>(random() % 100000), id), kOk);
  ASSERT_EQ(h.RootLevel(), 4);
  ReadAheadRecorder recorder(&h.file);
  h.nodes = &recorder;
  std::vector<std::pair<uint32_t, uint8_t>> expected;
  uint32_t leftmost[kTopLevel + 1];
  ASSERT_EQ(h.Tree().LeftmostNodes(leftmost), kOk);
  for (uint8_t level : {uint8_t{4}, uint8_t{3}}) {
    for (uint32_t b = leftmost[level]; b != 0; b = h.file.Node(b)->RightLink) {
      const TableBTreeNode* node = h.file.Node(b);
      for (int32_t i = 0; i < node->NewKeyCount; ++i) {
        expected.push_back({h.keys.GetChildNode(node->Entry(i)), static_cast<uint8_t>(level - 1)});
      }
    }
  }
  h.Tree().PreloadUpperLevels();
  EXPECT_EQ(recorder.asked, expected);
  // A scan asks for the leaf after each leaf it reads while the range
  // goes on, and not past its end.
  recorder.asked.clear();
  KeyConditionList list = IntRange(kKindLessEqual, -1);
  EXPECT_TRUE(Scan(h, &list, kScanForward).empty());
  EXPECT_TRUE(recorder.asked.empty());
  std::vector<IntKey> all = Scan(h, nullptr, kScanForward);
  EXPECT_EQ(all.size(), 3000u);
  ASSERT_FALSE(recorder.asked.empty());
  EXPECT_EQ(recorder.asked.front().first, h.file.Node(leftmost[kLeafLevel])->RightLink);
  h.nodes = &h.file;
}

TEST(BTreeWalk, DropTreeOfAnEmptyRootFreesItAndWithoutRootAnswers1050) {
  TreeHarness h;
  EXPECT_EQ(h.Tree().DropTree(), kBtreeRootNodeInvalid);
  ASSERT_EQ(h.EnsureRoot(), kOk);
  ASSERT_EQ(h.Tree().DropTree(), kOk);
  EXPECT_EQ(h.file.LiveBlocks(), 0u);
}

}  // namespace
}  // namespace trelun
