#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "server/catalog/dictionary/auto_increment.h"
#include "server/catalog/dictionary/catalog_file_hooks.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/tests/support/table_stand.h"

namespace trelun {
namespace {

using testing::ColumnSpec;
using testing::MakeTable;
using testing::TableHolder;

constexpr uint64_t kMax = kAutoIncrementExhausted;

struct CounterTable {
  TableHolder table{MakeTable({{"ID", ValueType::Bigint, {}}, {"V", ValueType::Int, {}}})};
  uint64_t counter = 0;
  explicit CounterTable(uint64_t start) : counter(start) {
    table->m_pAutoIncrement = &counter;
    table->m_nAutoIncrementField = 1;
  }
  void SetUnsigned(bool is_unsigned) { table->m_pTableSchema->m_pTableFieldInfo[0].m_bUnsigned = is_unsigned; }
};

TEST(NextAutoIncrement, HandsOutValuesOnTheStepGrid) {
  struct Case {
    int32_t step, offset;
    uint64_t start;
    std::vector<uint64_t> values;
    uint64_t left;
  } cases[] = {
      {1, 1, 0, {1, 2}, 3},
      {10, 5, 0, {5, 15}, 25},
      {10, 5, 17, {17}, 25},
      {-1, 1, 5, {5, 4, 3, 2, 1, 1, 1}, 0},
      {10, 5, kMax - 5, {kMax - 5, kMax, kMax}, kMax},
      {1, 0, kMax - 1, {kMax - 1, kMax}, kMax},
      {-1, 0, 1, {1, 0, kMax}, kMax},  // below 0 would wrap: exhausted
      {0, 0, 7, {7, 8}, 9},            // step 0 counts as 1
      {1, -5, 0, {0, 1}, 2},           // a negative offset counts as 0
  };
  for (const Case& c : cases) {
    CounterTable t(c.start);
    const AutoIncrementSettings settings{c.step, c.offset};
    for (uint64_t expected : c.values) {
      EXPECT_EQ(NextAutoIncrement(*t.table, settings), expected) << c.step << "/" << c.offset << " from " << c.start;
    }
    EXPECT_EQ(t.counter, c.left) << c.step << "/" << c.offset << " from " << c.start;
  }
}

TEST(NextAutoIncrement, WithoutCounterGivesZero) {
  TableHolder table(MakeTable({{"ID", ValueType::Int, {}}}));
  EXPECT_EQ(NextAutoIncrement(*table, {}), 0u);
  RaiseAutoIncrement(*table, 5, {});
}

TEST(RaiseAutoIncrement, MovesPastAnExplicitValue) {
  struct Case {
    int32_t step, offset;
    uint64_t counter, value, left;
  } cases[] = {
      {10, 5, 0, 7, 15},  {10, 5, 0, 20, 25},   {10, 5, 0, kMax, kMax}, {1, 1, 9, 5, 9},
      {1, 1, 0, 7, 8},    {1, 1, 0, 1, 2},      {1, 0, 0, kMax - 1, kMax}, {0, 0, 3, 3, 4},
      {10, 5, kMax, 3, kMax}, {-4, 0, 0, 9, 10},  // a step of 0 or below counts as 1
  };
  for (const Case& c : cases) {
    CounterTable t(c.counter);
    t.SetUnsigned(true);
    RaiseAutoIncrement(*t.table, c.value, {c.step, c.offset});
    EXPECT_EQ(t.counter, c.left) << c.step << "/" << c.offset << " " << c.counter << " raised by " << c.value;
  }
}

TEST(RaiseAutoIncrement, NegativeValueOfSignedColumnLeavesTheCounter) {
  CounterTable t(40);
  RaiseAutoIncrement(*t.table, static_cast<uint64_t>(-1), {1, 1});
  EXPECT_EQ(t.counter, 40u);
  t.SetUnsigned(true);
  RaiseAutoIncrement(*t.table, static_cast<uint64_t>(-1), {1, 1});
  EXPECT_EQ(t.counter, kMax);
}

TEST(AutoIncrement, RandomSequencesNeverWrapNorGoDown) {
  std::mt19937_64 random(29);
  for (int run = 0; run < 200; ++run) {
    const AutoIncrementSettings settings{static_cast<int32_t>(random() % 20), static_cast<int32_t>(random() % 20)};
    CounterTable t(random() % 2 == 0 ? random() % 1000 : kMax - random() % 1000);
    t.SetUnsigned(random() % 2 == 0);
    for (int step = 0; step < 50; ++step) {
      const uint64_t before = t.counter;
      if (random() % 2 == 0) {
        const uint64_t value = NextAutoIncrement(*t.table, settings);
        if (before == kMax) {
          EXPECT_EQ(value, kMax);
        } else {
          EXPECT_LT(value, t.counter);
        }
      } else {
        const uint64_t choices[] = {random() % 1000, kMax - random() % 1000, random()};
        RaiseAutoIncrement(*t.table, choices[random() % 3], settings);
      }
      ASSERT_GE(t.counter, before) << "step " << settings.step << " offset " << settings.offset;
    }
  }
}

// The index file of a test: one largest key per index.
class FakeStore final : public AutoIncrementStore {
 public:
  struct Key {
    int32_t result;
    ValueCell cell;
  };
  std::vector<Key> keys;  // by index id
  int32_t modified = 0;

