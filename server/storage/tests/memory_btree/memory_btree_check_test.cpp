// The check of a memory B-tree index's tree that a start after an unclean
// stop runs: the image is saved node by node, so it can mix nodes of
// different moments. A tree of several levels reads whole, and each kind of
// damage is found and named by its block: a link to a block the file does
// not have, a linked node the file holds free (a merge freed it), a node
// stored under another number, counts that leave the block, a loop of
// links, a child the level's chain does not reach, a root that is no node,
// a parent whose entry is above its child's high key (a half-done split).
// Both kinds whose keys live in the nodes, with the key classes the check
// reads them with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"
#include "server/storage/index/memory_btree_node_file.h"
#include "server/storage/index/node_key_class.h"
#include "server/storage/tests/support/memory_btree_rig.h"

namespace trelun::storage::testing {
namespace {

using trelun::testing::kHarnessIndexId;
using trelun::testing::RowKey;

constexpr int32_t kKeys = 3000;

class MemoryBTreeCheck : public ::testing::TestWithParam<uint8_t> {
 protected:
  MemoryBTreeCheck() : key_class_(GetParam()), harness_(key_class_.keys(), GetParam()) {}

  void SetUp() override {
    ASSERT_NE(image_.base(), nullptr);
    file_ = std::make_unique<CMemoryBTreeFile>(fakes_.services());
    ASSERT_EQ(file_->SetFileAddr(image_.base(), image_.size()), kOk);
    const uint8_t types[] = {static_cast<uint8_t>(ValueType::Int), static_cast<uint8_t>(ValueType::Bigint)};
    ASSERT_EQ(file_->AddIndexEntry(StampContext(kStamp), kHarnessIndexId, 2, types), kOk);
    DescribeIntKeyIndex(index_, static_cast<int32_t>(kHarnessIndexId), GetParam());
    ASSERT_EQ(key_class_.PrepareColumns(&index_), kOk);
    nodes_ = std::make_unique<MemoryBTreeNodeFile>(*file_, StampContext(kStamp));
    harness_.nodes = nodes_.get();
  }
  void TearDown() override {
    harness_.nodes = nullptr;
    nodes_.reset();
    if (file_ != nullptr) (void)file_->Close();
  }

  int32_t Insert(int32_t value, int64_t data_id) { return harness_.InsertKey(RowKey({IntCell(value)}, data_id)); }
  int32_t Check(uint32_t* nodes, uint32_t* bad) {
    return file_->CheckIndexTree(StampContext(kStamp), &index_, nodes, bad);
  }
  TableBTreeNode* Node(uint32_t block) {
    return AsNode(file_->ConvertBlockNotoAddr(StampContext(kStamp), nullptr, block, kBTreeNodeKind));
  }
  uint32_t Root() { return nodes_->GetRootBlock(kHarnessIndexId); }
  // The leaves from the leftmost one along the right links.
  std::vector<uint32_t> Leaves() {
    uint32_t leftmost[kTopLevel + 1];
    EXPECT_EQ(harness_.Tree().LeftmostNodes(leftmost), kOk);
    std::vector<uint32_t> leaves;
    for (uint32_t block = leftmost[kLeafLevel]; block != 0; block = Node(block)->RightLink) leaves.push_back(block);
    return leaves;
  }

