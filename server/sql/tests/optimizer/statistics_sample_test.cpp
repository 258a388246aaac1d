// Column statistics from rows read through a record source: the stored
// records decoded as the evaluator reads them, invisible rows passed
// over, a long table sampled evenly, an empty one keeping its statistics.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/sql/optimizer/statistics_sample.h"
#include "server/sql/tests/exec/stored_rows_fixture.h"
#include "server/sql/tests/support/rows_by_id.h"

namespace trelun {
namespace {

using testing::RowsById;

// Gives each test the stored-row table of its base plus a dictionary of its own. The tests hand
// that dictionary to the analysis, and the teardown empties its statistics queue.
class StatisticsSampleTest : public testing::StoredRows {
 protected:
  void TearDown() override {
    // Frees what the table still points at and clears the pointer, so the base teardown does not
    // meet a freed block. The loop then drains the dictionary's queue until it returns null.
    FreeTableStatistics(object_->m_pStatistics);
    object_->m_pStatistics = nullptr;
    while (void* old = dictionary_.TakeDeferred(DeferQueue::kStatistics)) FreeTableStatistics(old);
    testing::StoredRows::TearDown();
  }
  CDictionaryManage dictionary_;
};

TEST_F(StatisticsSampleTest, VisibleRowsAreDecodedAndTheirTextsKept) {
  RowsById source;
  std::vector<DataID> ids;
  for (DataID id = 1; id <= 12; ++id) {
    ids.push_back(id);
    // The two ids stay in the list but get no stored row, so 12 ids are asked for and 10 rows come
    // back. That is why row_count is 10 while table_rows is 12.
    if (id == 5 || id == 9) continue;  // no version the statement sees
    // Length 5 counts the literal's closing zero byte after four letters; Text() must still give
    // back just the letters.
    source.rows[id] = Build({IntCell(static_cast<int32_t>(id % 10)), BytesCell(ValueType::Varchar, "kiwi", 5),
                             IntCell(1), NullCell()});
  }
  SampledRows sampled;
  ASSERT_EQ(SampleTableRows(*object_, source, ids.data(), static_cast<int32_t>(ids.size()), sampled), 0);
  ASSERT_EQ(sampled.sample.row_count, 10);
  EXPECT_EQ(sampled.sample.column_count, 4);
  EXPECT_EQ(sampled.sample.table_rows, 12u);
  source.rows.clear();  // the sample keeps its own text
  const ValueCell& text = sampled.sample.cells[1];
  ASSERT_EQ(text.type, ValueType::Varchar);
  EXPECT_EQ(std::string(text.Text()), "kiwi");
  EXPECT_EQ(sampled.sample.cells[3].type, ValueType::Null);
}

// A dropped column keeps its slot in the field array, and the row decoder
// fills every slot: the sample's rows are as wide as the array.
TEST_F(StatisticsSampleTest, TheSampleIsAsWideAsTheFieldArray) {
  // The field count drops to three while Build still stores four cells. A sample sized by this
  // count would be three wide and misplace every row after the first.
  object_->m_nFieldNum = 3;
  RowsById source;
  std::vector<DataID> ids;
  for (DataID id = 1; id <= 3; ++id) {
    ids.push_back(id);
    source.rows[id] =
        Build({IntCell(static_cast<int32_t>(id)), NullCell(), IntCell(1), IntCell(40 + static_cast<int32_t>(id))});
  }
  SampledRows sampled;
  ASSERT_EQ(SampleTableRows(*object_, source, ids.data(), static_cast<int32_t>(ids.size()), sampled), 0);
  ASSERT_EQ(sampled.sample.column_count, 4);
  ASSERT_EQ(sampled.sample.row_count, 3);
  for (int32_t row = 0; row < 3; ++row) {
    // Cells lie row after row, four to a row: for row 2 the id 3 is at cells[8] and the value 43
    // at cells[11].
    EXPECT_EQ(sampled.sample.cells[row * 4].Int(), row + 1);
    EXPECT_EQ(sampled.sample.cells[row * 4 + 3].Int(), 41 + row);
  }
}

TEST_F(StatisticsSampleTest, ALongTableIsSampledEvenlyToItsEnd) {
  RowsById source;
  constexpr int32_t kRows = 50000;
  std::vector<DataID> ids(kRows);
  for (int32_t k = 0; k < kRows; ++k) ids[static_cast<size_t>(k)] = static_cast<DataID>(k + 1);
  // Only id 1 has a row, so the reads counted below are nearly all misses, and the single sampled
  // row shows that sampling starts at the first id.
  source.rows[1] = Build({IntCell(1), NullCell(), IntCell(2), IntCell(3)});
  SampledRows sampled;
  ASSERT_EQ(SampleTableRows(*object_, source, ids.data(), kRows, sampled), 0);
  EXPECT_EQ(source.reads, kStatisticsSampleRows);
  // The last id asked for must lie within about one step of the end. If the sample held 10000
  // rows, the step would be 5 and the id at least 49995; reading just the first rows would fail
  // here.
  EXPECT_GT(source.last_asked, static_cast<DataID>(kRows - kRows / kStatisticsSampleRows - 1));
  EXPECT_EQ(sampled.sample.row_count, 1);
}

TEST_F(StatisticsSampleTest, AnalyzeBuildsFromTheRowsAndAnEmptyTableKeepsItsStatistics) {
  RowsById source;
  std::vector<DataID> ids;
  for (DataID id = 1; id <= 100; ++id) {
    ids.push_back(id);
    // Ids 1 to 30 store null; ids 31 to 100 store their last digit, 70 values with each of ten
    // digits seven times. So nulls is 30, rows counts the 70 non-null values, and distinct is 10.
    source.rows[id] = Build({id <= 30 ? NullCell() : IntCell(static_cast<int32_t>(id % 10)), NullCell(), IntCell(7),
                             IntCell(1)});
  }
  ASSERT_EQ(AnalyzeTableRows(*object_, source, ids.data(), static_cast<int32_t>(ids.size()), dictionary_), 0);
  // Kept to compare by address: the later runs must leave this very block in place, not build an
  // equal one.
  const TableStatistics* first = LoadTableStatistics(*object_);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->columns[0], nullptr);
  EXPECT_EQ(first->columns[0]->nulls, 30);
  EXPECT_EQ(first->columns[0]->rows, 70);
  EXPECT_EQ(first->columns[0]->distinct, 10);

  std::vector<DataID> none;
  ASSERT_EQ(AnalyzeTableRows(*object_, source, none.data(), 0, dictionary_), 0);
  EXPECT_EQ(LoadTableStatistics(*object_), first);
  source.rows.clear();
  ASSERT_EQ(AnalyzeTableRows(*object_, source, ids.data(), static_cast<int32_t>(ids.size()), dictionary_), 0);
  EXPECT_EQ(LoadTableStatistics(*object_), first);  // no row visible: nothing to build from
}

}  // namespace
}  // namespace trelun
