#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::IntKey;
using testing::IntRange;
using testing::IntRowKey;
using testing::kHarnessIndexId;
using testing::TreeHarness;

constexpr int32_t kCapacity15 = 1000;

uint32_t Root(TreeHarness& h) { return h.file.GetRootBlock(kHarnessIndexId); }

TEST(BTreeSearch, EmptyTreeAndBadRootLevel) {
  TreeHarness h;
  CMemoryTableBTree empty = h.Tree();
  TreePath path;
  EXPECT_EQ(empty.LeftmostPath(path), kBtreeRootNodeInvalid);
  EXPECT_EQ(empty.RightmostPath(path), kBtreeRootNodeInvalid);
  AreaSearch search;
  KeyConditionList key = IntRowKey(1, 1);
  EXPECT_EQ(empty.DescendToLeaf(h.context, key, search, path, kIndexShared), kBtreeRootNodeInvalid);
  bool found = true;
  EXPECT_EQ(h.Find(1, 1, &found), kBtreeRootNodeInvalid);

  for (int32_t i = 1; i <= 20; ++i) ASSERT_EQ(h.Insert(i, i), kOk);
  for (uint8_t level : {uint8_t{5}, uint8_t{9}, uint8_t{255}}) {
    uint8_t saved = h.file.Node(Root(h))->Level;
    h.file.Node(Root(h))->Level = level;
    EXPECT_EQ(h.Find(3, 3, &found), kBtreeNodeTypeInvalid) << int(level);
    TreePath edge;
    EXPECT_EQ(h.Tree().LeftmostPath(edge), kBtreeNodeTypeInvalid);
    h.file.Node(Root(h))->Level = saved;
  }
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

// A root block that nobody has set up yet: a reader under the shared lock
// sees an empty leaf and writes nothing; only the exclusive lock sets it up.
TEST(BTreeSearch, UninitialisedRootIsWrittenOnlyUnderTheExclusiveLock) {
  TreeHarness h;
  ASSERT_EQ(h.EnsureRoot(), kOk);
  std::vector<uint8_t> before(h.file.Block(Root(h)), h.file.Block(Root(h)) + 16384);
  bool found = true;
  EXPECT_EQ(h.Find(1, 1, &found), kOk);
  EXPECT_FALSE(found);
  EXPECT_EQ(h.InsertOnce(IntRowKey(1, 1), kIndexShared), kInsertNeedsExclusive);
  EXPECT_EQ(std::memcmp(before.data(), h.file.Block(Root(h)), before.size()), 0);
  EXPECT_EQ(h.InsertOnce(IntRowKey(1, 1), kIndexExclusive), kOk);
  EXPECT_EQ(h.RootLevel(), kLeafLevel);
  EXPECT_EQ(h.Find(1, 1, &found), kOk);
  EXPECT_TRUE(found);
}

// Two leaves under a level-2 root.
void BuildTwoLeaves(TreeHarness& h) {
  for (int32_t i = 1; i <= 14; ++i) ASSERT_EQ(h.Insert(i * 10, i), kOk);
  ASSERT_EQ(h.RootLevel(), 2);
}

TEST(BTreeSearch, KeyAboveTheReachedLeafsHighKeyIsFoundInItsRightSibling) {
  TreeHarness h(kCapacity15);
  BuildTwoLeaves(h);
  TableBTreeNode* root = h.file.Node(Root(h));
  const TableBTreeNode* left = h.file.Node(h.keys.GetChildNode(root->Entry(0)));
  int32_t left_high = testing::SmallIntKeyClass::Value(left->HighKey());
  const TableBTreeNode* right = h.file.Node(left->RightLink);
  int32_t in_right = testing::SmallIntKeyClass::Value(right->Entry(0));
  int64_t in_right_id = testing::SmallIntKeyClass::Id(right->Entry(0));
  ASSERT_GT(in_right, left_high);
  // A separator above its child's high key (as a prefix separator or a
  // split not yet posted leaves it) routes the key to the left leaf.
  KeyConditionList wide = IntRowKey(in_right + 1, 0);
  h.keys.BuildTrunkKey(root->Entry(0), wide, h.keys.GetChildNode(root->Entry(0)));
  bool found = false;
  ASSERT_EQ(h.Find(in_right, in_right_id, &found), kOk);
  EXPECT_TRUE(found);
  // An insert is moved right the same way and lands in order.
  ASSERT_EQ(h.InsertOnce(IntRowKey(in_right, in_right_id + 1000), kIndexExclusive), kOk);
  std::vector<IntKey> walked;
  ASSERT_EQ(h.Walk(&walked), kOk);
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  EXPECT_EQ(left->NewKeyCount + right->NewKeyCount, 15);
}

TEST(BTreeSearch, ReadingSearchWalksPastEmptyLeavesAChangingOneDoesNot) {
  TreeHarness h(kCapacity15);
  // Every key has value 5: the leaves differ only by DataID.
  for (int64_t id = 1; id <= 14; ++id) ASSERT_EQ(h.Insert(5, id), kOk);
  ASSERT_EQ(h.RootLevel(), 2);
  const TableBTreeNode* root = h.file.Node(Root(h));
  TableBTreeNode* left = h.file.Node(h.keys.GetChildNode(root->Entry(0)));
  std::vector<int64_t> left_ids;
  for (int32_t i = 0; i < left->NewKeyCount; ++i) left_ids.push_back(testing::SmallIntKeyClass::Id(left->Entry(i)));
  // Empty the left leaf, old keys included.
  h.context.oldest_active_stamp = 1;
  for (int64_t id : left_ids) ASSERT_EQ(h.Remove(5, id), kOk);
  h.context.oldest_active_stamp = 1000;
  ASSERT_EQ(left->NewKeyCount, 0);
  left->OldKeyCount = 0;

  // A lookup of value 5 reaches the empty left leaf first and walks on.
  KeyLockSet set(&h.locks, kHarnessIndexId, kIndexShared);
  set.leaf_mode = kIndexShared;
  CMemoryTableBTree tree = h.Tree();
  TreePath path;
  bool found = false;
  ASSERT_EQ(tree.FindKey(h.context, IntRange(kKindEqual, 5), path, set, &found), kOk);
  ASSERT_TRUE(found);
  EXPECT_EQ(path.leaf_block, left->RightLink);
  set.UnlockKeyLockHolders();
  path.Clear();

  // An insert that belongs in the empty leaf goes there.
  ASSERT_EQ(h.InsertOnce(IntRowKey(5, 0), kIndexShared), kOk);
  EXPECT_EQ(left->NewKeyCount, 1);
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

// The area search against a linear walk of the same entries: runs of
// equal values of every length from none to four, in both areas, for every
// match kind and for a reading and an inserting search, with search values
// below, between, on and above the stored ones.
TEST(BTreeSearch, AreaSearchAgreesWithALinearWalkOverEqualRuns) {
  TreeHarness h;
  int64_t id = 0;
  std::vector<IntKey> keys;
  for (int32_t v = 0; v < 20; ++v) {
    for (int32_t n = 0; n < v % 5; ++n) keys.push_back({2 * v, ++id});
  }
  for (const IntKey& key : keys) ASSERT_EQ(h.Insert(key.first, key.second), kOk);
  // Every third key moves to the old-key area.
  for (size_t i = 0; i < keys.size(); i += 3) ASSERT_EQ(h.Remove(keys[i].first, keys[i].second), kOk);
  ASSERT_EQ(h.RootLevel(), kLeafLevel);
  const TableBTreeNode* leaf = h.file.Node(Root(h));
  ASSERT_GT(leaf->OldKeyCount, 3);
  CMemoryTableBTree tree = h.Tree();
  for (uint8_t area : {kNewKeyArea, kOldKeyArea}) {
    int32_t low = area == kNewKeyArea ? 0 : leaf->OldAreaStart();
    int32_t high = area == kNewKeyArea ? leaf->NewKeyCount - 1 : leaf->LastEntryIndex();
    for (uint8_t kind : {kSearchRead, kSearchInsert}) {
      for (uint8_t match : {kMatchFirst, kMatchAfter}) {
        for (int32_t v = -1; v <= 41; ++v) {
          // first: the first entry not before v; after: the first past the
          // entries equal to v (area 2 falls as the entry number rises).
          int32_t first = high + 1;
          int32_t after = high + 1;
          for (int32_t e = high; e >= low; --e) {
            int32_t stored = testing::SmallIntKeyClass::Value(leaf->Entry(e));
            bool before = area == kNewKeyArea ? v > stored : v < stored;
            if (!before) first = e;
            if (!before && v != stored) after = e;
          }
          AreaSearch search;
          search.search_kind = kind;
          search.match_kind = match;
          search.area = area;
          search.low = low;
          search.high = high;
          search.last_column = 0;
          ASSERT_EQ(tree.BinarySearchArea(IntRange(kKindEqual, v, v), leaf, search), kOk);
          SCOPED_TRACE(::testing::Message() << "area " << int(area) << " kind " << int(kind) << " match "
                                            << int(match) << " value " << v);
          EXPECT_EQ(search.found, after > first);
          if (area == kNewKeyArea) {
            EXPECT_EQ(search.result, match == kMatchAfter ? after : first);
            EXPECT_EQ(search.second_result, after);
          } else {
            EXPECT_EQ(search.result, match == kMatchAfter ? first - 1 : after - 1);
            EXPECT_EQ(search.second_result, first - 1);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace trelun