  static constexpr int64_t kStamp = 5000;
  ZeroImage image_{size_t{64} << 20};
  BTreeFakes fakes_;
  std::unique_ptr<CMemoryBTreeFile> file_;
  std::unique_ptr<MemoryBTreeNodeFile> nodes_;
  IndexInfo index_{};
  NodeKeyClass key_class_;
  trelun::testing::KeyTreeHarness harness_;
};

TEST_P(MemoryBTreeCheck, ATreeOfSeveralLevelsReadsWholeAndAnEmptyIndexHasNothingToRead) {
  uint32_t nodes = 7;
  uint32_t bad = 7;
  EXPECT_EQ(Check(&nodes, &bad), kOk);
  EXPECT_EQ(nodes, 0u);
  EXPECT_EQ(bad, 0u);
  for (int32_t i = 0; i < kKeys; ++i) ASSERT_EQ(Insert(i * 7 % kKeys, i + 1), kOk);
  const std::vector<uint32_t> leaves = Leaves();
  ASSERT_GE(leaves.size(), 3u);
  ASSERT_GT(Node(Root())->Level, kLeafLevel);
  EXPECT_EQ(Check(&nodes, &bad), kOk);
  EXPECT_GT(nodes, leaves.size());  // the leaves and the levels above them
  EXPECT_EQ(bad, 0u);
  // An index the file does not know has no tree to read.
  index_.m_nIndexID = static_cast<int32_t>(kHarnessIndexId) + 1;
  EXPECT_EQ(Check(&nodes, &bad), kIndexIdInvalid);
}

TEST_P(MemoryBTreeCheck, EachDamageIsFoundAndNamedByItsBlock) {
  for (int32_t i = 0; i < kKeys; ++i) ASSERT_EQ(Insert(i, i + 1), kOk);
  const std::vector<uint32_t> leaves = Leaves();
  ASSERT_GE(leaves.size(), 3u);
  const uint32_t first = leaves[0];
  const uint32_t second = leaves[1];
  const uint32_t third = leaves[2];
  const uint32_t root = Root();
  const uint32_t unknown = 100000;
  ASSERT_EQ(file_->ConvertBlockNotoAddr(StampContext(kStamp), nullptr, unknown, kBTreeNodeKind), nullptr);
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::function<void()> repair;
    int32_t code;
    uint32_t bad;
  };
  const auto nothing = [] {};
  const Case cases[] = {
      {"a right link to a block the file does not have", [&] { Node(first)->RightLink = unknown; }, nothing,
       kBtreeNodeNumberInvalid, unknown},
      {"a linked leaf the file holds free",
       [&] { ASSERT_EQ(file_->FreeBlock(StampContext(kStamp), second, 0), kOk); },
       [&] {
         uint32_t again = 0;
         uint64_t entry = 0;
         ASSERT_EQ(file_->AllocBlock(StampContext(kStamp), nullptr, kHarnessIndexId, &again, &entry, kBTreeNodeSize,
                                     kBTreeNodeKind),
                   kOk);
         ASSERT_EQ(again, second) << "the freed block is the first to be reused";
       },
       kInternalDataIncorrect, second},
      {"a leaf stored under another number", [&] { Node(second)->BlockNumber = unknown; }, nothing,
       kInternalDataIncorrect, second},
      {"counts that leave the block", [&] { Node(second)->NewKeyCount = Node(second)->Capacity + 5; }, nothing,
       kInternalDataIncorrect, second},
      {"a loop of right links", [&] { Node(second)->RightLink = first; }, nothing, kInternalDataIncorrect, first},
      {"a child the level's chain does not reach", [&] { Node(first)->RightLink = third; }, nothing,
       kInternalDataIncorrect, first},
      {"a root the file does not have",
       [&] { ASSERT_EQ(nodes_->SetRootBlock(kHarnessIndexId, unknown), kOk); },
       [&] { ASSERT_EQ(nodes_->SetRootBlock(kHarnessIndexId, root), kOk); }, kBtreeRootNodeInvalid, unknown},
  };
  std::vector<uint8_t> kept(size_t{kBTreeNodeSize} * 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(kept.data(), Node(first), kBTreeNodeSize);
    std::memcpy(kept.data() + kBTreeNodeSize, Node(second), kBTreeNodeSize);
    c.damage();
    uint32_t nodes = 0;
    uint32_t bad = 0;
    EXPECT_EQ(Check(&nodes, &bad), c.code);
    EXPECT_EQ(bad, c.bad);
    c.repair();
    std::memcpy(Node(first), kept.data(), kBTreeNodeSize);
    std::memcpy(Node(second), kept.data() + kBTreeNodeSize, kBTreeNodeSize);
    EXPECT_EQ(Check(&nodes, &bad), kOk) << "the tree is whole again";
  }
}

// Trees a running index leaves behind, however inserts, splits, deletes,
// purges and merges shaped them, pass the check.
TEST_P(MemoryBTreeCheck, TreesShapedBySplitsDeletesAndMergesPassTheCheck) {
  std::mt19937 random(17);
  std::vector<int32_t> values(kKeys * 3);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i);
  std::shuffle(values.begin(), values.end(), random);
  uint32_t nodes = 0;
  uint32_t bad = 0;
  for (const int32_t v : values) ASSERT_EQ(Insert(v, v + 1), kOk);
  ASSERT_EQ(Check(&nodes, &bad), kOk);
  const uint32_t full_tree = nodes;
  // Deletions every snapshot is past: the leaves purge and merge.
  harness_.context.oldest_active_stamp = harness_.context.transaction_stamp + 1;
  harness_.context.snapshot_stamp = harness_.context.transaction_stamp + 1;
  std::shuffle(values.begin(), values.end(), random);
  for (size_t i = 0; i + kKeys / 4 < values.size(); ++i) {
    const KeyConditionList key = RowKey({IntCell(values[i])}, values[i] + 1);
    ASSERT_EQ(harness_.RemoveKey(key), kOk);
    ASSERT_EQ(harness_.MergeMarkedLeaf(key), kOk);
    if (i % 500 == 0) {
      ASSERT_EQ(Check(&nodes, &bad), kOk) << i << " deleted, block " << bad;
    }
  }
  ASSERT_EQ(Check(&nodes, &bad), kOk) << bad;
  EXPECT_LT(nodes, full_tree / 2) << "the leaves merged";
  for (int32_t v = 0; v < kKeys; ++v) ASSERT_EQ(Insert(v * 3 + 1, 100000 + v), kOk);
  EXPECT_EQ(Check(&nodes, &bad), kOk) << bad;
}

