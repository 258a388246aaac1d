// The check of an index's stored tree that a start after an unclean stop
// runs: a tree of several leaves under an inner root reads whole, and each
// kind of damage a kill or a bad block leaves is found and named by its
// block (a link to a block the file does not have or whose bytes are no
// node, a node of another index, counts that leave the block, a loop of
// links, a child the level's chain does not reach), without a pin left.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "server/storage/index/tree_key_call.h"
#include "server/storage/tests/support/cached_index_keys_fixture.h"

namespace trelun::storage::testing {
namespace {

class CachedIndexCheck : public CachedIndexKeys {
 protected:
  void SetUp() override {
    CachedIndexKeys::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    index->m_nIndexType = kind;
    index->m_nIndexKind = 0;
  }
  int32_t Check(uint32_t* nodes, uint32_t* bad) { return file->CheckIndexTree(Context(), index, nodes, bad); }
  TableBTreeNode* Node(uint32_t block) {
    uint8_t* address = nullptr;
    EXPECT_EQ(file->GetBlockAddress(block, &address), kOk);
    return AsNode(address);
  }
  // The leaves from the leftmost one along the right links.
  std::vector<uint32_t> Leaves() {
    IndexSearchState state;
    state.index = index;
    state.index_id = kIndexId;
    state.key_kind = kind;
    TreeKeyCall call(*file, Context(), state, Root());
    EXPECT_EQ(call.PrepareColumns(state), kOk);
    uint32_t leftmost[kTopLevel + 1];
    EXPECT_EQ(call.tree().LeftmostNodes(leftmost), kOk);
    std::vector<uint32_t> leaves;
    for (uint32_t block = leftmost[kLeafLevel]; block != 0; block = Node(block)->RightLink) leaves.push_back(block);
    return leaves;
  }
};

constexpr int32_t kKeys = 3000;

TEST_P(CachedIndexCheck, ATreeOfSeveralLeavesReadsWholeAndAnEmptyIndexHasNothingToRead) {
  uint32_t nodes = 7;
  uint32_t bad = 7;
  EXPECT_EQ(Check(&nodes, &bad), kOk);
  EXPECT_EQ(nodes, 0u);
  for (int32_t i = 0; i < kKeys; ++i) ASSERT_EQ(Insert(i * 7 % kKeys, i + 1), kOk);
  const std::vector<uint32_t> leaves = Leaves();
  ASSERT_GE(leaves.size(), 3u);
  ASSERT_GT(Node(Root())->Level, kLeafLevel);
  EXPECT_EQ(Check(&nodes, &bad), kOk);
  EXPECT_GT(nodes, leaves.size());  // the leaves and the levels above them
  EXPECT_EQ(bad, 0u);
  ExpectNothingHeld();
}

TEST_P(CachedIndexCheck, EachDamageIsFoundAndNamedByItsBlock) {
  for (int32_t i = 0; i < kKeys; ++i) ASSERT_EQ(Insert(i, i + 1), kOk);
  const std::vector<uint32_t> leaves = Leaves();
  ASSERT_GE(leaves.size(), 3u);
  const uint32_t first = leaves[0];
  const uint32_t second = leaves[1];
  const uint32_t third = leaves[2];
  const uint32_t unknown = header->NextBlockNumber + 100;
  const uint32_t unwritten = Alloc(kIndexId, kAllocLeaf);  // a block the index owns whose bytes are no node
  ASSERT_NE(unwritten, 0u);
  struct Case {
    const char* name;
    std::function<void()> damage;
    int32_t code;
    uint32_t bad;
  };
  const Case cases[] = {
      {"a right link to a block the file does not have", [&] { Node(first)->RightLink = unknown; },
       kBtreeNodeNumberInvalid, unknown},
      {"a right link to a block whose bytes are no node", [&] { Node(first)->RightLink = unwritten; },
       kBtreeNodeTypeInvalid, unwritten},
      {"a leaf another index owns", [&] { EntryOf(second)->OwnerTableId = kIndexId + 1; }, kInternalDataIncorrect,
       second},
      {"counts that leave the block", [&] { Node(second)->NewKeyCount = Node(second)->Capacity + 5; },
       kInternalDataIncorrect, second},
      {"a loop of right links", [&] { Node(second)->RightLink = first; }, kInternalDataIncorrect, first},
      {"a child the level's chain does not reach", [&] { Node(first)->RightLink = third; }, kInternalDataIncorrect,
       first},
  };
  std::vector<uint8_t> kept(kIndexBlockSize * 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(kept.data(), Node(first), kIndexBlockSize);
    std::memcpy(kept.data() + kIndexBlockSize, Node(second), kIndexBlockSize);
    const uint32_t owner = EntryOf(second)->OwnerTableId;
    c.damage();
    uint32_t nodes = 0;
    uint32_t bad = 0;
    EXPECT_EQ(Check(&nodes, &bad), c.code);
    EXPECT_EQ(bad, c.bad);
    ExpectNothingHeld();
    std::memcpy(Node(first), kept.data(), kIndexBlockSize);
    std::memcpy(Node(second), kept.data() + kIndexBlockSize, kIndexBlockSize);
    EntryOf(second)->OwnerTableId = owner;
    EXPECT_EQ(Check(&nodes, &bad), kOk) << "the tree is whole again";
  }
}

// CHECK TABLE's form of the check, while sessions use the index: the same
// answers, read under the exclusive index lock, which it lets go.
TEST_P(CachedIndexCheck, ALiveCheckReadsUnderTheExclusiveLockAndLetsItGo) {
  for (int32_t i = 0; i < kKeys; ++i) ASSERT_EQ(Insert(i, i + 1), kOk);
  const std::vector<uint32_t> leaves = Leaves();
  ASSERT_GE(leaves.size(), 3u);
  services.modes.clear();
  uint32_t nodes = 0;
  uint32_t bad = 7;
  EXPECT_EQ(file->CheckLiveIndexTree(Context(), index, &nodes, &bad), kOk);
  EXPECT_GT(nodes, leaves.size());
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(services.modes, std::vector<uint8_t>{kIndexExclusive});
  EXPECT_EQ(services.held.load(), 0);
  const uint32_t unknown = header->NextBlockNumber + 100;
  const uint32_t link = Node(leaves[0])->RightLink;
  Node(leaves[0])->RightLink = unknown;
  EXPECT_EQ(file->CheckLiveIndexTree(Context(), index, &nodes, &bad), kBtreeNodeNumberInvalid);
  EXPECT_EQ(bad, unknown);
  EXPECT_EQ(services.held.load(), 0);
  ExpectNothingHeld();
  Node(leaves[0])->RightLink = link;
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, CachedIndexCheck, ::testing::Values(uint8_t{11}, uint8_t{28}));

}  // namespace
}  // namespace trelun::storage::testing
