#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::IntKey;
using testing::IntRowKey;
using testing::LiveValues;
using testing::OldValues;
using testing::kHarnessIndexId;
using testing::SmallIntKeyClass;
using testing::TreeHarness;

// Padding that gives leaves of 15 entries and of 202 entries.
constexpr int32_t kCapacity15 = 1000;
constexpr int32_t kCapacity202 = 68;

uint32_t Root(TreeHarness& h) { return h.file.GetRootBlock(kHarnessIndexId); }

// Every key of `expected` is found, and a walk returns exactly them.
void ExpectExactly(TreeHarness& h, std::vector<IntKey> expected, const char* what) {
  std::sort(expected.begin(), expected.end());
  std::vector<IntKey> walked;
  ASSERT_EQ(h.Walk(&walked), kOk) << what;
  EXPECT_EQ(walked, expected) << what;
  for (const IntKey& key : expected) {
    bool found = false;
    ASSERT_EQ(h.Find(key.first, key.second, &found), kOk) << what;
    EXPECT_TRUE(found) << what << " " << key.first << "/" << key.second;
  }
}

TEST(BTreeInsert, SharedLockTakesAKeyWithThreeFreeEntriesAndEscalatesWithTwo) {
  TreeHarness h(kCapacity15);
  for (int32_t i = 1; i <= 12; ++i) ASSERT_EQ(h.InsertOnce(IntRowKey(i * 10, i), kIndexExclusive), kOk);
  TableBTreeNode* leaf = h.file.Node(Root(h));
  ASSERT_EQ(leaf->Capacity, 15);
  ASSERT_EQ(leaf->FreeEntries(), 3);
  EXPECT_EQ(h.InsertOnce(IntRowKey(55, 100), kIndexShared), kOk);
  EXPECT_EQ(leaf->NewKeyCount, 13);
  EXPECT_EQ(leaf->SplitPending, 0);

  KeyLockSet set(&h.locks, kHarnessIndexId, kIndexShared);
  CMemoryTableBTree tree = h.Tree();
  int64_t waited = 0;
  EXPECT_EQ(tree.InsertIndex(h.context, IntRowKey(56, 101), false, set, &waited), kInsertNeedsExclusive);
  EXPECT_EQ(leaf->NewKeyCount, 13);
  EXPECT_EQ(leaf->SplitPending, 1);
  EXPECT_EQ(set.split_pending_seen, 0);
  EXPECT_EQ(set.attempts, 1);
  // A second writer sees that the leaf is already flagged.
  EXPECT_EQ(tree.InsertIndex(h.context, IntRowKey(57, 102), false, set, &waited), kInsertNeedsExclusive);
  EXPECT_EQ(set.split_pending_seen, 1);
  // The exclusive lock splits and clears the flag; asking it to escalate
  // again is a failure.
  EXPECT_EQ(h.InsertOnce(IntRowKey(56, 101), kIndexExclusive), kOk);
  EXPECT_EQ(leaf->SplitPending, 0);
  EXPECT_EQ(h.RootLevel(), 2);
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

TEST(BTreeInsert, SplitPointsOfAFullLeaf) {
  struct Case {
    const char* what;
    uint8_t key_type;
    bool ascending;
    int32_t left, right;
  };
  const Case cases[] = {
      {"middle insert", 11, false, 100, 101},
      {"appended in order", 11, true, 180, 21},
      {"multi-column string, in order", 16, true, 100, 101},
      {"multi-column string, middle", 16, false, 100, 101},
  };
  for (const Case& c : cases) {
    TreeHarness h(kCapacity202, c.key_type);
    // 200 keys, then the 201st brings the leaf to its split.
    for (int32_t i = 1; i <= 200; ++i) ASSERT_EQ(h.Insert(i * 2, i), kOk) << c.what;
    ASSERT_EQ(h.RootLevel(), 1) << c.what;
    ASSERT_EQ(h.file.Node(Root(h))->Capacity, 202);
    uint32_t leaf = Root(h);
    ASSERT_EQ(h.Insert(c.ascending ? 1000 : 3, 201), kOk) << c.what;
    ASSERT_EQ(h.RootLevel(), 2) << c.what;
    TableBTreeNode* left = h.file.Node(leaf);
    TableBTreeNode* right = h.file.Node(left->RightLink);
    EXPECT_EQ(left->NewKeyCount, c.left) << c.what;
    EXPECT_EQ(right->NewKeyCount, c.right) << c.what;
    EXPECT_EQ(right->LeftLink, leaf) << c.what;
  }
}

// The keys a split moves keep the stamp of the transaction that wrote
// them: a writer older than that one splits the leaf, and the new leaf is
// still not one that only transactions older than the keys' writer changed
// (a count from the leaf would take keys still uncommitted).
TEST(BTreeInsert, ASplitByAnOlderWriterKeepsTheMovedKeysChangeStamp) {
  TreeHarness h(kCapacity202);
  h.context.transaction_stamp = 90;
  for (int32_t i = 1; i <= 200; ++i) ASSERT_EQ(h.Insert(i * 2, i), kOk);
  const uint32_t leaf = Root(h);
  ASSERT_EQ(h.file.Node(leaf)->ChangeStamp, 90);
  h.context.transaction_stamp = 40;
  ASSERT_EQ(h.Insert(3, 201), kOk);
  ASSERT_EQ(h.RootLevel(), 2);
  const TableBTreeNode* left = h.file.Node(leaf);
  const TableBTreeNode* right = h.file.Node(left->RightLink);
  EXPECT_EQ(left->ChangeStamp, 90);
  EXPECT_EQ(right->ChangeStamp, 90);
}

// A leaf that holds mostly old keys splits them in half: its 75 smallest
// old keys stay, the 75 largest move, and the live keys follow the old key
// that becomes the leaf's high key.
TEST(BTreeInsert, MostlyOldKeysSplitInHalfByTheirOldKeys) {
  TreeHarness h(kCapacity202);
  std::vector<int32_t> live, old;
  for (int32_t v = 1; v <= 160; ++v) {
    ASSERT_EQ(h.Insert(v, v), kOk);
    (v % 16 == 0 ? live : old).push_back(v);
  }
  for (int32_t v : old) ASSERT_EQ(h.Remove(v, v), kOk);
  uint32_t block = Root(h);
  TableBTreeNode* node = h.file.Node(block);
  ASSERT_EQ(node->Capacity, 202);
  ASSERT_EQ(node->NewKeyCount, 10);
  ASSERT_EQ(node->OldKeyCount, 150);

  uint32_t new_block = 0;
  ASSERT_EQ(h.Tree().SplitIndexNode(h.context, node, block, false, &new_block), kOk);
  ASSERT_NE(new_block, 0u);
  const TableBTreeNode* right = h.file.Node(new_block);
  int32_t split_value = old[74];
  std::vector<int32_t> live_left, live_right;
  for (int32_t v : live) (v <= split_value ? live_left : live_right).push_back(v);
  // Old keys sit in descending entry order.
  std::vector<int32_t> old_left(old.rbegin() + 75, old.rend());
  std::vector<int32_t> old_right(old.rbegin(), old.rbegin() + 75);
  EXPECT_EQ(LiveValues(node), live_left);
  EXPECT_EQ(LiveValues(right), live_right);
  EXPECT_EQ(OldValues(node), old_left);
  EXPECT_EQ(OldValues(right), old_right);
  EXPECT_EQ(SmallIntKeyClass::Value(node->HighKey()), split_value);
  EXPECT_TRUE(h.keys.IsMaxKey(right->HighKey()));
  EXPECT_EQ(right->OldKeyStamp, node->OldKeyStamp);
  EXPECT_EQ(node->RightLink, new_block);
  EXPECT_EQ(right->LeftLink, block);
  EXPECT_EQ(right->RightLink, 0u);
  // The root has no parent entry for the new leaf yet: searches reach it
  // through the link.
  for (int32_t v : live) {
    bool found = false;
    ASSERT_EQ(h.Find(v, v, &found), kOk);
    EXPECT_TRUE(found) << v;
  }
  std::vector<IntKey> walked;
  ASSERT_EQ(h.Walk(&walked), kOk);
  EXPECT_EQ(walked.size(), live.size());
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

// Keys appended to the last leaf split it unevenly (most live keys stay),
// unless that would move too few: a leaf a little over half of whose keys
// are live, the rest deleted ones a reader may still need, splits in half
// instead of refusing the key. Table of paddings: leaves of 202 and of
// about 660 entries.
TEST(BTreeInsert, AppendedKeysSplitALeafHalfFullOfOldKeys) {
  for (const int32_t padding : {kCapacity202, 16}) {
    SCOPED_TRACE("padding " + std::to_string(padding));
    TreeHarness h(padding);
    ASSERT_EQ(h.Insert(1, 1), kOk);
    const int32_t capacity = h.file.Node(Root(h))->Capacity;
    const int32_t old = (capacity - 1) / 2;
    for (int32_t v = 2; v <= old; ++v) ASSERT_EQ(h.Insert(v, v), kOk);
    for (int32_t v = 1; v <= old; ++v) ASSERT_EQ(h.Remove(v, v), kOk);
    ASSERT_EQ(h.file.Node(Root(h))->OldKeyCount, old);
    std::vector<IntKey> live;
    for (int32_t v = old + 1; h.RootLevel() == 1; ++v) {
      ASSERT_EQ(h.Insert(v, v), kOk) << "key " << v << " of a leaf of " << capacity;
      live.emplace_back(v, v);
    }
    ExpectExactly(h, live, "after the split");
    EXPECT_EQ(h.file.PinsHeld(), 0);
  }
}

TEST(BTreeInsert, FirstSplitMakesALevelTwoRootOfTheLeavesHighKeys) {
  TreeHarness h(kCapacity15);
  h.file.RecordModified(true);
  for (int32_t i = 1; i <= 14; ++i) ASSERT_EQ(h.Insert(i, i), kOk);
  ASSERT_EQ(h.RootLevel(), 2);
  const TableBTreeNode* root = h.file.Node(Root(h));
  ASSERT_EQ(root->NewKeyCount, 2);
  uint32_t left_block = h.keys.GetChildNode(root->Entry(0));
  uint32_t right_block = h.keys.GetChildNode(root->Entry(1));
  const TableBTreeNode* left = h.file.Node(left_block);
  const TableBTreeNode* right = h.file.Node(right_block);
  EXPECT_EQ(left->RightLink, right_block);
  EXPECT_EQ(h.keys.CompareLeaveKeyPtr(h.keys.GetEntryKey(root->Entry(0), 2), left->HighKey()), 0);
  EXPECT_EQ(h.keys.CompareLeaveKeyPtr(left->HighKey(), left->Entry(left->NewKeyCount - 1)), 0);
  EXPECT_TRUE(h.keys.IsMaxKey(h.keys.GetEntryKey(root->Entry(1), 2)));
  EXPECT_TRUE(h.keys.IsMaxKey(right->HighKey()));
  EXPECT_TRUE(h.keys.IsMaxKey(root->HighKey()));
  // Every node the split touched was registered for saving.
  auto registered = [&](uint32_t block) {
    return std::any_of(h.file.modified_blocks_.begin(), h.file.modified_blocks_.end(),
                       [&](const auto& m) { return m.block == block && m.file == h.file.file_number(); });
  };
  EXPECT_TRUE(registered(left_block));
  EXPECT_TRUE(registered(right_block));
  EXPECT_TRUE(registered(Root(h)));
  EXPECT_EQ(root->Saved, 1);
  EXPECT_EQ(root->ChangeStamp, h.context.transaction_stamp);
}

// Each node holds a handful of entries, so the tree runs out of levels and
// the top level becomes a chain.
TEST(BTreeInsert, WideEntriesDriveTheTreeToFourLevelsAndATopLevelChain) {
  TreeHarness h(2700);
  std::mt19937 random(7);
  std::vector<IntKey> inserted;
  for (int64_t id = 1; id <= 3000; ++id) {
    int32_t value = static_cast<int32_t>(random() % 100000);
    ASSERT_EQ(h.Insert(value, id), kOk) << id;
    inserted.push_back({value, id});
  }
  ASSERT_EQ(h.RootLevel(), 4);
  const TableBTreeNode* root = h.file.Node(Root(h));
  EXPECT_LE(root->Capacity, 6);
  EXPECT_NE(root->RightLink, 0u);
  std::sort(inserted.begin(), inserted.end());
  std::vector<IntKey> walked;
  ASSERT_EQ(h.Walk(&walked), kOk);
  EXPECT_EQ(walked, inserted);
  for (const IntKey& key : inserted) {
    bool found = false;
    ASSERT_EQ(h.Find(key.first, key.second, &found), kOk);
    ASSERT_TRUE(found) << key.first << "/" << key.second;
  }
  bool found = true;
  ASSERT_EQ(h.Find(100001, 1, &found), kOk);
  EXPECT_FALSE(found);
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

TEST(BTreeInsert, UniquenessHookIsSkippedForNullAndAskedOtherwise) {
  TreeHarness h;
  int64_t waited = 0;
  ASSERT_EQ(h.InsertOnce(IntRowKey(0, 1, true), kIndexExclusive, true, &waited), kOk);
  EXPECT_EQ(h.keys.unique_checks, 0);
  ASSERT_EQ(h.InsertOnce(IntRowKey(5, 2), kIndexExclusive, true, &waited), kOk);
  EXPECT_EQ(h.keys.unique_checks, 1);
  EXPECT_EQ(h.keys.last_unique_key.count, 1);
  EXPECT_EQ(h.keys.last_unique_key.items[0].kind, kKindEqual);
  EXPECT_EQ(h.keys.last_unique_key.items[0].low.Int(), 5);
  // A refusal is returned with the transaction to wait for, nothing stored.
  h.keys.unique_answer = kDuplicateEntry;
  h.keys.unique_waited = 77;
  EXPECT_EQ(h.InsertOnce(IntRowKey(5, 3), kIndexExclusive, true, &waited), kDuplicateEntry);
  EXPECT_EQ(waited, 77);
  std::vector<IntKey> walked;
  ASSERT_EQ(h.Walk(&walked), kOk);
  EXPECT_EQ(walked.size(), 2u);
}

// A split whose allocation fails leaves the key in place and every key
// reachable; a root split that cannot get its new root leaves the old root
// with a right sibling, which later searches walk to and the next root
// split takes in.
TEST(BTreeInsert, FailedAllocationsLeaveEveryKeyReachable) {
  struct Case {
    const char* what;
    int32_t allocations_before_failure;
    int32_t failed_inserts;
  };
  // Two failed leaf splits in a row leave the leaf full: the next insert
  // splits it before it places its key.
  const Case cases[] = {{"the new leaf", 0, 1}, {"the new root", 1, 1}, {"the new leaf, twice", 0, 2}};
  for (const Case& c : cases) {
    TreeHarness h(kCapacity15);
    for (int32_t i = 1; i <= 13; ++i) ASSERT_EQ(h.Insert(i, i), kOk);
    h.file.FailAllocations(kOutOfMemory, c.allocations_before_failure);
    for (int32_t i = 14; i < 14 + c.failed_inserts; ++i) EXPECT_EQ(h.Insert(i, i), kOutOfMemory) << c.what;
    h.file.FailAllocations(0);
    if (c.failed_inserts == 2) {
      EXPECT_EQ(h.file.Node(Root(h))->FreeEntries(), 0);
    }
    auto all_found = [&](int32_t upto) {
      std::vector<IntKey> walked;
      EXPECT_EQ(h.Walk(&walked), kOk);
      EXPECT_EQ(walked.size(), size_t(upto)) << c.what;
      EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end())) << c.what;
      for (int32_t i = 1; i <= upto; ++i) {
        bool found = false;
        ASSERT_EQ(h.Find(i, i, &found), kOk) << c.what;
        EXPECT_TRUE(found) << c.what << " " << i;
      }
    };
    all_found(13 + c.failed_inserts);
    for (int32_t i = 14 + c.failed_inserts; i <= 60; ++i) ASSERT_EQ(h.Insert(i, i), kOk) << c.what;
    all_found(60);
    ASSERT_EQ(h.RootLevel(), 2) << c.what;
    // The root covers every leaf of the chain.
    const TableBTreeNode* root = h.file.Node(Root(h));
    int32_t leaves = 0;
    for (uint32_t leaf = h.keys.GetChildNode(root->Entry(0)); leaf != 0; leaf = h.file.Node(leaf)->RightLink) ++leaves;
    EXPECT_EQ(root->NewKeyCount, leaves) << c.what;
    EXPECT_EQ(h.file.PinsHeld(), 0);
  }
}

// A split reads the node's right sibling before it moves a key: when that
// read fails the node keeps all its keys, the new key included, and the
// next insert splits it.
TEST(BTreeInsert, SplitThatCannotReadTheRightSiblingMovesNothing) {
  TreeHarness h(kCapacity15);
  std::vector<IntKey> inserted;
  for (int32_t i = 1; i <= 14; ++i) {
    ASSERT_EQ(h.Insert(i * 10, i), kOk);
    inserted.push_back({i * 10, i});
  }
  ASSERT_EQ(h.RootLevel(), 2);
  uint32_t block = h.keys.GetChildNode(h.file.Node(Root(h))->Entry(0));
  const TableBTreeNode* leaf = h.file.Node(block);
  uint32_t sibling = leaf->RightLink;
  ASSERT_NE(sibling, 0u);
  int64_t id = 100;
  while (leaf->KeyCount() + 2 < leaf->Capacity) {
    ASSERT_EQ(h.Insert(15, id), kOk);
    inserted.push_back({15, id++});
  }
  uint32_t blocks = h.file.LiveBlocks();
  h.file.FailPins(sibling, kBadArgument);
  EXPECT_NE(h.Insert(15, id), kOk);
  h.file.FailPins(0, 0);
  inserted.push_back({15, id++});
  EXPECT_EQ(leaf->RightLink, sibling);
  EXPECT_EQ(h.file.Node(sibling)->LeftLink, block);
  EXPECT_EQ(h.file.LiveBlocks(), blocks);
  ExpectExactly(h, inserted, "after the failed split");

  ASSERT_EQ(h.Insert(15, id), kOk);
  inserted.push_back({15, id});
  EXPECT_NE(leaf->RightLink, sibling);
  EXPECT_EQ(h.file.Node(Root(h))->NewKeyCount, 3);
  ExpectExactly(h, inserted, "after the next split");
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

// Whichever read fails while a leaf splits and the first root is made,
// every block in use stays part of the tree and the later inserts finish
// the tree. Blocks: 1 the leaf, 2 the new leaf, 3 the new root.
TEST(BTreeInsert, FailedReadsDuringTheFirstSplitLeaveNoBlockOutsideTheTree) {
  for (uint32_t block = 1; block <= 3; ++block) {
    for (int32_t reads_before_failure = 0; reads_before_failure <= 3; ++reads_before_failure) {
      std::string what = "block " + std::to_string(block) + ", read " + std::to_string(reads_before_failure);
      TreeHarness h(kCapacity15);
      std::vector<IntKey> inserted;
      for (int32_t i = 1; i <= 13; ++i) {
        ASSERT_EQ(h.Insert(i, i), kOk);
        inserted.push_back({i, i});
      }
      h.file.FailPins(block, kBadArgument, reads_before_failure);
      (void)h.Insert(14, 14);
      h.file.FailPins(0, 0);
      bool found = false;
      ASSERT_EQ(h.Find(14, 14, &found), kOk) << what;
      if (found) inserted.push_back({14, 14});
      EXPECT_EQ(h.file.LiveBlocks(), h.ReachableNodes()) << what;
      ExpectExactly(h, inserted, what.c_str());
      for (int32_t i = 15; i <= 60; ++i) {
        ASSERT_EQ(h.Insert(i, i), kOk) << what;
        inserted.push_back({i, i});
      }
      EXPECT_EQ(h.RootLevel(), 2) << what;
      EXPECT_EQ(h.file.LiveBlocks(), h.ReachableNodes()) << what;
      ExpectExactly(h, inserted, what.c_str());
      EXPECT_EQ(h.file.PinsHeld(), 0) << what;
    }
  }
}

// Two failed splits leave a parent full. The next separator for it is
// placed only after the parent has been split, so no child loses its
// parent entry in the meantime.
TEST(BTreeInsert, ParentLeftFullByFailedSplitsIsSplitBeforeItTakesASeparator) {
  TreeHarness h(kCapacity15);
  std::vector<IntKey> inserted;
  int32_t next = 1;
  auto insert = [&] {
    int32_t code = h.Insert(next, next);
    inserted.push_back({next, next});
    ++next;
    return code;
  };
  while (h.RootLevel() < 2 || h.file.Node(Root(h))->KeyCount() + 2 < h.file.Node(Root(h))->Capacity) {
    ASSERT_EQ(insert(), kOk);
  }
  uint32_t root = Root(h);
  const TableBTreeNode* parent = h.file.Node(root);
  for (int32_t failed = 1; failed <= 2; ++failed) {
    int32_t entries = parent->NewKeyCount;
    // The leaf gets its new node, the parent does not.
    h.file.FailAllocations(kOutOfMemory, 1);
    int32_t code = kOk;
    while (code == kOk) code = insert();
    h.file.FailAllocations(0);
    EXPECT_EQ(code, kOutOfMemory);
    EXPECT_EQ(parent->NewKeyCount, entries + 1);
  }
  ASSERT_EQ(parent->FreeEntries(), 0);
  ASSERT_EQ(Root(h), root);
  ExpectExactly(h, inserted, "parent full");

  while (h.RootLevel() < 3) ASSERT_EQ(insert(), kOk);
  EXPECT_EQ(h.file.LiveBlocks(), h.ReachableNodes());
  ExpectExactly(h, inserted, "parent split");
  EXPECT_EQ(h.file.PinsHeld(), 0);
}

// The leaf-lock wait is bounded: a writer that cannot have the leaf gives
// up with the time-out and changes nothing.
TEST(BTreeInsert, LeafLockWaitEndsAtItsBound) {
  TreeHarness h;
  for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(h.Insert(i, i), kOk);
  uint32_t leaf = Root(h);
  ASSERT_EQ(h.locks.LockBlock(kHarnessIndexId, leaf, kIndexExclusive, 0), kOk);
  KeyLockSet set(&h.locks, kHarnessIndexId, kIndexShared);
  set.wait_ms = 20;
  CMemoryTableBTree tree = h.Tree();
  int64_t waited = 0;
  EXPECT_EQ(tree.InsertIndex(h.context, IntRowKey(9, 9), false, set, &waited), kLockWaitTimeout);
  EXPECT_EQ(h.file.Node(leaf)->NewKeyCount, 5);
  h.locks.UnlockBlock(kHarnessIndexId, leaf, kIndexExclusive);
  EXPECT_EQ(tree.InsertIndex(h.context, IntRowKey(9, 9), false, set, &waited), kOk);
  EXPECT_EQ(h.file.Node(leaf)->NewKeyCount, 6);
}

}  // namespace
}  // namespace trelun
