/*
 * Exercises key removal and what follows from it: the old key area, expiry by transaction stamp,
 * merging and unlinking leaves, merge marks, and the collapse of an emptied tree. A removed key
 * leaves the live area but stays in its leaf as an old key until the oldest active transaction is
 * newer than the leaf's stamp. Some tests drive whole trees through TreeHarness; others build
 * nodes by hand and call the tree's inner steps directly. The failure tests compare whole blocks
 * byte by byte, because a refused step has to leave the stored nodes unchanged. Where guards or a
 * path were used, pins are counted after they are let go.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::IntRowKey;
using testing::LiveValues;
using testing::OldValues;
using testing::kHarnessIndexId;
using testing::SmallIntKeyClass;
using testing::TreeHarness;

// As the TreeHarness argument, this gives leaves of 15 entries: in the full-leaf test below, 13
// live and 2 old keys leave none free.
constexpr int32_t kCapacity15 = 1000;
constexpr int32_t kCapacity202 = 68;

// Looks the root up anew on each call, so the result stays right after a split has replaced the
// root.
uint32_t Root(TreeHarness& h) { return h.file.GetRootBlock(kHarnessIndexId); }

TEST(BTreeRemove, RemovedKeyMovesToTheOldKeyArea) {
  TreeHarness h;
  for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(h.Insert(i, i), kOk);
  const TableBTreeNode* leaf = h.file.Node(Root(h));
  ASSERT_EQ(h.Remove(3, 3), kOk);
  EXPECT_EQ(leaf->NewKeyCount, 4);
  EXPECT_EQ(leaf->OldKeyCount, 1);
  EXPECT_EQ(LiveValues(leaf), (std::vector<int32_t>{1, 2, 4, 5}));
  ASSERT_EQ(h.Remove(5, 5), kOk);
  ASSERT_EQ(h.Remove(1, 1), kOk);
  // Keys were removed in the order 3, 5, 1, yet the old area reads 5, 3, 1: it is kept in
  // descending order, not in order of removal.
  EXPECT_EQ(OldValues(leaf), (std::vector<int32_t>{5, 3, 1}));
  EXPECT_EQ(leaf->OldKeyStamp, h.context.transaction_stamp);
  // The old copy of 3 is still in the leaf, but neither Remove nor Find counts it as a match.
  EXPECT_EQ(h.Remove(3, 3), kBtreeNoKeyMatched);
  bool found = true;
  ASSERT_EQ(h.Find(3, 3, &found), kOk);
  EXPECT_FALSE(found);
}

TEST(BTreeRemove, OldKeysExpireOnceTheOldestTransactionIsNewer) {
  TreeHarness h;
  for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(h.Insert(i, i), kOk);
  const TableBTreeNode* leaf = h.file.Node(Root(h));
  h.context.transaction_stamp = 200;
  ASSERT_EQ(h.Remove(2, 2), kOk);
  ASSERT_EQ(leaf->OldKeyStamp, 200);
  // Still needed by a transaction as old as the deletion.
  h.context.oldest_active_stamp = 200;
  ASSERT_EQ(h.Insert(6, 6), kOk);
  EXPECT_EQ(leaf->OldKeyCount, 1);
  // Expiry needs a strictly newer oldest transaction: stamp 200 survives at 200 and goes at 201.
  // The insert is what triggers the clean-up; changing the context alone does nothing to the leaf.
  h.context.oldest_active_stamp = 201;
  ASSERT_EQ(h.Insert(7, 7), kOk);
  EXPECT_EQ(leaf->OldKeyCount, 0);
}

TEST(BTreeRemove, FullLeafTakesANewKeyOnlyWhenItsOldKeysExpired) {
  for (bool expired : {false, true}) {
    TreeHarness h(kCapacity15);
    for (int32_t i = 1; i <= 13; ++i) ASSERT_EQ(h.Insert(i * 10, i), kOk);
    TableBTreeNode* leaf = h.file.Node(Root(h));
    // The stamp is set by hand so that 150 and 151 below fall on either side of expiry.
    leaf->OldKeyStamp = 150;
    ASSERT_EQ(h.Tree().InsertKeyIntoOldArea(IntRowKey(1000, 90), leaf), kOk);
    ASSERT_EQ(h.Tree().InsertKeyIntoOldArea(IntRowKey(1001, 91), leaf), kOk);
    ASSERT_EQ(leaf->FreeEntries(), 0);
    // Old keys take entries from the same capacity as live ones, so a full leaf refuses a further
    // old key too.
    EXPECT_EQ(h.Tree().InsertKeyIntoOldArea(IntRowKey(1002, 92), leaf), kBtreeDataCountIncorrect);
    std::vector<uint8_t> before(h.file.Block(Root(h)), h.file.Block(Root(h)) + 16384);
    h.context.oldest_active_stamp = expired ? 151 : 150;
    // With the old keys expired, dropping them frees two entries and the key fits. Otherwise this
    // single attempt reports the full leaf and must not have written a byte of it.
    int32_t code = h.InsertOnce(IntRowKey(55, 100), kIndexExclusive);
    if (!expired) {
      EXPECT_EQ(code, kBtreeDataCountIncorrect);
      EXPECT_EQ(std::memcmp(before.data(), h.file.Block(Root(h)), before.size()), 0);
      continue;
    }
    EXPECT_EQ(code, kOk);
    bool found = false;
    ASSERT_EQ(h.Find(55, 100, &found), kOk);
    EXPECT_TRUE(found);
  }
}

// Two leaves made by hand: left {1, 2} / old {3}, right {5, 6} / old {7};
// optionally a leaf {0} before them.
struct TwoLeaves {
  // Builds only the sibling chain, with no parent and no root entry, so these leaves are reached
  // by block number and not by a search. Allocation failures are reported with EXPECT because
  // gtest's ASSERT macros return from the function and cannot be used in a constructor.
  explicit TwoLeaves(TreeHarness& h, bool with_before = false) : h(h) {
    EXPECT_EQ(h.file.AllocBlock(1, 1, &left_block), kOk);
    EXPECT_EQ(h.file.AllocBlock(1, 1, &right_block), kOk);
    left = Make(left_block, {1, 2}, {3}, 40);
    right = Make(right_block, {5, 6}, {7}, 60);
    left->RightLink = right_block;
    right->LeftLink = left_block;
    if (!with_before) return;
    EXPECT_EQ(h.file.AllocBlock(1, 1, &before_block), kOk);
    before = Make(before_block, {0}, {}, 20);
    before->RightLink = left_block;
    left->LeftLink = before_block;
  }
  // Live values must be passed in ascending order, since they are written to the entries as given;
  // old ones may come in any order. Each value doubles as its row id.
  TableBTreeNode* Make(uint32_t block, std::vector<int32_t> live, std::vector<int32_t> old, int64_t stamp) {
    TableBTreeNode* node = h.file.Node(block);
    h.keys.InitNode(node, static_cast<uint16_t>(h.keys.GetLeaveKeySize()), h.keys.GetKeyAreaOffset(1), 1);
    for (size_t i = 0; i < live.size(); ++i) h.keys.BuildLeaveKey(node->Entry(int32_t(i)), IntRowKey(live[i], live[i]));
    // The live count has to be set before old keys go in, because the check for a free entry
    // depends on both counts.
    node->NewKeyCount = int32_t(live.size());
    for (int32_t v : old) EXPECT_EQ(h.Tree().InsertKeyIntoOldArea(IntRowKey(v, v), node), kOk);
    node->OldKeyStamp = stamp;
    return node;
  }
  TreeHarness& h;
  uint32_t before_block = 0, left_block = 0, right_block = 0;
  TableBTreeNode* before = nullptr;
  TableBTreeNode* left;
  TableBTreeNode* right;
};

TEST(BTreeRemove, MergeKeepsKeyOrderInBothAreasAndFreesTheLeftNode) {
  TreeHarness h;
  TwoLeaves leaves(h);
  CMemoryTableBTree tree = h.Tree();
  NodeGuard left, right;
  ASSERT_EQ(tree.LoadNode(left, leaves.left_block, 1, kNullArgument), kOk);
  ASSERT_EQ(tree.LoadNode(right, leaves.right_block, 1, kNullArgument), kOk);
  ASSERT_EQ(tree.MergeNode(h.context, left, right), kOk);
  // MergeNode empties the left guard itself, since that block is freed; the right guard stays with
  // the caller.
  EXPECT_FALSE(left.Holds());
  EXPECT_EQ(LiveValues(leaves.right), (std::vector<int32_t>{1, 2, 5, 6}));
  // Left's 3 goes behind right's 7 to keep the descending order. The stamp stays at 60, the later
  // of 40 and 60, so no old key expires earlier than before.
  EXPECT_EQ(OldValues(leaves.right), (std::vector<int32_t>{7, 3}));
  EXPECT_EQ(leaves.right->OldKeyStamp, 60);
  EXPECT_EQ(leaves.right->LeftLink, 0u);
  EXPECT_TRUE(h.file.IsFreed(leaves.left_block));
  right.Release();
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

TEST(BTreeRemove, MergeThatDoesNotFitLeavesBothNodesUnchanged) {
  TreeHarness h(kCapacity15);
  TwoLeaves leaves(h);
  // Eleven more keys bring right to 13 live and 1 old. Left would add 2 live and 1 old, and 14 + 3
  // = 17 exceeds the 15 entries.
  for (int32_t v = 8; v < 19; ++v) {
    h.keys.BuildLeaveKey(leaves.right->Entry(leaves.right->NewKeyCount), IntRowKey(v, v));
    ++leaves.right->NewKeyCount;
  }
  ASSERT_EQ(leaves.right->KeyCount(), 14);
  std::vector<uint8_t> left_before(h.file.Block(leaves.left_block), h.file.Block(leaves.left_block) + 16384);
  std::vector<uint8_t> right_before(h.file.Block(leaves.right_block), h.file.Block(leaves.right_block) + 16384);
  CMemoryTableBTree tree = h.Tree();
  NodeGuard left, right;
  ASSERT_EQ(tree.LoadNode(left, leaves.left_block, 1, kNullArgument), kOk);
  ASSERT_EQ(tree.LoadNode(right, leaves.right_block, 1, kNullArgument), kOk);
  EXPECT_EQ(tree.MergeNode(h.context, left, right), kBtreeDataCountIncorrect);
  EXPECT_EQ(std::memcmp(left_before.data(), h.file.Block(leaves.left_block), 16384), 0);
  EXPECT_EQ(std::memcmp(right_before.data(), h.file.Block(leaves.right_block), 16384), 0);
  EXPECT_FALSE(h.file.IsFreed(leaves.left_block));
}

// Taking the left leaf out of the chain, by a merge or by freeing it, reads
// every node whose link changes before it changes one: a failed read
// leaves the three leaves as they were. Nodes the caller already holds are
// not read again.
TEST(BTreeRemove, RelinkingThatCannotReadANodeChangesNothing) {
  // The values index the blocks array below, so the two orders must match. kNone picks its last
  // element, 0, which is none of the three leaves.
  enum Failing { kBefore, kLeft, kRight, kNone };
  struct Case {
    const char* what;
    bool merge;
    Failing failing;
    bool completes;
  };
  const Case cases[] = {
      {"merge, the leaf before", true, kBefore, false}, {"merge, the left leaf", true, kLeft, true},
      {"merge, the right leaf", true, kRight, true},    {"unlink, the leaf before", false, kBefore, false},
      {"unlink, the left leaf", false, kLeft, false},   {"unlink, the right leaf", false, kRight, false},
      {"unlink, no failed read", false, kNone, true},
  };
  for (const Case& c : cases) {
    TreeHarness h;
    TwoLeaves leaves(h, true);
    const uint32_t blocks[] = {leaves.before_block, leaves.left_block, leaves.right_block, 0};
    std::vector<std::vector<uint8_t>> snapshot;
    for (size_t i = 0; i < 3; ++i) snapshot.emplace_back(h.file.Block(blocks[i]), h.file.Block(blocks[i]) + 16384);
    CMemoryTableBTree tree = h.Tree();
    NodeGuard left, right;
    ASSERT_EQ(tree.LoadNode(left, leaves.left_block, 1, kNullArgument), kOk);
    ASSERT_EQ(tree.LoadNode(right, leaves.right_block, 1, kNullArgument), kOk);
    // The failure is armed only after both guards are loaded, or the loads themselves would fail.
    // The merge then reads just the leaf before, while the unlink is given a block number and
    // reads all three.
    h.file.FailPins(blocks[c.failing], kBadArgument);
    int32_t code = c.merge ? tree.MergeNode(h.context, left, right) : tree.UnlinkAndFreeNode(h.context, leaves.left_block, 1);
    // Disarmed before the checks so that nothing later meets the planned failure.
    h.file.FailPins(0, 0);
    left.Release();
    right.Release();
    EXPECT_EQ(h.file.PinsHeld(), 0) << c.what;
    if (!c.completes) {
      EXPECT_NE(code, kOk) << c.what;
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(snapshot[i].data(), h.file.Block(blocks[i]), 16384), 0) << c.what << " " << i;
      }
      EXPECT_FALSE(h.file.IsFreed(leaves.left_block)) << c.what;
      continue;
    }
    EXPECT_EQ(code, kOk) << c.what;
    if (code != kOk) continue;
    EXPECT_TRUE(h.file.IsFreed(leaves.left_block)) << c.what;
    EXPECT_EQ(leaves.before->RightLink, leaves.right_block) << c.what;
    EXPECT_EQ(leaves.right->LeftLink, leaves.before_block) << c.what;
    // A merge carries 1 and 2 over into the right leaf; an unlink drops them together with the
    // freed node.
    std::vector<int32_t> live = c.merge ? std::vector<int32_t>{1, 2, 5, 6} : std::vector<int32_t>{5, 6};
    EXPECT_EQ(LiveValues(leaves.right), live) << c.what;
  }
}

TEST(BTreeRemove, UnderfilledLeavesAreMarkedForTheirMergeDirection) {
  struct Case {
    const char* what;
    bool from_left;
    int32_t mark;
  };
  const Case cases[] = {{"leftmost leaf merges right", true, kLeafMergeRight},
                        {"right leaf merges left", false, kLeafMergeLeft}};
  for (const Case& c : cases) {
    TreeHarness h(kCapacity202);
    // 200 keys, one middle split: two leaves of 100 and 101.
    for (int32_t i = 1; i <= 201; ++i) ASSERT_EQ(h.Insert(i == 201 ? 3 : i * 2, i), kOk);
    ASSERT_EQ(h.RootLevel(), 2);
    const TableBTreeNode* root = h.file.Node(Root(h));
    uint32_t block = h.keys.GetChildNode(root->Entry(c.from_left ? 0 : 1));
    const TableBTreeNode* leaf = h.file.Node(block);
    // Expired old keys count as gone for the sibling.
    std::vector<std::pair<int32_t, int64_t>> keys;
    // Keys are copied out first because each removal shifts the entries of the leaf being read.
    for (int32_t i = 0; i < leaf->NewKeyCount; ++i) {
      keys.push_back({SmallIntKeyClass::Value(leaf->Entry(i)), SmallIntKeyClass::Id(leaf->Entry(i))});
    }
    int32_t value = 0;
    size_t removed = 0;
    // Removes in ascending order until the block map holds a mark for this leaf. The second
    // condition ends the loop if no mark ever appears.
    while (!h.block_map.Find(block, &value) && removed < keys.size()) {
      // Without expiry a removal would only move a key from one area to the other, and the leaf's
      // total would never fall.
      h.context.oldest_active_stamp = 1000;  // each removal drops the previous old key
      ASSERT_EQ(h.Remove(keys[removed].first, keys[removed].second), kOk);
      ++removed;
    }
    EXPECT_EQ(value, c.mark) << c.what;
    // For a capacity of 202, 202 * 0.2 = 40.4 is cut to 40, so at most 41 keys may remain. The
    // total still includes the old key left by the last removal.
    EXPECT_LE(leaf->KeyCount(), int32_t(leaf->Capacity * 0.2) + 1) << c.what;
  }
}

TEST(BTreeRemove, RemovingTheLastEntryOfALevelFourRootEmptiesTheTree) {
  TreeHarness h;
  uint32_t blocks[5] = {};
  // Builds one node per level, bottom up, so that each inner node can point to the block made just
  // before it. The array is indexed by level and slot 0 stays unused.
  for (uint8_t level = 1; level <= 4; ++level) {
    ASSERT_EQ(h.file.AllocBlock(1, level, &blocks[level]), kOk);
    TableBTreeNode* node = h.file.Node(blocks[level]);
    uint16_t width = static_cast<uint16_t>(level == 1 ? h.keys.GetLeaveKeySize() : h.keys.GetTrunkKeySize());
    h.keys.InitNode(node, width, h.keys.GetKeyAreaOffset(level), level);
    if (level > 1) {
      // The single entry carries the node's own high key, the maximum set by InitNode, so it
      // covers every key below it.
      KeyConditionList max;
      ASSERT_EQ(h.keys.GetMultiKeyValue(node, node->HighKey(), level, max), kOk);
      h.keys.BuildTrunkKey(node->Entry(0), max, blocks[level - 1]);
      node->NewKeyCount = 1;
    }
  }
  ASSERT_EQ(h.file.SetRootBlock(kHarnessIndexId, blocks[4]), kOk);
  CMemoryTableBTree tree = h.Tree();
  TreePath path;
  ASSERT_EQ(tree.LeftmostPath(path), kOk);
  // The leaf's last key is gone; the level-2 entry that points to it goes.
  ASSERT_EQ(tree.RemoveAndRebalance(h.context, path, 2), kOk);
  // Removing the only entry at level 2 empties that node, which removes the only entry at level 3,
  // and so on up to the root. The root block number becomes 0 both in the tree object and in the
  // file, with a single root drop.
  EXPECT_EQ(tree.root(), 0u);
  EXPECT_EQ(h.file.GetRootBlock(kHarnessIndexId), 0u);
  EXPECT_EQ(h.file.root_drops_, 1);
  // Starts at 2 because the call began at that level; the leaf's own block is not checked here.
  for (uint8_t level = 2; level <= 4; ++level) EXPECT_TRUE(h.file.IsFreed(blocks[level])) << int(level);
  // The path is cleared before the count, as pins it still held would show up there.
  path.Clear();
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

}  // namespace
}  // namespace trelun
