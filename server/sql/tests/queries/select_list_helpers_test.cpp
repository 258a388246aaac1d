// The operator classes that decide aliases, and the ONLY_FULL_GROUP_BY
// match of a column against the GROUP BY list.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/front/select_list_helpers.h"
#include "server/sql/tests/queries/query_fixture.h"

namespace trelun {
namespace {

class SelectListHelpersTest : public testing::QueryFixture {};

TEST_F(SelectListHelpersTest, OperatorClasses) {
  TokenList list;
  const auto words = Words("a + b - c NOT IN NOT LIKE NOT x MOD ( MOD 3 ! ~ PRIOR || = BETWEEN DIV xor NOT", &list);
  // The class of a word can depend on the word after it: NOT is 2 before IN or LIKE, 1 before x
  // and 0 at the very end, and MOD is 0 before a parenthesis but 2 before 3.
  const int32_t expected[] = {0, 12, 0, 3, 0, 2, 2, 2, 2, 1, 0, 0, 0, 2, 0, 1, 1, 4, 2, 2, 2, 2, 2, 0};
  // The loop indexes both arrays by token, so a difference in length has to stop the test here.
  ASSERT_EQ(words.size(), std::size(expected));
  for (int32_t i = 0; i < list.count; ++i) {
    EXPECT_EQ(ClassifyOperatorToken(parser_, list, i), expected[i]) << i << " " << words[static_cast<size_t>(i)];
  }
}

TEST_F(SelectListHelpersTest, GroupItemsMatchByNameOrAlias) {
  ASSERT_EQ(Parse("SELECT x AS y FROM t GROUP BY x"), 0);
  uint32_t group = Block().group_by;
  EXPECT_EQ(MatchGroupItem(parser_, "x", "y", group), 1);
  // The entry was written as x, yet its select item also carries the alias y.
  SelectItem item = Read<SelectItem>(Entry(group, 0).select_item);
  EXPECT_EQ(Text(item.alias), "y");
  EXPECT_EQ(MatchGroupItem(parser_, "z", nullptr, group), 0);

  ASSERT_EQ(Parse("SELECT x AS y FROM t GROUP BY y"), 0);
  group = Block().group_by;
  // Grouping by the alias matches too, and the alias may be passed with its backquotes.
  EXPECT_EQ(MatchGroupItem(parser_, "x", "`y`", group), 1);
  item = Read<SelectItem>(Entry(group, 0).select_item);
  EXPECT_EQ(Text(item.text), "x");
  EXPECT_EQ(Text(item.alias), "y");
  EXPECT_EQ(MatchGroupItem(parser_, "x", "'y", group), 0);  // a quote that does not close
  EXPECT_EQ(MatchGroupItem(parser_, "x", ",", group), 0);
}

}  // namespace
}  // namespace trelun
