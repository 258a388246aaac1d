// The lookups of a cached index on a real cache region: the largest key,
// the iterator's tree root, the duplicate check with its wait, estimates
// through the estimate cache, keys per block and key column values.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/index/index_auto_increment_store.h"
#include "server/storage/index/key_estimate_cache.h"
#include "server/catalog/dictionary/auto_increment.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/tests/support/cached_index_keys_fixture.h"

namespace trelun::storage::testing {
namespace {

class CachedIndexLookups : public CachedIndexKeys {
 protected:
  int32_t MaxKey(ValueCell* key) {
    std::string text;
    return file->GetMaxKey(Context(), index, kind, key, &text);
  }
  KeyEstimateRequest Estimate(const KeyConditionList& list, int32_t* code, uint32_t not_usable = 0) {
    KeyEstimateRequest request;
    request.conditions = &list;
    request.not_usable = not_usable;
    *code = file->EstimateKeyRange(Context(), index, kind, request);
    return request;
  }
};

TEST_P(CachedIndexLookups, MaxKeyOfAnEmptyIndexIs1050AndOfOneKeyThatKey) {
  ValueCell key;
  EXPECT_EQ(MaxKey(&key), kBtreeRootNodeInvalid);
  ASSERT_EQ(Insert(-40, 1), kOk);
  ASSERT_EQ(MaxKey(&key), kOk);
  EXPECT_EQ(key.Int(), -40);
  for (int32_t v = 1; v <= 3000; ++v) ASSERT_EQ(Insert((v * 7919) % 3001, 100 + v), kOk);
  ASSERT_EQ(MaxKey(&key), kOk);
  EXPECT_EQ(key.Int(), 3000);
  // Every call took the index lock shared and let go of it.
  EXPECT_EQ(services.modes.back(), kIndexShared);
  ExpectNothingHeld();
}

TEST_P(CachedIndexLookups, OpenKeyTreeIsEmptyUntilTheFirstInsert) {
  uint32_t root = 7;
  uint8_t state = 9;
  ASSERT_EQ(file->OpenKeyTree(index, &root, &state), kOk);
  EXPECT_EQ(root, 0u);
  EXPECT_EQ(state, kKeyTreeEmpty);
  ASSERT_EQ(Insert(5, 1), kOk);
  ASSERT_EQ(file->OpenKeyTree(index, &root, &state), kOk);
  EXPECT_EQ(root, Root());
  EXPECT_NE(root, 0u);
  EXPECT_EQ(state, kKeyTreeOpen);
}

TEST_P(CachedIndexLookups, DuplicateCheckWaitsForAnOpenTransaction) {
  ExpectWaitForOpenWriter([&](int32_t value, int64_t stamp) {
    IndexSearchState state = Key(value, 9000 + value, true);
    return file->CheckDuplicateKey(Context(stamp), state);
  });
  // A key no row holds: no duplicate, no wait.
  IndexSearchState state = Key(999, 1, true);
  services.waited_for.clear();
  EXPECT_EQ(file->CheckDuplicateKey(Context(), state), kOk);
  EXPECT_TRUE(services.waited_for.empty());
}

TEST_P(CachedIndexLookups, EstimatesComeFromTheTreeOnceThenFromTheCache) {
  for (int32_t v = 1; v <= 2000; ++v) ASSERT_EQ(Insert(v % 100, v), kOk);
  KeyConditionList equal = trelun::testing::IntRange(kKindEqual, 42);
  int32_t code = 0;
  KeyEstimateRequest first = Estimate(equal, &code);
  ASSERT_EQ(code, kOk);
  EXPECT_EQ(first.second_estimate, 20);
  // More keys of 42: the cached answer stands until the entry ages.
  for (int32_t v = 1; v <= 30; ++v) ASSERT_EQ(Insert(42, 5000 + v), kOk);
  services.modes.clear();
  KeyEstimateRequest again = Estimate(equal, &code);
  EXPECT_EQ(again.second_estimate, 20);
  EXPECT_TRUE(services.modes.empty()) << "a cache hit takes no lock";
  // A condition the index cannot serve: 0 and 0, no lock, no block.
  services.modes.clear();
  KeyEstimateRequest refused = Estimate(equal, &code, 1u);
  EXPECT_EQ(code, kOk);
  EXPECT_EQ(refused.first_estimate, 0);
  EXPECT_EQ(refused.second_estimate, 0);
  EXPECT_TRUE(services.modes.empty());
  // No condition at all: the tree refuses it, whatever the cache holds.
  KeyConditionList none;
  Estimate(none, &code);
  EXPECT_EQ(code, kInvalidOperator);
  // The same path searched again after its entry aged past 3000 s.
  int64_t later = 100 + kEstimateFreshStamps + 10;
  KeyEstimateRequest aged;
  aged.conditions = &equal;
  ASSERT_EQ(file->EstimateKeyRange(Context(later), index, kind, aged), kOk);
  EXPECT_EQ(aged.second_estimate, 50);
  ExpectNothingHeld();
}

TEST_P(CachedIndexLookups, KeysPerBlockFollowsTheKeyWidth) {
  ASSERT_EQ(file->EstimateKeysPerBlock(index, kind), kOk);
  // INT and the BIGINT DataID: 12 bytes; the disk kind's figure is fixed.
  EXPECT_EQ(index->m_nKeysPerBlock, kind == 28 ? 100 : 16384 / 10 / 12);
  EXPECT_EQ(file->EstimateKeysPerBlock(index, 14), kBtreeIndexTypeInvalid);
}

TEST_P(CachedIndexLookups, KeyColumnValuesKeepNullApartFromTheSmallestInteger) {
  ASSERT_EQ(Insert(INT32_MIN, 1), kOk);
  IndexSearchState null_key = Key(0, 2, false, true);
  ASSERT_EQ(file->InsertIndex(Context(), null_key), kOk);
  ValueCell key;
  if (kind == 11) {
    // The numeric class reads a NULL pattern's value from the row: without
    // a row reader it refuses rather than guess.
    EXPECT_EQ(MaxKey(&key), kNullArgument);
    trelun::testing::FakeRowReader rows;
    rows.Put(1, {NullCell(), IntCell(INT32_MIN)});
    rows.Put(2, {NullCell(), NullCell()});
    services.row_reader = &rows;
    ASSERT_EQ(MaxKey(&key), kOk);
    services.row_reader = nullptr;
  } else {
    ASSERT_EQ(MaxKey(&key), kOk);
  }
  EXPECT_EQ(key.type, ValueType::Int);
  EXPECT_EQ(key.Int(), INT32_MIN);
}

// The catalogue's counter reset reads the index's largest key through the
// store: it lowers the counter only to a value above every key.
TEST_P(CachedIndexLookups, AutoIncrementResetReadsTheLargestKeyThroughTheStore) {
  file->BindIndexInfo(index);
  index->m_nIndexType = kind;
  ObjectInfo* table = NewObjectInfo();
  ASSERT_NE(table, nullptr);
  uint64_t counter = 500;
  table->m_pAutoIncrement = &counter;
  table->m_nAutoIncrementField = index->m_nKeyFields[0];
  table->m_pIndexList = index;
  int32_t marked = 0;
  IndexFileAutoIncrementStore store(Context(), [&marked](ObjectInfo&) { ++marked; });
  ValueCell key;
  EXPECT_EQ(store.GetMaxKey(*index, &key), kBtreeRootNodeInvalid);
  // An empty index holds no key at or above 1.
  ASSERT_EQ(SetAutoIncrement(*table, 1, store), kOk);
  EXPECT_EQ(counter, 1u);
  counter = 500;
  for (int32_t v = 1; v <= 300; ++v) ASSERT_EQ(Insert(v, v), kOk);
  ASSERT_EQ(store.GetMaxKey(*index, &key), kOk);
  EXPECT_EQ(key.Int(), 300);
  ASSERT_EQ(SetAutoIncrement(*table, 300, store), kOk);
  EXPECT_EQ(counter, 500u);
  ASSERT_EQ(SetAutoIncrement(*table, 301, store), kOk);
  EXPECT_EQ(counter, 301u);
  table->m_pIndexList = nullptr;
  table->m_pAutoIncrement = nullptr;
  FreeObjectInfo(table);
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, CachedIndexLookups, ::testing::Values(uint8_t{11}, uint8_t{28}));

}  // namespace
}  // namespace trelun::storage::testing
