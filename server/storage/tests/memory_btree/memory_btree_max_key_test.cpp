// The largest key of a memory B-tree index, what an AUTO_INCREMENT
// counter is set from when it is reset (TRUNCATE) and at start.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/index/index_auto_increment_store.h"
#include "server/storage/index/memory_btree_release.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/storage/tests/support/memory_int_index.h"

namespace trelun {
namespace {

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

}  // namespace
}  // namespace trelun
