#include "core/rows/order_prefix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/rows/cell_order.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

// Wherever two prefixes decide, they must give the order of the cells
// themselves, in both directions; the cells mix every kind a sort column may
// hold, with neighbouring and extreme integers where the key drops a bit.
TEST(OrderPrefixTest, DecidesOnlyAsTheCellsCompare) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  std::vector<ValueCell> cells;
  for (int64_t v : {kMin, kMin + 1, kMin + 2, int64_t{-3}, int64_t{-2}, int64_t{-1}, int64_t{0}, int64_t{1},
                    int64_t{2}, int64_t{3}, int64_t{1} << 40, kMax - 1, kMax}) {
    ValueCell c{};
    SetValueBigint(c, v);
    cells.push_back(c);
  }
  for (int32_t v : {std::numeric_limits<int32_t>::min(), -1, 0, 1, 2, std::numeric_limits<int32_t>::max()}) {
    ValueCell c{};
    SetValueInt(c, v);
    cells.push_back(c);
  }
  for (uint64_t v : {uint64_t{1} << 63, (uint64_t{1} << 63) + 1, std::numeric_limits<uint64_t>::max()}) {
    ValueCell c{};
    c.SetBigintFlagged(v);  // an unsigned BIGINT above the signed range
    cells.push_back(c);
  }
  ValueCell null{};
  SetValueNull(null);
  cells.push_back(null);
  cells.push_back(ValueCell{});  // the empty cell
  ValueCell real{};
  real.SetDouble(1.5, ValueType::Double);
  cells.push_back(real);
  ValueCell text{};
  text.SetStringRef("abc", 4, 0);
  cells.push_back(text);
  ValueCell decimal{};
  ASSERT_EQ(DecimalFromText("1.5", decimal), kOk);
  cells.push_back(decimal);
  ValueCell date{};
  date.type = ValueType::Date;
  date.StoreParts(0x07E80101);
  cells.push_back(date);

  int decided = 0;
  for (bool descending : {false, true}) {
    for (const ValueCell& a : cells) {
      for (const ValueCell& b : cells) {
        const int32_t by_prefix =
            CompareOrderPrefixes(CellOrderPrefix(a, descending), CellOrderPrefix(b, descending));
        if (by_prefix == 0) continue;
        ++decided;
        const int32_t by_cells = CompareCellOrder(a, b);
        EXPECT_EQ(by_prefix, descending ? -by_cells : by_cells)
            << int(a.type) << ":" << a.Bigint() << " vs " << int(b.type) << ":" << b.Bigint() << " desc "
            << descending;
      }
    }
  }
  EXPECT_GT(decided, 400);  // the prefixes do decide most pairs of integers
}

}  // namespace
}  // namespace trelun
