#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/tests/support/fake_view_scan.h"
#include "server/catalog/views/server_info_views.h"

namespace trelun {
namespace {

using testing::FakeScan;
using testing::Show;

int32_t Scan(SystemViewProducer producer, uint32_t columns, FakeScan& scan) {
  std::vector<ValueCell> cells(columns, ValueCell{});
  SystemViewRow row{columns, cells.data()};
  SystemViewContext context{};
  const int32_t code = producer(context, row, scan);
  ClearViewRow(row);
  return code;
}

TEST(ServerInfoViewsTest, FixedViewsGiveTheirRowsInOrder) {
  struct Case {
    SystemViewProducer producer;
    uint32_t columns;
    size_t rows;
    std::vector<std::string> first_row;
  };
  const Case cases[] = {
      {FillEnginesView, 6, 2,
       {"Trelun", "DEFAULT", "Supports transactions, row-level locking", "YES", "NO", "NO"}},
      {FillEngineStatusView, 3, 1, {"Trelun", "", "NULL"}},
      {FillCharsetView, 4, 5, {"utf8", "utf8_general_ci", "UTF-8 Unicode", "3"}},
      {FillCollationsView, 7, 15, {"utf8_general_ci", "utf8", "33", "Yes", "Yes", "1", "NULL"}},
  };
  for (const Case& c : cases) {
    FakeScan scan;
    ASSERT_EQ(Scan(c.producer, c.columns, scan), kOk);
    ASSERT_EQ(scan.rows.size(), c.rows);
    EXPECT_EQ(scan.rows.front(), c.first_row);
  }
}

TEST(ServerInfoViewsTest, RowsGoThroughTheConditionAndLeaveNothingOfTheRowBefore) {
  FakeScan latin1;
  latin1.condition = [](const SystemViewRow& row) {
    return Show(row.cells[1]) == "latin1" ? RowOutcome::kTrue : RowOutcome::kFalse;
  };
  ASSERT_EQ(Scan(FillCollationsView, 7, latin1), kOk);
  ASSERT_EQ(latin1.rows.size(), 8u);
  EXPECT_EQ(latin1.rows[3][0], "latin1_swedish_ci");
  EXPECT_EQ(latin1.rows[3][3], "Yes");
  EXPECT_EQ(latin1.rows[6][5], "2");  // latin1_german2_ci sorts by two bytes

  FakeScan single_byte;
  single_byte.condition = [](const SystemViewRow& row) {
    return Show(row.cells[0]) == "binary" || Show(row.cells[0]) == "latin1" ? RowOutcome::kTrue
                                                                                   : RowOutcome::kFalse;
  };
  ASSERT_EQ(Scan(FillCharsetView, 4, single_byte), kOk);
  ASSERT_EQ(single_byte.rows.size(), 2u);
  EXPECT_EQ(single_byte.rows[1][3], "1");

  FakeScan narrow;
  EXPECT_EQ(Scan(FillEnginesView, 5, narrow), kInvalidDataType);
}

}  // namespace
}  // namespace trelun