// A parent saved at another moment than its children: its entry for the
// first leaf names a key above that leaf's high key, either because the
// key was raised or because the leaf split and the separator of its new
// right half never reached the parent (a chain node no parent names).
TEST_P(MemoryBTreeCheck, ATrunkEntryAboveItsChildsHighKeyIsFound) {
  for (int32_t i = 0; i < kKeys; ++i) ASSERT_EQ(Insert(i, i + 1), kOk);
  if (key_class_.keys()->OwnNodeOperations() != nullptr) GTEST_SKIP() << "entries of a layout of its own";
  uint32_t leftmost[kTopLevel + 1];
  ASSERT_EQ(harness_.Tree().LeftmostNodes(leftmost), kOk);
  const uint32_t first = leftmost[kLeafLevel];
  TableBTreeNode* parent = Node(leftmost[kLeafLevel + 1]);
  ASSERT_GE(parent->NewKeyCount, 3);
  const BTreeKeyClass& keys = *key_class_.keys();
  ASSERT_EQ(keys.GetChildNode(parent->Entry(0)), first);
  const uint8_t level = parent->Level;
  const auto width = static_cast<size_t>(keys.KeyWidth());
  std::vector<uint8_t> kept(kBTreeNodeSize);
  std::memcpy(kept.data(), parent, kBTreeNodeSize);
  struct Case {
    const char* name;
    bool drop_second_entry;
  };
  for (const Case& c : {Case{"the entry's key raised", false}, Case{"a split whose separator never went up", true}}) {
    SCOPED_TRACE(c.name);
    std::memcpy(keys.GetEntryKey(parent->Entry(0), level), keys.GetEntryKey(parent->Entry(1), level), width);
    if (c.drop_second_entry) {
      std::memmove(parent->Entry(1), parent->Entry(2),
                   static_cast<size_t>(parent->NewKeyCount - 2) * parent->EntryWidth);
      --parent->NewKeyCount;
    }
    uint32_t nodes = 0;
    uint32_t bad = 0;
    EXPECT_EQ(Check(&nodes, &bad), kInternalDataIncorrect);
    EXPECT_EQ(bad, first);
    std::memcpy(parent, kept.data(), kBTreeNodeSize);
    EXPECT_EQ(Check(&nodes, &bad), kOk) << "the tree is whole again";
  }
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, MemoryBTreeCheck, ::testing::Values(uint8_t{11}, uint8_t{28}));

}  // namespace
}  // namespace trelun::storage::testing
