// The largest key of a memory B-tree index, what an AUTO_INCREMENT
// counter is set from when it is reset (TRUNCATE) and at start; and the
// keys-per-node figure the optimiser reads of an index.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/index/index_auto_increment_store.h"
#include "server/storage/index/memory_btree_release.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/storage/tests/support/memory_int_index.h"

namespace trelun {
namespace {

using storage::testing::BTreeFakes;
using storage::testing::StampContext;

constexpr uint32_t kIndex = 23;

class MemoryBTreeMaxKey : public storage::testing::MemoryIntIndex {
 protected:
  int32_t MaxKey(int64_t* value) {
    ValueCell key{};
    std::string text;
    const int32_t code = file->GetMaxKey(StampContext(++stamp), &index, &key, &text);
    *value = code == kOk ? key.Int() : 0;
    return code;
  }

  int64_t stamp = 100;
};

TEST_P(MemoryBTreeMaxKey, TheLargestKeyIsReadUnderTheSharedLockAndAnEmptyIndexHasNone) {
  int64_t value = 0;
  EXPECT_EQ(MaxKey(&value), kBtreeRootNodeInvalid);
  int64_t id = 0;
  for (const int32_t v : {5, 900, -3, 41, 899}) {
    IndexSearchState state = Key(v, ++id);
    ASSERT_EQ(file->InsertIndex(StampContext(++stamp), state), kOk);
  }
  keys.modes.clear();
  ASSERT_EQ(MaxKey(&value), kOk);
  EXPECT_EQ(value, 900);
  EXPECT_EQ(keys.modes, std::vector<uint8_t>{kIndexShared});
  EXPECT_EQ(keys.held.load(), 0);
  // The catalogue's store reads the same through the index's file.
  IndexFileAutoIncrementStore store(StampContext(++stamp), nullptr);
  ValueCell key{};
  ASSERT_EQ(store.GetMaxKey(index, &key), kOk);
  EXPECT_EQ(key.Int(), 900);
  // Emptied, the index has no largest key again.
  StorageCallContext call;
  call.stamp = ++stamp;
  ASSERT_EQ(file->TruncateObject(call, static_cast<int32_t>(kIndex)), kOk);
  EXPECT_EQ(MaxKey(&value), kBtreeRootNodeInvalid);
  EXPECT_EQ(store.GetMaxKey(index, &key), kBtreeRootNodeInvalid);
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, MemoryBTreeMaxKey, ::testing::Values(uint8_t{11}, uint8_t{28}));

TEST(MemoryBTreeMaxKeyKinds, AKindKeptOutsideTheTreeHasNoLargestKeyToRead) {
  storage::testing::OutsideTreeIndex outside;
  ASSERT_EQ(outside.Open(), kOk);
  ValueCell key{};
  std::string text;
  EXPECT_EQ(outside.file->GetMaxKey(StampContext(12), &outside.index, &key, &text), kBtreeIndexTypeInvalid);
  EXPECT_EQ(outside.keys.held.load(), 0);
}

// The optimiser's keys-per-node figure: the keys a tenth of an 8192-byte
// node holds, by the numeric key width (the key columns and the DataID)
// or by a text reference's 5 bytes; a kind without a class here leaves the
// figure as it was.
TEST(MemoryBTreeKeysPerNode, TheFigureFollowsTheKeyWidthOrATextReference) {
  BTreeFakes fakes;
  CMemoryBTreeFile file(fakes.services());
  struct Case {
    uint8_t kind;
    std::vector<ValueType> columns;  // the key columns; the DataID follows
    int32_t code;
    int32_t figure;
  };
  const Case cases[] = {
      {11, {ValueType::Int}, kOk, 68},  // 12 bytes
      {11, {ValueType::Bigint}, kOk, 51},
      {12, {ValueType::TinyInt}, kOk, 91},
      {13, {ValueType::Int, ValueType::SmallInt}, kOk, 58},  // 14 bytes
      {15, {ValueType::DateTime}, kOk, 51},
      {11, {ValueType::Varchar}, kBtreeIndexTypeInvalid, -1},  // no numeric column
      {16, {ValueType::Varchar}, kOk, 163},
      {18, {ValueType::Varchar}, kOk, 163},
      {19, {ValueType::Varchar}, kOk, 163},
      {20, {ValueType::Varchar}, kOk, 163},
      {25, {ValueType::Varchar}, kOk, 163},
      {28, {ValueType::Varchar, ValueType::Int}, kOk, 163},
      {14, {ValueType::Int, ValueType::Varchar}, kBtreeIndexTypeInvalid, -1},
      {17, {ValueType::Varchar}, kBtreeIndexTypeInvalid, -1},
      {4, {ValueType::Varchar}, kBtreeIndexTypeInvalid, -1},
      {10, {ValueType::Int}, kBtreeIndexTypeInvalid, -1},
      {26, {ValueType::Int}, kBtreeIndexTypeInvalid, -1},
  };
  for (const Case& c : cases) {
    IndexInfo index{};
    index.m_nIndexID = static_cast<int32_t>(kIndex);
    index.m_nIndexType = c.kind;
    for (size_t i = 0; i < c.columns.size(); ++i) {
      index.m_nKeyFields[i] = static_cast<uint8_t>(i + 1);
      index.m_nKeyType[i] = static_cast<uint8_t>(c.columns[i]);
    }
    index.m_nKeyType[c.columns.size()] = static_cast<uint8_t>(ValueType::Bigint);
    index.m_nKeyPartNum = static_cast<uint8_t>(c.columns.size() + 1);
    index.m_nKeysPerBlock = -1;
    EXPECT_EQ(file.EstimateKeysPerNode(&index), c.code) << int{c.kind};
    EXPECT_EQ(index.m_nKeysPerBlock, c.figure) << int{c.kind};
  }
  EXPECT_EQ(file.EstimateKeysPerNode(nullptr), kNullArgument);
}

}  // namespace
}  // namespace trelun