  int32_t GetMaxKey(const IndexInfo& index, ValueCell* key) override {
    const Key& k = keys.at(static_cast<size_t>(index.m_nIndexID));
    *key = k.cell;
    return k.result;
  }
  void SetFileModified(ObjectInfo&) override { ++modified; }
};

struct IndexSpec {
  uint8_t first_column;
  uint8_t parts;
  int32_t result;
  ValueCell key;
};

TEST(SetAutoIncrement, LowersOnlyBelowEveryKeyOfTheColumnsIndexes) {
  const ValueCell none{};
  struct Case {
    const char* what;
    uint64_t n;
    std::vector<IndexSpec> indexes;
    uint64_t left;
  } cases[] = {
      {"raise", 100, {}, 100},
      {"largest key below", 10, {{1, 2, kOk, testing::BigintCell(9)}}, 10},
      {"largest key equal", 10, {{1, 2, kOk, testing::BigintCell(10)}}, 50},
      {"empty index", 10, {{1, 2, kBtreeRootNodeInvalid, none}}, 10},
      {"no index", 10, {}, 50},
      {"index of another column", 10, {{2, 2, kOk, testing::IntCell(1)}}, 50},
      {"two-column index", 10, {{1, 3, kOk, testing::IntCell(1)}}, 50},
      {"unreadable index", 10, {{1, 2, kInvalidData, none}}, 50},
      {"every index counts", 10, {{1, 2, kOk, testing::IntCell(20)}, {1, 2, kOk, testing::IntCell(5)}}, 50},
      {"negative keys", 10, {{1, 2, kOk, testing::IntCell(-7)}}, 10},
      {"double key", 10, {{1, 2, kOk, testing::DoubleCell(9.9)}}, 10},
      {"text key", 10, {{1, 2, kOk, testing::TextCell("9")}}, 50},
  };
  for (const Case& c : cases) {
    CounterTable t(50);
    FakeStore store;
    std::vector<IndexInfo*> indexes;
    for (const IndexSpec& spec : c.indexes) {
      IndexInfo* index = NewIndexInfo();
      index->m_nIndexID = static_cast<int32_t>(store.keys.size());
      index->m_nKeyFields[0] = spec.first_column;
      index->m_nKeyPartNum = spec.parts;
      index->m_pNext = t.table->m_pIndexList;
      t.table->m_pIndexList = index;
      store.keys.push_back({spec.result, spec.key});
    }
    EXPECT_EQ(SetAutoIncrement(*t.table, c.n, store), kOk);
    EXPECT_EQ(t.counter, c.left) << c.what;
    EXPECT_EQ(store.modified, 0) << c.what;  // no data file
  }
}

TEST(SetAutoIncrement, MarksTheDataFileChanged) {
  CounterTable t(5);
  int file = 0;
  t.table->m_pDataFile = &file;
  FakeStore store;
  EXPECT_EQ(SetAutoIncrement(*t.table, 1, store), kOk);
  EXPECT_EQ(store.modified, 1);
  t.table->m_pDataFile = nullptr;
}

}  // namespace
}  // namespace trelun
