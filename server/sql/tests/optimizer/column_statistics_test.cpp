/*
 * Tests for building column statistics, reading fractions back from them, the fallback selectivity
 * guesses, and the life cycle of a table's statistics record. The first tests feed arrays of cells
 * to BuildColumnHistogram and query the resulting ColumnStatistics directly. The later ones go
 * through an ObjectInfo, where AnalyzeTableSample installs a new record and puts the replaced one
 * on the dictionary's deferred queue. Whoever takes a record from that queue has to free it, so
 * the tests drain the queue themselves. Field arrays and row counters belong to the tests and must
 * be detached before a descriptor is released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/sync/epoch_reclaimer.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/compare_predicates.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/catalog/dictionary/column_statistics.h"
#include "server/sql/optimizer/default_selectivity.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

ValueCell IntCell(int32_t v) {
  ValueCell cell{};
  SetValueInt(cell, v);
  return cell;
}

ValueCell DoubleCell(double v) {
  ValueCell cell{};
  cell.SetDouble(v, ValueType::Double);
  return cell;
}

ValueCell NullCell() {
  ValueCell cell{};
  SetValueNull(cell);
  return cell;
}

// The cell borrows the string's bytes, so the string must outlive the cell and must not reallocate
// while the cell is in use.
ValueCell TextRef(const std::string& text) {
  ValueCell cell{};
  cell.SetStringRef(text.data(), static_cast<uint32_t>(text.size()), 0);
  return cell;
}

// One input column and the figures expected from it. The rows field counts only cells that have a
// value, so rows plus nulls equals the size of values.
struct ColumnCase {
  const char* name;
  std::vector<ValueCell> values;
  int32_t buckets;
  int32_t rows;
  int32_t nulls;
  int32_t distinct;
  int32_t estimated_distinct;
  float equality_selectivity;
};

std::vector<ValueCell> Repeat(ValueCell v, int n) { return std::vector<ValueCell>(static_cast<size_t>(n), v); }

std::vector<ValueCell> OneToTen() {
  std::vector<ValueCell> values;
  for (int v = 10; v >= 1; --v) values.push_back(IntCell(v));  // unsorted on purpose
  return values;
}

// Nulls fall on i % 10 of 0, 1 and 2, which gives 30. The other 70 cells spread evenly over the
// residues 0 to 6, ten each, so equality selectivity comes out as exactly 1/7.
std::vector<ValueCell> ThirtyNullsOfHundred() {
  std::vector<ValueCell> values;
  for (int i = 0; i < 100; ++i) values.push_back(i % 10 < 3 ? NullCell() : IntCell(i % 7));
  return values;
}

// Runs each small column through the builder and checks its counters and bucket layout. Every case
// has few enough distinct values for one bucket per value. In the NaN case two of four cells are
// NaN and count as nulls, leaving 2 rows and a selectivity of 0.5.
TEST(ColumnStatisticsTest, BuildsCountsAndBucketsFromTheSample) {
  const ColumnCase cases[] = {
      {"one to ten", OneToTen(), 10, 10, 0, 10, 10, 0.1f},
      {"thirty nulls of a hundred", ThirtyNullsOfHundred(), 7, 70, 30, 7, 7, 1.0f / 7},
      {"one value a thousand times", Repeat(IntCell(42), 1000), 1, 1000, 0, 1, 1, 1.0f},
      {"all null", Repeat(NullCell(), 50), 0, 0, 50, 0, 0, 0.0f},
      {"a NaN has no value", {DoubleCell(std::nan("")), DoubleCell(2.5), DoubleCell(-1), DoubleCell(std::nan(""))},
       2, 2, 2, 2, 2, 0.5f},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnStatistics stats;
    ASSERT_EQ(BuildColumnHistogram(c.values.data(), static_cast<int32_t>(c.values.size()), 1, 1.0, stats), 0);
    EXPECT_EQ(stats.bucket_count, c.buckets);
    EXPECT_EQ(stats.rows, c.rows);
    EXPECT_EQ(stats.nulls, c.nulls);
    EXPECT_EQ(stats.distinct, c.distinct);
    EXPECT_EQ(stats.estimated_distinct, c.estimated_distinct);
    EXPECT_FLOAT_EQ(stats.equality_selectivity, c.equality_selectivity);
    // Bucket fractions are shares of the non-null rows, not of all cells: the case with 30 nulls
    // must still add up to 1. An all-null column has no buckets, so its total stays 0 and is not
    // checked.
    double total = 0;
    for (int i = 0; i < stats.bucket_count; ++i) {
      total += stats.buckets[i].fraction;
      if (i > 0) {
        // Each bucket has to end strictly below the start of the next, so no value can belong to
        // two buckets.
        EXPECT_EQ(CompareLess(stats.buckets[i - 1].high, stats.buckets[i].low), 1) << "overlap at " << i;
      }
    }
    if (stats.bucket_count > 0) {
      EXPECT_NEAR(total, 1.0, 1e-5);
    }
  }
}

TEST(ColumnStatisticsTest, OneRepeatedValueIsOneBucketAndOneFrequentValue) {
  const std::vector<ValueCell> values = Repeat(IntCell(42), 1000);
  ColumnStatistics stats;
  ASSERT_EQ(BuildColumnHistogram(values.data(), 1000, 1, 1.0, stats), 0);
  ASSERT_EQ(stats.bucket_count, 1);
  EXPECT_EQ(stats.buckets[0].low.Int(), 42);
  EXPECT_EQ(stats.buckets[0].high.Int(), 42);
  EXPECT_FLOAT_EQ(stats.buckets[0].fraction, 1.0f);
  EXPECT_EQ(stats.frequent[0].value.Int(), 42);
  EXPECT_FLOAT_EQ(stats.frequent[0].fraction, 1.0f);
  // Slots beyond the number of distinct values keep the type None, which is how a reader tells an
  // unused slot from a real value.
  for (int i = 1; i < kFrequentValueSlots; ++i) EXPECT_EQ(stats.frequent[i].value.type, ValueType::None) << i;
  // A single-valued bucket: all of it when inclusive, nothing otherwise.
  EXPECT_FLOAT_EQ(stats.FractionAbove(IntCell(42), true), 1.0);
  EXPECT_FLOAT_EQ(stats.FractionAbove(IntCell(42), false), 0.0);
}

TEST(ColumnStatisticsTest, FrequentValuesKeepTheSixteenMostCommonMostFirst) {
  std::vector<ValueCell> values;
  for (int v = 1; v <= 20; ++v) {
    for (int n = 0; n < v; ++n) values.push_back(IntCell(v));  // value v occurs v times
  }
  // The column holds 1 + 2 + ... + 20 = 210 cells. Slot 0 must be value 20 with 20/210, slot 1
  // value 19 with 19/210, and so on down to value 5 in the sixteenth slot; values 1 to 4 find no
  // room.
  ColumnStatistics stats;
  ASSERT_EQ(BuildColumnHistogram(values.data(), static_cast<int32_t>(values.size()), 1, 1.0, stats), 0);
  for (int i = 0; i < kFrequentValueSlots; ++i) {
    EXPECT_EQ(stats.frequent[i].value.Int(), 20 - i) << i;
    EXPECT_FLOAT_EQ(stats.frequent[i].fraction, static_cast<float>((20.0 - i) / 210.0)) << i;
  }
}

TEST(ColumnStatisticsTest, ManyValuesGiveAtMostAHundredOrderedBuckets) {
  std::vector<ValueCell> values;
  // 7919 and 1000 share no factor, so every run of 1000 steps visits each of 0 to 999 once in
  // scrambled order. The 5000 cells therefore hold each value exactly five times.
  for (int i = 0; i < 5000; ++i) values.push_back(IntCell((i * 7919) % 1000));
  ColumnStatistics stats;
  ASSERT_EQ(BuildColumnHistogram(values.data(), 5000, 1, 0.5, stats), 0);
  EXPECT_EQ(stats.bucket_count, kMaxHistogramBuckets);
  EXPECT_GE(stats.estimated_distinct, 1000);
  int32_t distinct = 0;
  for (int i = 0; i < stats.bucket_count; ++i) {
    distinct += stats.buckets[i].distinct;
    EXPECT_LE(stats.buckets[i].low.Int(), stats.buckets[i].high.Int());
    if (i > 0) {
      EXPECT_LT(stats.buckets[i - 1].high.Int(), stats.buckets[i].low.Int());
    }
  }
  // The per-bucket distinct counts must add up to the distinct values in the sample, so none is
  // lost or counted twice when values share a bucket.
  EXPECT_EQ(distinct, 1000);
  // Buckets now cover several values, so a bound may fall inside one and the answer is an
  // estimate, hence the tolerance of about two buckets. Value 500 occurs 5 times in 5000, or
  // 0.001, while 5000 lies above every bucket and must give exactly 0.
  EXPECT_NEAR(stats.RangeFraction(IntCell(0), true, IntCell(499), true), 0.5, 0.02);
  EXPECT_NEAR(stats.FractionBelow(IntCell(250), false), 0.25, 0.02);
  EXPECT_NEAR(stats.EqualFraction(IntCell(500)), 0.001, 0.0005);
  EXPECT_EQ(stats.EqualFraction(IntCell(5000)), 0.0);
}

// With ten values in ten buckets each value weighs 0.1, so inclusive and exclusive bounds can be
// checked exactly. An inverted range must give 0 rather than a negative fraction.
TEST(ColumnStatisticsTest, RangeFractionEdges) {
  const std::vector<ValueCell> values = OneToTen();
  ColumnStatistics stats;
  ASSERT_EQ(BuildColumnHistogram(values.data(), 10, 1, 1.0, stats), 0);
  struct Case {
    int32_t low;
    bool low_inclusive;
    int32_t high;
    bool high_inclusive;
    double fraction;
  };
  const Case cases[] = {
      {7, true, 3, true, 0.0},     // low above high
      {1, true, 10, true, 1.0},    // everything
      {3, true, 5, true, 0.3},     // 3, 4, 5
      {3, false, 5, false, 0.1},   // 4
      {-5, true, 0, true, 0.0},    // below every bucket
      {11, true, 20, true, 0.0},   // above every bucket
      {-5, true, 100, true, 1.0},  // around every bucket
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << (c.low_inclusive ? "<=" : "<") << "x"
                                    << (c.high_inclusive ? "<=" : "<") << c.high);
    EXPECT_NEAR(stats.RangeFraction(IntCell(c.low), c.low_inclusive, IntCell(c.high), c.high_inclusive), c.fraction,
                1e-6);
  }
  EXPECT_NEAR(stats.EqualFraction(IntCell(4)), 0.1, 1e-6);
}

TEST(ColumnStatisticsTest, LongTextsAreCutAtACharacterBoundaryAndCopied) {
  // 126 ASCII bytes then a two-byte character: byte 127 would split it.
  std::string text(126, 'a');
  text += "\xC3\xA9";
  text += std::string(40, 'b');
  ValueCell cell = TextRef(text);
  ColumnStatistics stats;
  ASSERT_EQ(BuildColumnHistogram(&cell, 1, 1, 1.0, stats), 0);
  // Assigning the same length overwrites the existing buffer in place. Had the statistics kept a
  // pointer to it, the comparisons below would read 'z' instead of 'a'.
  text.assign(text.size(), 'z');  // the statistics must not refer to the row's bytes
  ASSERT_EQ(stats.bucket_count, 1);
  const ValueCell& low = stats.buckets[0].low;
  ASSERT_EQ(low.type, ValueType::Varchar);
  EXPECT_EQ(low.length, 126u);
  EXPECT_TRUE(low.OwnsBuffer());
  EXPECT_EQ(std::string(low.Text(), low.length), std::string(126, 'a'));
  EXPECT_EQ(std::string(stats.frequent[0].value.Text(), stats.frequent[0].value.length), std::string(126, 'a'));
}

// The arguments are sampled rows, distinct values among them, and the sampled share of the table.
// Ten distinct values in ten rows at a share of 0.5 scale to 20. At 1e-9 the scaled figure of 4e13
// does not fit an int32_t and must stop at INT32_MAX, and a share of 0 must not cause a bad
// division.
TEST(ColumnStatisticsTest, EstimateDistinctValuesStaysFiniteAndAtLeastTheSample) {
  EXPECT_EQ(EstimateDistinctValues(10, 10, 1.0), 10);
  EXPECT_EQ(EstimateDistinctValues(10, 10, 0.5), 20);
  EXPECT_EQ(EstimateDistinctValues(40000, 40000, 1e-9), INT32_MAX);
  EXPECT_GE(EstimateDistinctValues(1000, 10, 0.01), 10);
  EXPECT_EQ(EstimateDistinctValues(1000, 10, 1.0), 10);
  EXPECT_EQ(EstimateDistinctValues(0, 0, 0.0), 0);
}

// Detaches what the test owns before the descriptor is released, so that the release does not
// touch it. The statistics are freed here directly, which keeps these tests independent of whether
// RegisterStatisticsRelease has run; clearing the pointer afterwards prevents a second free.
struct ObjectDeleter {
  void operator()(ObjectInfo* object) const {
    object->m_pFieldInfo = nullptr;  // the test's own array
    object->m_pRowCount = nullptr;
    FreeTableStatistics(object->m_pStatistics);
    object->m_pStatistics = nullptr;
    ReleaseObjectDescriptor(object);
  }
};

TEST(DefaultSelectivityTest, FollowsTheTableSize) {
  std::unique_ptr<ObjectInfo, ObjectDeleter> table(NewObjectInfo());
  ASSERT_NE(table, nullptr);
  uint64_t rows = 0;
  table->m_pRowCount = &rows;
  struct Case {
    uint8_t code;
    uint64_t rows;
    int32_t items;
    double selectivity;
  };
  // Small tables use their row count: equality on 40 rows gives 1/40, while 65 rows give the fixed
  // 0.02. For a list, 5 items on 1000 rows give 5 * 0.02 = 0.1, but 20 items give 0.25 and not
  // 0.4. With 50 items on 10 rows the result stops at 1.
  const Case cases[] = {
      {kKindEqual, 40, 0, 1.0 / 40},      {kKindEqual, 65, 0, 0.02},       {kSelectIn, 1000, 20, 0.25},
      {kSelectIn, 1000, 5, 0.1},          {kSelectIn, 100, 20, 0.2},       {kSelectIn, 10, 50, 1.0},
      {kKindIsNull, 64, 0, 1.0 / 64},     {kSelectNullSafeEqual, 500, 0, 0.02},
      {kSelectNotIn, 10, 3, 0.8},         {kKindIsNotNull, 10, 0, 0.8},    {kKindBetween, 5, 0, 0.2},
      {kKindBetweenOpen, 100, 0, 0.02},   {kKindBetweenOpenLow, 256, 0, 0.1},
      {kSelectAlwaysTrue, 9, 0, 1.0},     {kSelectAlwaysFalse, 9, 0, 0.0}, {kSelectExists, 9, 0, 0.33},
      {kKindGreater, 2, 0, 0.5},          {kKindGreater, 5, 0, 0.4},       {kKindGreater, 1000, 0, 0.33},
      {kKindEqual, 0, 0, 1.0},  // an empty table stays finite
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int{c.code} << " rows " << c.rows << " items " << c.items);
    // The descriptor points at this variable, so assigning it changes the table's size for the
    // next call.
    rows = c.rows;
    EXPECT_DOUBLE_EQ(DefaultSelectivity(c.code, table.get(), c.items), c.selectivity);
  }
  EXPECT_DOUBLE_EQ(DefaultSelectivity(kKindEqual, nullptr, 0), 0.02);
  table->m_pRowCount = nullptr;
  EXPECT_DOUBLE_EQ(DefaultSelectivity(kSelectIn, table.get(), 20), 0.25);  // 10,000 rows
}

// Gives each test a two-column table, one Int column that gets statistics and one Blob column that
// does not. The members are destroyed in reverse order, so table_ goes before the fields_ array it
// points to.
class TableStatisticsTest : public testing::Test {
 protected:
  void SetUp() override {
    table_.reset(NewObjectInfo());
    ASSERT_NE(table_, nullptr);
    fields_[0] = FieldInfo{};
    fields_[0].m_nFieldNo = 1;
    fields_[0].m_nValueType = static_cast<uint8_t>(ValueType::Int);
    fields_[1] = FieldInfo{};
    fields_[1].m_nFieldNo = 2;
    fields_[1].m_nValueType = static_cast<uint8_t>(ValueType::Blob);  // no statistics
    table_->m_pFieldInfo = fields_;
    table_->m_nFieldArraySize = 2;
  }
  // Frees records a test left in the queue. The record still installed in the table is not queued;
  // ObjectDeleter frees that one.
  void TearDown() override {
    while (void* old = dictionary_.TakeDeferred(DeferQueue::kStatistics)) FreeTableStatistics(old);
  }
  // Cells are laid out row by row, two per row, so the row count is half the cell count. The
  // sample only points into the vector, which has to stay alive and unchanged while the sample is
  // used.
  StatisticsSample Sample(const std::vector<ValueCell>& cells) {
    return {cells.data(), static_cast<int32_t>(cells.size() / 2), 2, cells.size() / 2};
  }

  CDictionaryManage dictionary_;
  FieldInfo fields_[2];
  std::unique_ptr<ObjectInfo, ObjectDeleter> table_;
};

TEST_F(TableStatisticsTest, AnalyzeReplacesTheRecordAndQueuesTheOldOne) {
  std::vector<ValueCell> cells;
  for (int v = 1; v <= 10; ++v) {
    cells.push_back(IntCell(v));
    cells.push_back(NullCell());
  }
  ASSERT_EQ(AnalyzeTableSample(*table_, Sample(cells), dictionary_), 0);
  const TableStatistics* first = LoadTableStatistics(*table_);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->column_count, 2);
  ASSERT_NE(first->columns[0], nullptr);
  EXPECT_EQ(first->columns[0]->column, 1);
  EXPECT_EQ(first->columns[0]->bucket_count, 10);
  EXPECT_EQ(first->columns[1], nullptr);
  EXPECT_EQ(dictionary_.DeferredCount(DeferQueue::kStatistics), 0);

  // A replacement must carry over the stored record's id, so a recognisable value is planted in
  // the installed record.
  table_->m_pStatistics->record_id = 77;  // as if stored
  ASSERT_EQ(AnalyzeTableSample(*table_, Sample(cells), dictionary_), 0);
  const TableStatistics* second = LoadTableStatistics(*table_);
  // The first record is queued but not yet freed, so its address cannot have been reused and
  // comparing the pointers is meaningful.
  ASSERT_NE(second, first);
  EXPECT_EQ(second->record_id, 77u);
  EXPECT_EQ(dictionary_.DeferredCount(DeferQueue::kStatistics), 1);
  EXPECT_EQ(dictionary_.TakeDeferred(DeferQueue::kStatistics), first);
  // Taking the record off the queue passes ownership to the test; TearDown will no longer find it.
  FreeTableStatistics(const_cast<TableStatistics*>(first));
}

TEST_F(TableStatisticsTest, AnEmptyTableKeepsItsOldStatistics) {
  std::vector<ValueCell> cells = {IntCell(5), NullCell()};
  ASSERT_EQ(AnalyzeTableSample(*table_, Sample(cells), dictionary_), 0);
  const TableStatistics* old = LoadTableStatistics(*table_);
  ASSERT_NE(old, nullptr);
  // Analyzing zero rows succeeds without installing anything, so the old pointer stays in place
  // and nothing is queued.
  const std::vector<ValueCell> empty;
  ASSERT_EQ(AnalyzeTableSample(*table_, Sample(empty), dictionary_), 0);
  EXPECT_EQ(LoadTableStatistics(*table_), old);
  EXPECT_EQ(dictionary_.DeferredCount(DeferQueue::kStatistics), 0);
}

TEST_F(TableStatisticsTest, NoColumnWithStatisticsGivesNoRecord) {
  // With Json here and Blob in the second column, neither column gets statistics. The build still
  // returns 0 and leaves the output null, so there is nothing to free.
  fields_[0].m_nValueType = static_cast<uint8_t>(ValueType::Json);
  std::vector<ValueCell> cells = {IntCell(5), NullCell()};
  TableStatistics* fresh = nullptr;
  ASSERT_EQ(BuildTableStatistics(*table_, Sample(cells), &fresh), 0);
  EXPECT_EQ(fresh, nullptr);
}

TEST_F(TableStatisticsTest, OnlyTheLastFortyThousandRowsAreSampled) {
  std::vector<ValueCell> cells;
  for (int i = 0; i < kStatisticsSampleRows + 500; ++i) {
    // The 500 oldest rows hold -1 and the rest hold 1. If any of the oldest were sampled, distinct
    // would be 2 and the lowest bucket would start at -1.
    cells.push_back(IntCell(i < 500 ? -1 : 1));
    cells.push_back(NullCell());
  }
  StatisticsSample sample = Sample(cells);
  sample.table_rows = 80500;
  TableStatistics* fresh = nullptr;
  ASSERT_EQ(BuildTableStatistics(*table_, sample, &fresh), 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->columns[0]->rows, kStatisticsSampleRows);
  EXPECT_EQ(fresh->columns[0]->distinct, 1);
  EXPECT_EQ(fresh->columns[0]->buckets[0].low.Int(), 1);
  FreeTableStatistics(fresh);
}

// Four writers replace the record 50 times each while a reader follows the installed pointer. Of
// the 200 installs only the first replaces nothing, so 199 records must reach the queue.
TEST_F(TableStatisticsTest, ConcurrentInstallsRetireEachReplacedRecordOnce) {
  constexpr int kWriters = 4;
  constexpr int kInstallsEach = 50;
  std::vector<ValueCell> cells;
  for (int v = 1; v <= 20; ++v) {
    cells.push_back(IntCell(v));
    cells.push_back(NullCell());
  }
  const StatisticsSample sample = Sample(cells);
  std::atomic<bool> done{false};
  std::atomic<int64_t> reads{0};
  auto reader = [&] {
    while (!done.load(std::memory_order_acquire)) {
      // The guard is taken before the pointer is loaded and held until the record has been read;
      // each pass opens a new one.
      EpochGuard guard;
      if (const TableStatistics* seen = LoadTableStatistics(*table_)) {
        reads.fetch_add(seen->columns[0]->bucket_count, std::memory_order_relaxed);
      }
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(reader);
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kInstallsEach; ++i) EXPECT_EQ(AnalyzeTableSample(*table_, sample, dictionary_), 0);
    });
  }
  // Writers are joined first, then the flag is set, then the reader is joined. Joining thread 0
  // earlier would hang, since it loops until done is true.
  for (size_t t = 1; t < threads.size(); ++t) threads[t].join();
  done.store(true, std::memory_order_release);
  threads[0].join();
  // Every record but the one in place was retired, each exactly once.
  std::set<void*> retired;
  // Nothing is taken from the queue until all threads have ended, so queued records have distinct
  // addresses and a repeated pointer means one was retired twice.
  while (void* old = dictionary_.TakeDeferred(DeferQueue::kStatistics)) {
    EXPECT_TRUE(retired.insert(old).second);
    FreeTableStatistics(old);
  }
  EXPECT_EQ(retired.size(), static_cast<size_t>(kWriters * kInstallsEach - 1));
  EXPECT_EQ(retired.count(table_->m_pStatistics), 0u);
}

TEST(StatisticsReleaseTest, RegisteredReleaseFreesStatisticsOfADroppedTable) {
  RegisterStatisticsRelease();
  EXPECT_EQ(GetDescriptorReleases().statistics, &FreeTableStatistics);
  ObjectInfo* table = NewObjectInfo();
  ASSERT_NE(table, nullptr);
  FieldInfo field{};
  field.m_nFieldNo = 1;
  field.m_nValueType = static_cast<uint8_t>(ValueType::Int);
  table->m_pFieldInfo = &field;
  table->m_nFieldArraySize = 1;
  const std::vector<ValueCell> cells = {IntCell(1), IntCell(2)};
  TableStatistics* fresh = nullptr;
  ASSERT_EQ(BuildTableStatistics(*table, {cells.data(), 2, 1, 2}, &fresh), 0);
  // Unlike in ObjectDeleter, the record stays attached, so the registered release has to free it.
  // Only the field pointer is cleared, because field lives on the stack.
  table->m_pStatistics = fresh;
  table->m_pFieldInfo = nullptr;
  ReleaseObjectDescriptor(table);  // ASan reports a leak if the record stays
}

}  // namespace
}  // namespace trelun
