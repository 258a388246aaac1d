/*
 * Checks the B-tree's node-level rules on nodes built by hand, mostly without going through tree
 * operations. Most tests take a block from a FakeIndexFile or a plain node on the stack, write
 * entries and counts directly, and ask the key class or a free function for its verdict. A node
 * holds two areas in one entry array: live keys grow from entry 0, old keys sit at the top end,
 * and the two counts alone decide which entries exist. One test goes through a TreeHarness
 * instead, damaging the stored root to see that reads refuse it. Another covers the question a
 * range scan asks at each leaf: whether to go on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "server/storage/btree/table_btree.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

using testing::FakeIndexFile;
using testing::SmallIntKeyClass;
using testing::TreeHarness;

// Returns a pointer straight into the file's block, so writes through it change the stored node.
// The block comes back as allocated; callers run InitNode before using its entries.
TableBTreeNode* NewNode(FakeIndexFile& file, uint32_t* block) {
  EXPECT_EQ(file.AllocBlock(1, kLeafLevel, block), kOk);
  return file.Node(*block);
}

TEST(BTreeNode, FreshNodeHasMaximalHighKeyNoLinksAndCapacityFromWidth) {
  struct Case {
    uint16_t width;
    int32_t offset;
    uint16_t stored_width;
    int32_t capacity;
  };
  // Capacity is the space after the key area offset divided by the stored width, rounded down:
  // (16384 - 152) / 80 = 202.9 gives 202. A width of 0 is stored as 4, which also keeps the
  // division defined.
  const Case cases[] = {
      {0, 84, 4, (16384 - 84) / 4},
      {12, 84, 12, (16384 - 84) / 12},
      {16, 84, 16, (16384 - 84) / 16},
      {80, 152, 80, 202},
  };
  FakeIndexFile file;
  SmallIntKeyClass keys;
  for (const Case& c : cases) {
    uint32_t block = 0;
    TableBTreeNode* node = NewNode(file, &block);
    // Non-zero values go in first, so the zeros expected below can only come from InitNode.
    node->RightLink = 9;
    node->LeftLink = 8;
    node->SplitPending = 1;
    node->OldKeyStamp = 5;
    keys.InitNode(node, c.width, c.offset, kLeafLevel);
    EXPECT_EQ(node->EntryWidth, c.stored_width);
    EXPECT_EQ(node->Capacity, c.capacity);
    EXPECT_EQ(node->RightLink, 0u);
    EXPECT_EQ(node->LeftLink, 0u);
    EXPECT_EQ(node->SplitPending, 0);
    EXPECT_EQ(node->OldKeyStamp, 0);
    EXPECT_EQ(node->KeyCount(), 0);
    EXPECT_TRUE(keys.IsMaxKey(node->HighKey()));
    EXPECT_EQ(SmallIntKeyClass::Value(node->HighKey()), INT32_MAX);
    EXPECT_EQ(SmallIntKeyClass::Id(node->HighKey()), INT64_MAX);
  }
}

TEST(BTreeNode, FillTests) {
  struct Case {
    uint8_t level;
    int32_t a_new, a_old, b_keys, capacity;
    bool merge;
  };
  // The leaf limit is 80% of capacity and counts old keys too: 40 + 40 merges, 40 + 41 does not.
  // At level 2 the limit drops to 40%. Node b is empty in these rows, so a's counts alone decide.
  const Case cases[] = {
      {kLeafLevel, 80, 0, 0, 100, true},   {kLeafLevel, 81, 0, 0, 100, false},
      {kLeafLevel, 40, 40, 0, 100, true},  {kLeafLevel, 40, 41, 0, 100, false},
      {2, 40, 0, 0, 100, true},            {2, 41, 0, 0, 100, false},
  };
  for (const Case& c : cases) {
    TableBTreeNode a{};
    TableBTreeNode b{};
    a.Level = b.Level = c.level;
    a.Capacity = b.Capacity = c.capacity;
    a.NewKeyCount = c.a_new;
    a.OldKeyCount = c.a_old;
    b.NewKeyCount = c.b_keys;
    EXPECT_EQ(CanMergeNodes(&a, &b), c.merge) << c.a_new << "+" << c.a_old;
  }
  TableBTreeNode n{};
  n.Level = kLeafLevel;
  n.Capacity = 100;
  n.NewKeyCount = 20;
  EXPECT_TRUE(IsNodeUnderfilled(&n));
  n.NewKeyCount = 21;
  EXPECT_FALSE(IsNodeUnderfilled(&n));
  // The same node now counts as an inner one, where the underfilled limit is 40 of 100 instead of
  // the leaf's 20. Both limits are inclusive.
  n.Level = 2;
  n.NewKeyCount = 40;
  EXPECT_TRUE(IsNodeUnderfilled(&n));
  n.NewKeyCount = 50;
  EXPECT_TRUE(IsNodeHalfEmpty(&n));
  n.NewKeyCount = 51;
  EXPECT_FALSE(IsNodeHalfEmpty(&n));
}

TEST(BTreeNode, MaxAndMinEntryLookAtBothAreas) {
  FakeIndexFile file;
  SmallIntKeyClass keys;
  uint32_t block = 0;
  TableBTreeNode* node = NewNode(file, &block);
  keys.InitNode(node, 12, 84, kLeafLevel);
  // An empty node has no entry to name, so both searches answer -1 and callers must test for it
  // before indexing.
  EXPECT_EQ(keys.NodeMaxEntry(node, false), -1);
  EXPECT_EQ(keys.NodeMinEntry(node), -1);
  // Live {10, 20}; old {30, 5} (descending by entry number).
  keys.BuildLeaveKey(node->Entry(0), testing::IntRowKey(10, 1));
  keys.BuildLeaveKey(node->Entry(1), testing::IntRowKey(20, 2));
  node->NewKeyCount = 2;
  keys.BuildLeaveKey(node->Entry(node->Capacity - 2), testing::IntRowKey(30, 3));
  keys.BuildLeaveKey(node->Entry(node->Capacity - 1), testing::IntRowKey(5, 4));
  node->OldKeyCount = 2;
  // The old key 30 beats the live 20 and the old 5 is below the live 10, so both answers are entry
  // numbers in the old area.
  EXPECT_EQ(keys.NodeMaxEntry(node, false), node->OldAreaStart());
  EXPECT_EQ(keys.NodeMinEntry(node), node->LastEntryIndex());
  // The rightmost node of a level can be skipped.
  EXPECT_EQ(keys.NodeMaxEntry(node, true), -1);
  // The old entries' bytes are still in the block; dropping the count is enough to hide them.
  node->OldKeyCount = 0;
  EXPECT_EQ(keys.NodeMaxEntry(node, false), 1);
  EXPECT_EQ(keys.NodeMinEntry(node), 0);
}

TEST(BTreeNode, MetaKeyBlockHeaderFields) {
  uint8_t block[256];
  // The fill pattern makes untouched bytes recognisable, which the last two checks rely on.
  std::memset(block, 0xAB, sizeof block);
  WriteMetaKeyBlockHeader(block, 4242);
  int32_t owner;
  uint32_t first_free;
  int32_t key_array;
  int32_t at52;
  std::memcpy(&owner, block + 40, 4);
  std::memcpy(&first_free, block + 48, 4);
  std::memcpy(&key_array, block + 28, 4);
  std::memcpy(&at52, block + 52, 4);
  EXPECT_EQ(owner, 4242);
  // The first free offset and the key array both start at 56, right after the four-byte field at
  // 52.
  EXPECT_EQ(first_free, 56u);
  EXPECT_EQ(key_array, 56);
  EXPECT_EQ(at52, 0);
  EXPECT_EQ(block[37], kMetaKeyBlockLevel);
  // Bytes it does not own stay as they were.
  EXPECT_EQ(block[0], 0xAB);
  EXPECT_EQ(block[33], 0xAB);
}

// Stored nodes are outside input: counts or widths that would reach past
// the block are refused when the node is read.
TEST(BTreeNode, ReadingRefusesNodesWhoseCountsLeaveTheBlock) {
  TreeHarness h;
  ASSERT_EQ(h.Insert(1, 1), kOk);
  uint32_t root = h.file.GetRootBlock(testing::kHarnessIndexId);
  TableBTreeNode* node = h.file.Node(root);
  struct Case {
    const char* what;
    void (*spoil)(TableBTreeNode*);
    int32_t code;
  };
  const Case cases[] = {
      {"capacity past the block", [](TableBTreeNode* n) { n->Capacity = 100000; }, kInternalDataIncorrect},
      {"counts past the capacity", [](TableBTreeNode* n) { n->OldKeyCount = n->Capacity; }, kInternalDataIncorrect},
      {"negative count", [](TableBTreeNode* n) { n->NewKeyCount = -1; }, kInternalDataIncorrect},
      {"zero width", [](TableBTreeNode* n) { n->EntryWidth = 0; }, kInternalDataIncorrect},
      {"level 6", [](TableBTreeNode* n) { n->Level = 6; }, kBtreeNodeTypeInvalid},
  };
  TableBTreeNode saved;
  std::memcpy(&saved, node, sizeof saved);
  for (const Case& c : cases) {
    // Each case starts from the good header, so only one field is wrong at a time.
    std::memcpy(node, &saved, sizeof saved);
    c.spoil(node);
    bool found = true;
    EXPECT_EQ(h.Find(1, 1, &found), c.code) << c.what;
    // A refused node must be unpinned on the error path as well.
    EXPECT_EQ(h.file.PinsHeld(), 0) << c.what;
  }
  std::memcpy(node, &saved, sizeof saved);
  bool found = false;
  EXPECT_EQ(h.Find(1, 1, &found), kOk);
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// The rule of the design note in btree_key_class.h, on a leaf whose keys
// run from 10 to 20.
TEST(BTreeKeyClassContract, IsContinueScanAnswersByKindAndDirection) {
  FakeIndexFile file;
  SmallIntKeyClass keys;
  uint32_t block = 0;
  TableBTreeNode* leaf = NewNode(file, &block);
  keys.InitNode(leaf, 12, 84, kLeafLevel);
  // With no key to compare, an empty leaf cannot end a scan, so the answer is to go on.
  EXPECT_EQ(keys.IsContinueScan(testing::IntRange(kKindEqual, 5), leaf, kScanForward), 1) << "empty leaf";
  keys.BuildLeaveKey(leaf->Entry(0), testing::IntRowKey(10, 1));
  keys.BuildLeaveKey(leaf->Entry(1), testing::IntRowKey(20, 2));
  leaf->NewKeyCount = 2;
  struct Case {
    uint8_t kind;
    int32_t low, high;
    uint8_t direction;
    int32_t answer;
  };
  // Forward scans compare the leaf's largest key, 20, with the upper bound; backward scans compare
  // the smallest, 10, with the lower bound. A kind without a bound on that side goes on. An
  // inclusive bound equal to the key goes on, an open one stops: forward, "less than 20" gives 0
  // and "at most 20" gives 1.
  const Case cases[] = {
      {kKindGreater, 30, 0, kScanForward, 1},       {kKindGreaterEqual, 5, 0, kScanForward, 1},
      {kKindLess, 20, 0, kScanForward, 0},          {kKindLess, 21, 0, kScanForward, 1},
      {kKindLessEqual, 19, 0, kScanForward, 0},     {kKindLessEqual, 20, 0, kScanForward, 1},
      {kKindEqual, 20, 0, kScanForward, 1},         {kKindEqual, 19, 0, kScanForward, 0},
      {kKindBetween, 0, 20, kScanForward, 1},       {kKindBetweenOpenHigh, 0, 20, kScanForward, 0},
      {kKindLess, 5, 0, kScanBackward, 1},          {kKindLessEqual, 50, 0, kScanBackward, 1},
      {kKindGreater, 10, 0, kScanBackward, 0},      {kKindGreater, 9, 0, kScanBackward, 1},
      {kKindGreaterEqual, 10, 0, kScanBackward, 1}, {kKindGreaterEqual, 11, 0, kScanBackward, 0},
      {kKindEqual, 10, 0, kScanBackward, 1},        {kKindBetween, 10, 30, kScanBackward, 1},
      {kKindBetweenOpenLow, 10, 30, kScanBackward, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys.IsContinueScan(testing::IntRange(c.kind, c.low, c.high), leaf, c.direction), c.answer)
        << int(c.kind) << " " << c.low << ".." << c.high << (c.direction == kScanForward ? " forward" : " backward");
  }
  // The largest key may sit in the OLDKEY AREA.
  keys.BuildLeaveKey(leaf->Entry(leaf->Capacity - 1), testing::IntRowKey(25, 3));
  // The largest key is now 25. The bound 22 stops the scan, though the live maximum of 20 alone
  // would have let it go on.
  leaf->OldKeyCount = 1;
  EXPECT_EQ(keys.IsContinueScan(testing::IntRange(kKindLessEqual, 22), leaf, kScanForward), 0);
  EXPECT_EQ(keys.IsContinueScan(testing::IntRange(kKindLessEqual, 25), leaf, kScanForward), 1);
  leaf->Level = 2;
  EXPECT_EQ(keys.IsContinueScan(testing::IntRange(kKindGreater, 1), leaf, kScanForward), 0) << "inner node";
  // IsContinueScan has only yes or no to give, so an inner node yields 0; CompareMaxKey reports
  // the wrong level as an error code.
  int32_t sign = 0;
  EXPECT_EQ(keys.CompareMaxKey(testing::IntRange(kKindEqual, 1), leaf, kSearchModeLower, &sign), kBtreeNodeTypeInvalid);
}

}  // namespace
}  // namespace trelun
