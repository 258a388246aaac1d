// The memo of a correlated sub-query's answers: a key is the outer values'
// exact form, so only the same values read kept rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/values/cell/value_cell_ops.h"
#include "server/sql/exec/engine/subquery_memo.h"

namespace trelun {
namespace {

ValueCell IntCell(int32_t v) {
  ValueCell cell{};
  SetValueInt(cell, v);
  return cell;
}

ValueCell TextCell(const std::string& text) {
  ValueCell cell{};
  cell.SetStringRef(text.c_str(), static_cast<uint32_t>(text.size()), 1);
  return cell;
}

// One row of one cell, kept under the key of `outer`.
void KeepOne(SubqueryMemo& memo, const ValueCell& outer, int32_t answer) {
  memo.BeginKey();
  memo.AddValue(outer);
  ASSERT_EQ(memo.Find(), nullptr);
  SubqueryRows rows;
  const ValueCell cell = IntCell(answer);
  ASSERT_EQ(rows.Append(&cell, 1), 0);
  ASSERT_EQ(memo.Keep(rows), 0);
}

SubqueryRows* Lookup(SubqueryMemo& memo, const ValueCell& outer) {
  memo.BeginKey();
  memo.AddValue(outer);
  return memo.Find();
}

TEST(SubqueryMemo, SameValuesReadTheKeptRowsAndNoOthers) {
  SubqueryMemo memo;
  ASSERT_NO_FATAL_FAILURE(KeepOne(memo, IntCell(7), 70));
  ASSERT_NO_FATAL_FAILURE(KeepOne(memo, TextCell("a"), 1));
  // The same INT with other bytes beside its four (what an earlier BIGINT
  // left in the payload) is the same value.
  ValueCell seven = IntCell(7);
  std::memset(seven.payload + 4, 0xAB, 4);
  SubqueryRows* kept = Lookup(memo, seven);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->Count(), 1u);
  EXPECT_EQ(kept->Row(0)[0].Int(), 70);
  EXPECT_EQ(Lookup(memo, IntCell(8)), nullptr);
  EXPECT_NE(Lookup(memo, TextCell("a")), nullptr);
  // Equal under a case-blind collation, but not the same value.
  EXPECT_EQ(Lookup(memo, TextCell("A")), nullptr);
  EXPECT_EQ(Lookup(memo, TextCell("a ")), nullptr);
  ValueCell number = IntCell(1);
  EXPECT_EQ(Lookup(memo, number), nullptr);  // 1 is not the text "a" nor 7
}

TEST(SubqueryMemo, ValuesOfKindsNotKeyedLeaveTheRunUnkept) {
  SubqueryMemo memo;
  ValueCell member = IntCell(2);
  member.owner = 1;  // an ENUM member, pointing at its column
  memo.BeginKey();
  memo.AddValue(member);
  EXPECT_EQ(memo.Find(), nullptr);
  SubqueryRows rows;
  const ValueCell cell = IntCell(5);
  ASSERT_EQ(rows.Append(&cell, 1), 0);
  ASSERT_EQ(memo.Keep(rows), 0);
  memo.BeginKey();
  memo.AddValue(member);
  EXPECT_EQ(memo.Find(), nullptr);
}

TEST(SubqueryMemo, StopsOnceFullWhenValuesSeldomRepeat) {
  SubqueryMemo memo;
  const std::string wide(64 * 1024, 'x');
  SubqueryRows rows;
  const ValueCell cell = TextCell(wide);
  ASSERT_EQ(rows.Append(&cell, 1), 0);
  int32_t next = 0;
  // Every value new: the memo fills its room, then gives up.
  while (memo.Active() && next < 1'000'000) {
    memo.BeginKey();
    memo.AddValue(IntCell(next++));
    ASSERT_EQ(memo.Find(), nullptr);
    ASSERT_EQ(memo.Keep(rows), 0);
  }
  EXPECT_FALSE(memo.Active());
  EXPECT_LT(next, 1'000'000);
}

}  // namespace
}  // namespace trelun
