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

}  // namespace
}  // namespace trelun
