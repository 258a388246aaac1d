// CHECKSUM TABLE's number: rows read in another order sum the same; cells
// that print alike but differ (NULL and '', a text split at another place,
// a number and its text) give other rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/values/cell/value_cell_ops.h"
#include "server/sql/exec/maintenance/table_checksum.h"

namespace trelun {
namespace {

ValueCell Text(const char* text) {
  ValueCell cell{};
  cell.SetStringRef(text, static_cast<uint32_t>(std::char_traits<char>::length(text)), 0);
  return cell;
}
ValueCell Int(int32_t n) {
  ValueCell cell{};
  SetValueInt(cell, n);
  return cell;
}
ValueCell Null() {
  ValueCell cell{};
  SetValueNull(cell);
  return cell;
}

uint32_t Sum(const std::vector<std::vector<ValueCell>>& rows) {
  TableChecksum checksum;
  for (const std::vector<ValueCell>& row : rows) checksum.AddRow(row.data(), static_cast<uint32_t>(row.size()));
  return checksum.value();
}

TEST(TableChecksum, FollowsTheRowsNotTheirOrder) {
  const std::vector<ValueCell> a = {Int(1), Text("x")};
  const std::vector<ValueCell> b = {Int(2), Null()};
  EXPECT_EQ(Sum({a, b}), Sum({b, a}));
  EXPECT_EQ(Sum({}), 0u);
  EXPECT_NE(Sum({a}), 0u);
  struct Case {
    const char* name;
    std::vector<ValueCell> one;
    std::vector<ValueCell> other;
  };
  const Case cases[] = {
      {"NULL and ''", {Null()}, {Text("")}},
      {"a text split elsewhere", {Text("ab"), Text("c")}, {Text("a"), Text("bc")}},
      {"a number and its text", {Int(1)}, {Text("1")}},
      {"another number", {Int(1)}, {Int(2)}},
      {"columns swapped", {Int(1), Int(2)}, {Int(2), Int(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(Sum({c.one}), Sum({c.other}));
  }
}

}  // namespace
}  // namespace trelun
