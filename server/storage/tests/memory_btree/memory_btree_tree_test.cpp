/*
 * Drives a memory B-tree with integer keys and then reads the node blocks in place to check what
 * each operation left there. MemoryTreeRig supplies the file and a harness that inserts, removes,
 * finds and walks keys; some tests go through the index object instead, which also takes a lock
 * mode. A leaf keeps live keys from its front and deleted keys at its back, and the stamps in the
 * harness context decide which deleted keys a reader sees and when they are dropped. Tests set
 * those stamps before the operation they are meant for. Most sizes follow from 12-byte entries,
 * 675 to a leaf.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "server/storage/tests/support/btree_range_property.h"
#include "server/storage/tests/support/memory_btree_tree.h"

namespace trelun {
namespace {

using storage::testing::MemoryTreeRig;
using storage::testing::StampContext;
using trelun::testing::IntKey;
using trelun::testing::IntRowKey;
using trelun::testing::kHarnessIndexId;

// Answers 0 while the index has no tree. The number can change when a split puts a new root on
// top, so tests save it first when they need the old leaf.
uint32_t Root(MemoryTreeRig& rig) { return rig.harness.nodes->GetRootBlock(kHarnessIndexId); }

// The pointer leads into the file's own block, so a test that keeps it sees later inserts and
// removals, and writing through it changes the tree.
TableBTreeNode* Node(MemoryTreeRig& rig, uint32_t block) {
  return AsNode(rig.file->ConvertBlockNotoAddr(StampContext(rig.stamp), nullptr, block, kBTreeNodeKind));
}

TEST(MemoryBTreeTree, NodesAre8192ByteBlocksWithTheKeyAreaAfterTheMaxKey) {
  MemoryTreeRig rig;
  ASSERT_EQ(rig.opened, kOk);
  ASSERT_EQ(rig.harness.Insert(10, 1), kOk);
  const TableBTreeNode* leaf = Node(rig, Root(rig));
  EXPECT_EQ(leaf->BlockSize, 8192);
  EXPECT_EQ(leaf->Level, kLeafLevel);
  EXPECT_EQ(leaf->EntryWidth, 12);
  EXPECT_EQ(leaf->KeyArrayOffset, 84);
  // The key area starts at 84, and 8192 - 84 = 8108 bytes hold 675 entries of 12 bytes with 8
  // bytes left over. The next check pins the number itself, as later tests count on it.
  EXPECT_EQ(leaf->Capacity, (8192 - 84) / 12);
  EXPECT_EQ(leaf->Capacity, 675);
}

TEST(MemoryBTreeTree, RootLevelDecidesHowTheRootReads) {
  // An empty level-0 root is an empty leaf; a level above four is damage.
  struct Case {
    uint8_t level;
    int32_t result;
  };
  for (const Case& c : {Case{0, kOk}, Case{5, kBtreeNodeTypeInvalid}, Case{200, kBtreeNodeTypeInvalid}}) {
    MemoryTreeRig rig;
    ASSERT_EQ(rig.opened, kOk);
    // Makes the root without a key, so the level written below is the sole thing that differs
    // between the cases.
    ASSERT_EQ(rig.harness.EnsureRoot(), kOk);
    Node(rig, Root(rig))->Level = c.level;
    // Starts as true, so the check below also proves that Find clears it when it fails.
    bool found = true;
    EXPECT_EQ(rig.harness.Find(10, 1, &found), c.result) << int{c.level};
    EXPECT_FALSE(found) << int{c.level};
    if (c.result == kOk) {
      std::vector<IntKey> walked;
      EXPECT_EQ(rig.harness.Walk(&walked), kOk);
      EXPECT_TRUE(walked.empty());
    }
  }
}

TEST(MemoryBTreeTree, AFullLeafSplitsIntoLinkedHalvesUnderANewRoot) {
  struct Case {
    const char* what;
    bool ascending;
  };
  for (const Case& c : {Case{"middle insert", false}, Case{"appended in order", true}}) {
    MemoryTreeRig rig;
    ASSERT_EQ(rig.opened, kOk);
    // A leaf of 673 keys is still one node, and the 674th insert splits it, although the capacity
    // is 675. The even values 2 to 1346 leave room for 3 in the middle, while 5000 goes past the
    // end.
    for (int32_t i = 1; i <= 673; ++i) ASSERT_EQ(rig.harness.Insert(i * 2, i), kOk) << c.what;
    ASSERT_EQ(rig.harness.RootLevel(), 1) << c.what;
    // Taken before the split: the old root leaf stays in its block as the left half, and the new
    // root gets another block.
    const uint32_t leaf = Root(rig);
    ASSERT_EQ(rig.harness.Insert(c.ascending ? 5000 : 3, 674), kOk) << c.what;
    ASSERT_EQ(rig.harness.RootLevel(), 2) << c.what;
    const TableBTreeNode* left = Node(rig, leaf);
    const TableBTreeNode* right = Node(rig, left->RightLink);
    EXPECT_EQ(left->NewKeyCount + right->NewKeyCount, 674) << c.what;
    EXPECT_EQ(right->LeftLink, leaf) << c.what;
    EXPECT_EQ(right->RightLink, 0u) << c.what;
    // The left half's max key is its last key; the right half keeps the
    // leaf's former max key (the level's last: the greatest key).
    EXPECT_EQ(std::memcmp(left->HighKey(), left->Entry(left->NewKeyCount - 1), 12), 0) << c.what;
    // The rightmost leaf must keep the greatest possible key as its max key, or a later key above
    // the present ones would have no leaf to go to.
    EXPECT_TRUE(rig.harness.keys.IsMaxKey(right->HighKey())) << c.what;
    std::vector<IntKey> walked;
    ASSERT_EQ(rig.harness.Walk(&walked), kOk);
    EXPECT_EQ(walked.size(), 674u) << c.what;
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end())) << c.what;
  }
}

TEST(MemoryBTreeTree, ASplitMovesEnoughKeysOrNothing) {
  // A 675-entry leaf: a split of live keys must move 37 or more, one of
  // mostly deleted keys (674 / 4 =) 168 or more; else 1074 and the leaf
  // stays as it was.
  struct Case {
    int32_t live;
    int32_t deleted;
    int32_t result;
    // Counts left in the old leaf after the split. A kept_live of -1 means that the number is not
    // checked.
    int32_t kept_live, kept_deleted;
  };
  // 72 live keys halve to 36, one short of 37, while 73 leave 36 and move 37. With mostly deleted
  // keys, 334 halve to 167, one short of 168, and 336 give exactly 168.
  const Case cases[] = {
      {72, 0, kBtreeSplitKeyCount, 72, 0},
      {73, 0, kOk, 36, 0},
      {400, 0, kOk, 200, 0},
      {10, 334, kBtreeSplitKeyCount, 10, 334},
      {10, 336, kOk, -1, 168},
  };
  for (const Case& c : cases) {
    MemoryTreeRig rig;
    ASSERT_EQ(rig.opened, kOk);
    // At most 400 keys go in, so the tree is still a single leaf and the split below is the first
    // one.
    for (int32_t i = 1; i <= c.live + c.deleted; ++i) ASSERT_EQ(rig.harness.Insert(i * 2, i), kOk);
    // The smallest keys go to the deleted area, where an old snapshot
    // still needs them.
    for (int32_t i = 1; i <= c.deleted; ++i) ASSERT_EQ(rig.harness.Remove(i * 2, i), kOk);
    ASSERT_EQ(rig.harness.RootLevel(), 1);
    const uint32_t block = Root(rig);
    TableBTreeNode* leaf = Node(rig, block);
    ASSERT_EQ(leaf->NewKeyCount, c.live);
    ASSERT_EQ(leaf->OldKeyCount, c.deleted);
    // A byte copy of the whole node serves twice: a refused split must leave it identical, and
    // after a successful one it still holds the former max key.
    std::vector<uint8_t> before(leaf->Bytes(), leaf->Bytes() + kBTreeNodeSize);
    CMemoryTableBTree tree = rig.harness.Tree();
    uint32_t right_block = 0;
    // Called directly on a leaf that still has room, so the rule about moved keys is tested apart
    // from the question of when an insert splits.
    EXPECT_EQ(tree.SplitIndexNode(rig.harness.context, leaf, block, false, &right_block), c.result) << c.live;
    if (c.result != kOk) {
      EXPECT_EQ(std::memcmp(before.data(), leaf->Bytes(), kBTreeNodeSize), 0) << c.live;
      continue;
    }
    const TableBTreeNode* right = Node(rig, right_block);
    if (c.kept_live >= 0) {
      EXPECT_EQ(leaf->NewKeyCount, c.kept_live) << c.live;
    }
    EXPECT_EQ(leaf->OldKeyCount, c.kept_deleted) << c.live;
    // Live and deleted keys together must add up to the old total, so a split neither drops a
    // deleted key that an old snapshot needs nor doubles one.
    EXPECT_EQ(leaf->KeyCount() + right->KeyCount(), c.live + c.deleted) << c.live;
    EXPECT_EQ(leaf->RightLink, right_block);
    EXPECT_EQ(right->LeftLink, block);
    // The kept half's max key is the separator (its greatest key); the new
    // node has the former max key.
    EXPECT_EQ(std::memcmp(before.data() + kNodeHighKeyOffset, right->HighKey(), 12), 0) << c.live;
    EXPECT_FALSE(rig.harness.keys.IsMaxKey(leaf->HighKey())) << c.live;
    // Live keys rise, so the last one is the greatest; deleted keys fall, so the first of their
    // area is. The separator must cover both. With 73 keys, the 36 kept ones end at value 72. Zero
    // can stand for an empty area because the values start at 2.
    const int32_t greatest_kept = std::max(
        leaf->NewKeyCount > 0 ? trelun::testing::SmallIntKeyClass::Value(leaf->Entry(leaf->NewKeyCount - 1)) : 0,
        leaf->OldKeyCount > 0 ? trelun::testing::SmallIntKeyClass::Value(leaf->Entry(leaf->OldAreaStart())) : 0);
    EXPECT_EQ(trelun::testing::SmallIntKeyClass::Value(leaf->HighKey()), greatest_kept) << c.live;
  }
}

TEST(MemoryBTreeTree, WideEntriesDriveTheTreeToFourLevelsAndATopChainWhoseFirstNodeIsTheRoot) {
  MemoryTreeRig rig(1300);
  ASSERT_EQ(rig.opened, kOk);
  std::mt19937 random(11);
  std::vector<IntKey> inserted;
  // Values may repeat, but the row id is new each time, so the 1500 keys are all distinct.
  for (int64_t id = 1; id <= 1500; ++id) {
    int32_t value = static_cast<int32_t>(random() % 100000);
    ASSERT_EQ(rig.harness.Insert(value, id), kOk) << id;
    inserted.push_back({value, id});
  }
  // The tree stops growing upwards at level 4, the highest that a root may have. After that the
  // top level grows sideways: the root has a right neighbour, and a search must follow that chain
  // to reach the greater keys.
  ASSERT_EQ(rig.harness.RootLevel(), 4);
  const TableBTreeNode* root = Node(rig, Root(rig));
  EXPECT_EQ(root->LeftLink, 0u);
  EXPECT_NE(root->RightLink, 0u);
  std::sort(inserted.begin(), inserted.end());
  std::vector<IntKey> walked;
  ASSERT_EQ(rig.harness.Walk(&walked), kOk);
  // Pairs compare by value and then by row id, which is the order the walk must give, so equality
  // rules out lost, doubled and misplaced keys.
  EXPECT_EQ(walked, inserted);
  for (const IntKey& key : inserted) {
    bool found = false;
    ASSERT_EQ(rig.harness.Find(key.first, key.second, &found), kOk);
    ASSERT_TRUE(found) << key.first << "/" << key.second;
  }
}

TEST(MemoryBTreeTree, RangeReadsAgreeWithAFullWalkAndAMultiset) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    // Wide entries, so ranges cross many leaves and three levels.
    MemoryTreeRig rig(160);
    ASSERT_EQ(rig.opened, kOk);
    storage::testing::CheckRangeProperty(rig.harness, seed);
    // A fatal failure inside the helper ends only the helper, so the loop has to stop by itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(MemoryBTreeTree, DeletedKeysStayForOlderSnapshotsUntilThePurgeHorizonPassesThem) {
  MemoryTreeRig rig;
  ASSERT_EQ(rig.opened, kOk);
  trelun::testing::TreeHarness& h = rig.harness;
  for (int32_t v = 1; v <= 10; ++v) ASSERT_EQ(h.Insert(v, v), kOk);
  TableBTreeNode* leaf = Node(rig, Root(rig));
  // Kept to show that removing 10, the greatest key, does not lower the leaf's max key.
  std::vector<uint8_t> high(leaf->HighKey(), leaf->HighKey() + 12);
  // Deleted at stamp 200, while a transaction from stamp 150 is open.
  h.context.transaction_stamp = 200;
  h.context.oldest_active_stamp = 150;
  ASSERT_EQ(h.Remove(4, 4), kOk);
  // The first deleted key goes to the last entry; the leaf keeps its max key.
  ASSERT_EQ(leaf->OldKeyCount, 1);
  // Entry 674 is the last of the 675, so the deleted area grows from the end of the node towards
  // the live keys.
  EXPECT_EQ(trelun::testing::SmallIntKeyClass::Value(leaf->Entry(674)), 4);
  ASSERT_EQ(h.Remove(10, 10), kOk);
  EXPECT_EQ(leaf->NewKeyCount, 8);
  ASSERT_EQ(leaf->OldKeyCount, 2);
  // The deleted area runs from its greatest key down to its smallest.
  EXPECT_EQ(trelun::testing::OldValues(leaf), (std::vector<int32_t>{10, 4}));
  EXPECT_EQ(std::memcmp(leaf->HighKey(), high.data(), 12), 0);

  struct Case {
    const char* what;
    int64_t snapshot;
    std::vector<int32_t> seen;
  };
  // Both deletes carry stamp 200. Snapshot 180 is older and still reads 4 and 10 from the deleted
  // area in their proper places, while snapshot 250 skips them.
  const Case cases[] = {
      {"a snapshot before the deletes", 180, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a snapshot after the deletes", 250, {1, 2, 3, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    h.context.snapshot_stamp = c.snapshot;
    for (uint8_t direction : {kScanForward, kScanBackward}) {
      std::vector<int32_t> read;
      // Every value is above 0, so the range takes in the whole tree and the snapshot alone
      // decides what is read.
      KeyConditionList list = trelun::testing::IntRange(kKindGreaterEqual, 0);
      ASSERT_EQ(h.RangeRead(list, direction,
                            [&read](const TableBTreeNode*, const uint8_t* key) {
                              read.push_back(trelun::testing::SmallIntKeyClass::Value(key));
                            }),
                kOk);
      std::vector<int32_t> expected = c.seen;
      if (direction == kScanBackward) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(read, expected) << c.what << " direction " << int{direction};
    }
  }
  // Once no open transaction is older than the deletes, the next insert
  // into the leaf drops them.
  h.context.transaction_stamp = 300;
  // The oldest open transaction is now 260, past the deletes at 200, so no reader can need them.
  h.context.oldest_active_stamp = 260;
  ASSERT_EQ(h.Insert(11, 11), kOk);
  EXPECT_EQ(leaf->OldKeyCount, 0);
  // Eight live keys were left and 11 makes nine; the two deleted ones are gone, not revived.
  EXPECT_EQ(leaf->NewKeyCount, 9);
}

// Keys 0 to 199, twenty rows each: 4,000 keys over several leaves.
void TwentyKeysOfEachValue(MemoryTreeRig& rig) {
  ASSERT_EQ(rig.opened, kOk);
  int64_t id = 0;
  for (int32_t v = 0; v < 200; ++v) {
    // The row id runs on across the values, so the twenty copies of a value are separate keys.
    for (int copy = 0; copy < 20; ++copy) ASSERT_EQ(rig.harness.Insert(v, ++id), kOk);
  }
}

TEST(MemoryBTreeTree, EstimatesCountEqualRunsAndScaleByTheKeysOfAnEighthOfANode) {
  // 8192 * 0.1 / 12 = 68 keys stand for one node's cost.
  MemoryTreeRig rig;
  ASSERT_NO_FATAL_FAILURE(TwentyKeysOfEachValue(rig));
  trelun::testing::TreeHarness& h = rig.harness;
  ASSERT_GE(h.RootLevel(), 2);
  struct Case {
    const char* what;
    std::vector<int32_t> values;  // one: equality; more: an IN list
    int64_t rows;
  };
  const Case cases[] = {
      {"one value", {5}, 20},
      {"an IN list of three", {5, 90, 199}, 60},
      {"a value no key has", {500}, 1},
  };
  for (const Case& c : cases) {
    KeyConditionList list = trelun::testing::IntRange(kKindEqual, c.values[0]);
    // The request holds a pointer to these cells, so the vector is declared outside the branch
    // that fills it and lives until the estimate is done.
    std::vector<ValueCell> in;
    KeyEstimateRequest request;
    request.conditions = &list;
    if (c.values.size() > 1) {
      list.items[0].kind = kKindIn;
      for (int32_t v : c.values) in.push_back(IntCell(v));
      request.in_values = in.data();
      request.in_count = static_cast<int32_t>(in.size());
    }
    KeyLockSet locks(h.block_locks, kHarnessIndexId, kIndexShared);
    locks.leaf_mode = kIndexShared;
    ASSERT_EQ(h.Tree().EstimateRangeRows(h.context, locks, request), kOk) << c.what;
    EXPECT_EQ(request.second_estimate, c.rows) << c.what;
    // Above 8 rows the estimate is rows times 68, so 20 rows give 1360 and 60 give 4080. A value
    // without a key counts as one row and gives 8.
    EXPECT_EQ(request.first_estimate, c.rows > 8 ? c.rows * 68 : 8 * c.rows) << c.what;
  }
}

TEST(MemoryBTreeIndex, EstimatesGiveTheSelectedKeysAndThemInTenthsOfANode) {
  // 8192 * 0.1 / 12 = 68 keys make a tenth of a node.
  MemoryTreeRig rig;
  ASSERT_NO_FATAL_FAILURE(TwentyKeysOfEachValue(rig));
  trelun::testing::TreeHarness& h = rig.harness;
  struct Case {
    const char* what;
    uint8_t kind;
    std::vector<int32_t> values;  // one: the condition's value; more: an IN list
    bool usable;
    int64_t keys;
  };
  // Unlike EstimateRangeRows, which answers 1 row for a value no key has, this estimate gives 0. A
  // condition marked not usable gives 0 as well, although value 5 has twenty keys.
  const Case cases[] = {
      {"one value", kKindEqual, {5}, true, 20},
      {"an IN list of three values", kKindIn, {5, 90, 199}, true, 60},
      {"a value no key has", kKindEqual, {500}, true, 0},
      {"every key from 0", kKindGreaterEqual, {0}, true, 4000},
      {"the keys below 100", kKindLess, {100}, true, 2000},
      {"a condition the index cannot serve", kKindEqual, {5}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyConditionList list = trelun::testing::IntRange(c.kind, c.values[0]);
    std::vector<ValueCell> in;
    KeyEstimateRequest request;
    request.conditions = &list;
    request.not_usable = c.usable ? 0 : 1;
    if (c.kind == kKindIn) {
      for (int32_t v : c.values) in.push_back(IntCell(v));
      request.in_values = in.data();
      request.in_count = static_cast<int32_t>(in.size());
    }
    MemoryKeyEstimate estimate;
    ASSERT_EQ(rig.Index().EstimateKeys(h.context, request, &estimate), kOk);
    EXPECT_EQ(estimate.keys, c.keys);
    // Whole division: 20 and 60 keys give 0 tenths, 2000 give 29 and 4000 give 58.
    EXPECT_EQ(estimate.node_tenths, c.keys / 68);
  }
  // Without a root there is nothing to estimate.
  MemoryTreeRig empty;
  ASSERT_EQ(empty.opened, kOk);
  KeyConditionList list = trelun::testing::IntRange(kKindEqual, 5);
  KeyEstimateRequest request;
  request.conditions = &list;
  MemoryKeyEstimate estimate;
  EXPECT_EQ(empty.Index().EstimateKeys(empty.harness.context, request, &estimate), kBtreeRootNodeInvalid);
}

TEST(MemoryBTreeTree, NeighbouringLeavesMergeAtFourFifthsOfANodeAndNeverPastIt) {
  MemoryTreeRig rig;
  ASSERT_EQ(rig.opened, kOk);
  trelun::testing::TreeHarness& h = rig.harness;
  for (int32_t i = 1; i <= 673; ++i) ASSERT_EQ(h.Insert(i * 4, i), kOk);
  const uint32_t left_block = Root(rig);
  // 6 falls between the keys 4 and 8 and not at the end, so the full leaf is divided near its
  // middle and both halves have room to be filled further.
  ASSERT_EQ(h.Insert(6, 674), kOk);  // splits the leaf in the middle
  ASSERT_EQ(h.RootLevel(), 2);
  TableBTreeNode* left = Node(rig, left_block);
  const uint32_t right_block = left->RightLink;
  TableBTreeNode* right = Node(rig, right_block);
  // Fill both halves until together they hold more than a node.
  for (int32_t i = 1; left->KeyCount() + right->KeyCount() <= 700; ++i) {
    // Values of the form 4i + 1 meet no existing key. This one lands in the left leaf and the
    // next, from 1351 up, in the right. The sum starts at 674 and grows by two a round, so the
    // loop ends at 702, more than one node can hold.
    ASSERT_EQ(h.Insert(i * 4 + 1, 1000 + i), kOk);
    ASSERT_EQ(h.Insert(1346 + i * 4 + 1, 5000 + i), kOk);
  }
  // Shows that the filling did not split either leaf again, so the two are still direct
  // neighbours.
  ASSERT_EQ(left->RightLink, right_block);
  std::vector<uint8_t> left_before(left->Bytes(), left->Bytes() + kBTreeNodeSize);
  std::vector<uint8_t> right_before(right->Bytes(), right->Bytes() + kBTreeNodeSize);
  {
    CMemoryTableBTree tree = h.Tree();
    NodeGuard left_guard;
    NodeGuard right_guard;
    ASSERT_EQ(left_guard.Pin(h.nodes, left_block, kLeafLevel), kOk);
    ASSERT_EQ(right_guard.Pin(h.nodes, right_block, kLeafLevel), kOk);
    // The refusal has to come before any key is moved: the comparisons after this block demand
    // that both nodes are unchanged byte for byte.
    EXPECT_EQ(tree.MergeNode(h.context, left_guard, right_guard), kBtreeDataCountIncorrect);
  }
  EXPECT_EQ(std::memcmp(left_before.data(), left->Bytes(), kBTreeNodeSize), 0);
  EXPECT_EQ(std::memcmp(right_before.data(), right->Bytes(), kBTreeNodeSize), 0);

  // The merge rule over these leaves: together 540 keys or fewer (four
  // fifths of 675) merge, 541 do not.
  struct Case {
    int32_t left_keys, right_keys;
    bool merges;
  };
  // 675 * 4 / 5 = 540 is the limit for the sum, so 270 + 270 passes and 270 + 271 does not. How
  // the keys are divided makes no difference: even an empty left leaf cannot take in 541.
  for (const Case& c : {Case{270, 270, true}, Case{270, 271, false}, Case{1, 539, true}, Case{0, 541, false}}) {
    // Only the counts are overwritten, not the entries, because the rule is asked and no merge is
    // run. The nodes must not be used as a tree until their saved bytes are copied back below.
    left->NewKeyCount = c.left_keys;
    left->OldKeyCount = 0;
    right->NewKeyCount = c.right_keys;
    right->OldKeyCount = 0;
    EXPECT_EQ(CanMergeNodes(left, right), c.merges) << c.left_keys << "+" << c.right_keys;
  }
  std::memcpy(left->Bytes(), left_before.data(), kBTreeNodeSize);
  std::memcpy(right->Bytes(), right_before.data(), kBTreeNodeSize);
}

TEST(MemoryBTreeTree, MaxWalksLeftPastARightmostLeafWhoseKeysAreAllDeleted) {
  MemoryTreeRig rig;
  ASSERT_EQ(rig.opened, kOk);
  trelun::testing::TreeHarness& h = rig.harness;
  for (int32_t v = 1; v <= 673; ++v) ASSERT_EQ(h.Insert(v, v), kOk);
  const uint32_t left_block = Root(rig);
  // 0 goes in front of all the keys, so the split is not that of an ordered append and the right
  // leaf gets a good share of them.
  ASSERT_EQ(h.Insert(0, 674), kOk);  // splits in the middle
  ASSERT_EQ(h.RootLevel(), 2);
  const TableBTreeNode* right = Node(rig, Node(rig, left_block)->RightLink);
  const int32_t right_first = trelun::testing::SmallIntKeyClass::Value(right->Entry(0));
  // Every key of the rightmost leaf is deleted at stamp 300; an open
  // transaction from stamp 250 keeps them in the leaf's deleted area.
  h.context.transaction_stamp = 300;
  h.context.oldest_active_stamp = 250;
  for (int32_t v = right_first; v <= 673; ++v) ASSERT_EQ(h.Remove(v, v), kOk);
  ASSERT_EQ(right->NewKeyCount, 0);
  ASSERT_GT(right->OldKeyCount, 0);
  struct Case {
    const char* what;
    int64_t snapshot;
    int32_t max;
  };
  // At snapshot 200 the deletes at 300 have not happened, so 673 is still the maximum. At 301 the
  // rightmost leaf has nothing visible, and as the values have no gaps, the answer is one below
  // its first key.
  for (const Case& c : {Case{"before the deletes", 200, 673}, Case{"after them", 301, right_first - 1}}) {
    h.context.snapshot_stamp = c.snapshot;
    KeyLockSet locks(h.block_locks, kHarnessIndexId, kIndexShared);
    locks.leaf_mode = kIndexShared;
    ValueCell cell;
    ASSERT_EQ(h.Tree().GetBoundaryKeyValue(h.context, locks, BoundaryKeySearch{}, kScanBackward, cell), kOk)
        << c.what;
    EXPECT_EQ(cell.Int(), c.max) << c.what;
  }
}

TEST(MemoryBTreeTree, RemovingEveryKeyFreesTheTreeAndClearsTheRoot) {
  MemoryTreeRig rig(200);
  ASSERT_EQ(rig.opened, kOk);
  std::vector<IntKey> keys;
  for (int64_t id = 1; id <= 3000; ++id) keys.push_back({static_cast<int32_t>(id % 700), id});
  for (const IntKey& key : keys) ASSERT_EQ(rig.harness.Insert(key.first, key.second), kOk);
  ASSERT_GE(rig.harness.RootLevel(), 2);
  // The fixed seed keeps the shuffled order the same in every run, so a failure can be repeated.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
  // No reader is left that needs a deleted key: the merges run as keys go.
  rig.harness.context.oldest_active_stamp = rig.harness.context.transaction_stamp + 1;
  for (const IntKey& key : keys) {
    ASSERT_EQ(rig.harness.Remove(key.first, key.second), kOk);
    (void)rig.harness.MergeMarkedLeaf(IntRowKey(key.first, key.second));
  }
  std::vector<IntKey> walked;
  if (Root(rig) != 0) {
    ASSERT_EQ(rig.harness.Walk(&walked), kOk);
  }
  EXPECT_TRUE(walked.empty());
  CMemoryBTreeIndex index = rig.Index();
  // The removals may leave an empty tree or none at all. Dropping must succeed in both cases and
  // leave the root at 0.
  ASSERT_EQ(index.DropIndexTree(), kOk);
  EXPECT_EQ(Root(rig), 0u);
  FileUsage usage;
  ASSERT_EQ(rig.file->GetFileUsage(StorageCallContext{}, &usage), kOk);
}

TEST(MemoryBTreeTree, EveryNodeChangeMarksTheFileChanged) {
  MemoryTreeRig rig;
  ASSERT_EQ(rig.opened, kOk);
  // Set before the index object is made and the key inserted, so that the header can be compared
  // with a stamp no earlier step used.
  rig.stamp = 7777;
  CMemoryBTreeIndex index = rig.Index();
  int64_t waited = 0;
  ASSERT_EQ(index.InsertKey(rig.harness.context, IntRowKey(1, 1), false, kIndexExclusive, &waited), kOk);
  EXPECT_EQ(rig.HeaderNewestChange(), 7777);
}

TEST(MemoryBTreeIndex, TheFirstRootIsMadeOnlyUnderTheExclusiveLock) {
  MemoryTreeRig rig;
  ASSERT_EQ(rig.opened, kOk);
  CMemoryBTreeIndex index = rig.Index();
  int64_t waited = 0;
  // The shared lock is refused with a code that tells the caller to come back with the exclusive
  // one. Nothing may be made on the way, so the root is still 0 afterwards.
  EXPECT_EQ(index.InsertKey(rig.harness.context, IntRowKey(1, 1), false, kIndexShared, &waited),
            kInsertNeedsExclusive);
  EXPECT_EQ(Root(rig), 0u);
  bool found = true;
  // A search without a root is no error: it succeeds and reports that the key was not found.
  EXPECT_EQ(index.FindKey(rig.harness.context, IntRowKey(1, 1), &found), kOk);
  EXPECT_FALSE(found);
  EXPECT_EQ(index.InsertKey(rig.harness.context, IntRowKey(1, 1), false, kIndexExclusive, &waited), kOk);
  EXPECT_NE(Root(rig), 0u);
  // With a root, a key that fits its leaf goes in under the shared lock.
  EXPECT_EQ(index.InsertKey(rig.harness.context, IntRowKey(2, 2), false, kIndexShared, &waited), kOk);
  ASSERT_EQ(index.FindKey(rig.harness.context, IntRowKey(2, 2), &found), kOk);
  EXPECT_TRUE(found);
}

TEST(MemoryBTreeIndex, EveryKeyIsFoundAfterASaveAndARestart) {
  MemoryTreeRig rig;
  ASSERT_EQ(rig.opened, kOk);
  std::mt19937 random(3);
  std::vector<IntKey> keys;
  // Follows the order a caller of InsertKey uses: the shared lock first, and the exclusive one
  // only when the answer asks for it. The key is noted even on failure, but the assertion at the
  // call then ends the test.
  auto insert = [&](int32_t value, int64_t id) {
    CMemoryBTreeIndex index = rig.Index();
    int64_t waited = 0;
    int32_t code = index.InsertKey(rig.harness.context, IntRowKey(value, id), false, kIndexShared, &waited);
    if (code == kInsertNeedsExclusive) {
      code = index.InsertKey(rig.harness.context, IntRowKey(value, id), false, kIndexExclusive, &waited);
    }
    keys.push_back({value, id});
    return code;
  };
  for (int64_t id = 1; id <= 100000; ++id) {
    ASSERT_EQ(insert(static_cast<int32_t>(random() % 1000000) * 2, id), kOk) << id;
  }
  // Then keys that land in existing leaves only: odd values between the
  // smallest and greatest, few enough that a leaf takes them.
  const uint32_t blocks_before = rig.harness.ReachableNodes();
  // The even values reach at most 1999998 and the odd ones at most 1999997, so no new key meets an
  // old value, and the row ids continue where the first loop ended.
  for (int64_t id = 100001; id <= 110000; ++id) {
    ASSERT_EQ(insert(static_cast<int32_t>(random() % 999999) * 2 + 1, id), kOk) << id;
  }
  EXPECT_GE(rig.harness.ReachableNodes(), blocks_before);
  ASSERT_EQ(rig.SaveAndReopen(), kOk);
  // Taken after the reopening, so the lookups below read what was saved and not the state from
  // before the restart.
  CMemoryBTreeIndex index = rig.Index();
  for (const IntKey& key : keys) {
    bool found = false;
    ASSERT_EQ(index.FindKey(rig.harness.context, IntRowKey(key.first, key.second), &found), kOk);
    ASSERT_TRUE(found) << key.first << "/" << key.second;
  }
  std::sort(keys.begin(), keys.end());
  std::vector<IntKey> walked;
  ASSERT_EQ(rig.harness.Walk(&walked), kOk);
  // The lookups prove that no key was lost; this comparison also proves that none was added and
  // that the leaf chain is still in order.
  EXPECT_EQ(walked, keys);
}

}  // namespace
}  // namespace trelun
