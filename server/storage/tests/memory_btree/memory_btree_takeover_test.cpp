// A rebuild's switch-over in a memory B-tree file: the tree built under a
// second entry becomes the index's own, the old tree's nodes go back to the
// file, and a second entry a lost rebuild left behind does not keep its id
// from being taken again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/storage/tests/support/memory_int_index.h"

namespace trelun {
namespace {

using storage::testing::RecycleChain;
using storage::testing::StampContext;

constexpr uint32_t kSpare = 31;

class MemoryBTreeTakeOver : public storage::testing::MemoryIntIndex {
 protected:
  void SetUp() override {
    MemoryIntIndex::SetUp();
    if (HasFatalFailure()) return;
    storage::testing::DescribeIntKeyIndex(spare, static_cast<int32_t>(kSpare), GetParam());
    spare.m_nKeyFields[0] = 1;
    const uint8_t types[] = {index.m_nKeyType[0], index.m_nKeyType[1]};
    ASSERT_EQ(file->AddIndexEntry(StampContext(++stamp), kSpare, 2, types), kOk);
    file->BindIndexInfo(&spare);
  }
  // Keys first..last into the index `into` describes.
  void Fill(IndexInfo& into, int32_t first, int32_t last) {
    for (int32_t v = first; v <= last; ++v) {
      IndexSearchState state = Key(v, v);
      state.index = &into;
      state.index_id = static_cast<uint32_t>(into.m_nIndexID);
      ASSERT_EQ(file->InsertIndex(StampContext(++stamp), state), kOk) << v;
    }
  }
  int64_t MaxKey() {
    ValueCell key{};
    std::string text;
    return file->GetMaxKey(StampContext(++stamp), &index, &key, &text) == kOk ? key.Int() : -1;
  }
  uint32_t Root(uint32_t id) {
    uint32_t root = 0;
    return file->GetRootBlock(&root, id) == kOk ? root : 0xFFFFFFFFu;
  }

  IndexInfo spare{};
  int64_t stamp = 100;
};

TEST_P(MemoryBTreeTakeOver, TheSparesTreeBecomesTheIndexsAndTheOldTreesNodesAreFreed) {
  ASSERT_NO_FATAL_FAILURE(Fill(index, 1, 3000));
  ASSERT_NO_FATAL_FAILURE(Fill(spare, 5001, 9000));  // told apart from the old tree by its values
  const uint32_t new_root = Root(kSpare);
  const size_t recycled = RecycleChain(*file).size();
  ASSERT_EQ(file->TakeOverIndexTree(StampContext(++stamp), kIndex, kSpare), kOk);
  EXPECT_EQ(Root(kIndex), new_root);
  EXPECT_EQ(Root(kSpare), 0xFFFFFFFFu) << "the spare's entry is gone";
  EXPECT_EQ(MaxKey(), 9000);
  EXPECT_GT(RecycleChain(*file).size(), recycled + 3) << "the old tree's nodes went back to the file";
  // The index goes on taking keys in its new tree.
  ASSERT_NO_FATAL_FAILURE(Fill(index, 9001, 9010));
  EXPECT_EQ(MaxKey(), 9010);
}

TEST_P(MemoryBTreeTakeOver, WhatCannotBeTakenOverChangesNeitherTree) {
  ASSERT_NO_FATAL_FAILURE(Fill(index, 1, 50));
  ASSERT_NO_FATAL_FAILURE(Fill(spare, 101, 150));
  const uint32_t root = Root(kIndex);
  const uint32_t spare_root = Root(kSpare);
  EXPECT_EQ(file->TakeOverIndexTree(StampContext(++stamp), kIndex, 99), kIndexIdInvalid);
  EXPECT_EQ(file->TakeOverIndexTree(StampContext(++stamp), kIndex, kIndex), kIndexIdInvalid);
  EXPECT_EQ(file->TakeOverIndexTree(StampContext(++stamp), 77, kSpare), kBtreeIndexTypeInvalid) << "no key named 77";
  EXPECT_EQ(Root(kIndex), root);
  EXPECT_EQ(Root(kSpare), spare_root);
  EXPECT_EQ(MaxKey(), 50);
  // A failed rebuild drops its spare through the spare's own description.
  ASSERT_EQ(file->DropSpareIndex(StampContext(++stamp), &spare), kOk);
  EXPECT_EQ(Root(kSpare), 0xFFFFFFFFu);
  EXPECT_EQ(Root(kIndex), root);
  EXPECT_EQ(MaxKey(), 50);
}

// A rebuild lost half way leaves a second entry no key names, with a tree;
// the next statement that takes the same id (the id counter was not saved)
// must still get an empty entry.
TEST_P(MemoryBTreeTakeOver, AnEntryNoKeyNamesIsTakenAgainEmpty) {
  ASSERT_NO_FATAL_FAILURE(Fill(spare, 1, 500));
  ASSERT_NE(Root(kSpare), 0u);
  const uint8_t types[] = {index.m_nKeyType[0], index.m_nKeyType[1]};
  ASSERT_EQ(file->AddIndexEntry(StampContext(++stamp), kSpare, 2, types), kOk);
  EXPECT_EQ(Root(kSpare), 0u);
  fakes.descriptors.by_id[static_cast<int32_t>(kSpare)] = &spare;
  ASSERT_NO_FATAL_FAILURE(Fill(spare, 7, 7));
  EXPECT_NE(Root(kSpare), 0u);
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, MemoryBTreeTakeOver, ::testing::Values(uint8_t{11}, uint8_t{28}));

}  // namespace
}  // namespace trelun
