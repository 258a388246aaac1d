// The answers of sub-query operators over a run's rows: what the end-to-end
// cases cannot reach (<=> with ALL and ANY, text against numbers, widths,
// markers, rows refilled for the next outer row, a set kept while rows are
// added).
#include "server/sql/evaluator/subquery_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/value_compare.h"

namespace trelun {
namespace {

// One-column rows; nullopt is NULL.
void Fill(SubqueryRows& rows, const std::vector<std::optional<int32_t>>& values) {
  rows.Clear();
  for (const auto& v : values) {
    const ValueCell cell = v.has_value() ? IntCell(*v) : NullCell();
    ASSERT_EQ(rows.Append(&cell, 1), kOk);
  }
}

// Text cells count their terminating zero.
ValueCell Text(const char* text) {
  return BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

TEST(SubqueryRows, QuantifiedComparisons) {
  constexpr uint8_t kNullSafe = 19, kEq = 20, kNe = 21, kGt = 22, kGe = 23, kLt = 24, kLe = 25;
  struct Case {
    std::vector<std::optional<int32_t>> rows;
    uint8_t op;
    bool all;
    std::optional<int32_t> x;
    uint8_t answer;
  };
  const Case cases[] = {
      {{1, 5, 3}, kGe, true, 5, kAnswerTrue},
      {{1, 5, 3}, kLt, true, 1, kAnswerFalse},
      {{1, 5, 3}, kLe, true, 1, kAnswerTrue},
      {{1, 5, 3}, kLt, false, 4, kAnswerTrue},
      {{1, 5, 3}, kGt, false, 1, kAnswerFalse},
      {{1, 5, 3}, kNe, true, 4, kAnswerTrue},  // NOT IN
      {{1, 5, 3}, kNe, true, 3, kAnswerFalse},
      {{1, 5, 3}, kEq, false, 3, kAnswerTrue},  // IN
      // A NULL value over rows: unknown unless a row decides ALL against it.
      {{1, 5}, kGt, true, std::nullopt, kAnswerUnknown},
      {{1, 5}, kEq, false, std::nullopt, kAnswerUnknown},
      // Only NULL rows.
      {{std::nullopt, std::nullopt}, kGt, true, 3, kAnswerUnknown},
      {{std::nullopt}, kLt, false, 3, kAnswerUnknown},
      // <=> is never unknown: NULL rows count as values.
      {{1, std::nullopt}, kNullSafe, false, std::nullopt, kAnswerTrue},
      {{1, std::nullopt}, kNullSafe, true, 1, kAnswerFalse},
      {{1, 1}, kNullSafe, true, 1, kAnswerTrue},
      {{}, kNullSafe, true, std::nullopt, kAnswerTrue},
      {{}, kNullSafe, false, std::nullopt, kAnswerFalse},
  };
  SubqueryRows rows;
  for (const Case& c : cases) {
    Fill(rows, c.rows);
    const ValueCell x = c.x.has_value() ? IntCell(*c.x) : NullCell();
    uint8_t answer = 9;
    ASSERT_EQ(rows.Quantified(c.op, c.all, x, answer), kOk);
    EXPECT_EQ(answer, c.answer) << "op " << int{c.op} << (c.all ? " ALL" : " ANY") << " over " << c.rows.size()
                                << " rows";
  }
}

TEST(SubqueryRows, TextAgainstNumbersComparesByValue) {
  SubqueryRows rows;
  const ValueCell cells[] = {Text("10"), Text("9")};
  for (const ValueCell& c : cells) ASSERT_EQ(rows.Append(&c, 1), kOk);
  uint8_t answer = 9;
  // In text order '9' is the highest, by value 10 is: every row is compared.
  ASSERT_EQ(rows.Quantified(22, true, IntCell(11), answer), kOk);
  EXPECT_EQ(answer, kAnswerTrue);
  ASSERT_EQ(rows.Quantified(22, true, IntCell(10), answer), kOk);
  EXPECT_EQ(answer, kAnswerFalse);
  ASSERT_EQ(rows.Quantified(24, false, IntCell(9), answer), kOk);
  EXPECT_EQ(answer, kAnswerTrue);
  ASSERT_EQ(rows.Quantified(22, false, IntCell(9), answer), kOk);
  EXPECT_EQ(answer, kAnswerFalse);
  // Text against text keeps the bounds.
  const ValueCell nine_text = Text("9");
  ASSERT_EQ(rows.Quantified(23, true, nine_text, answer), kOk);
  EXPECT_EQ(answer, kAnswerTrue);
  const ValueCell nine = IntCell(9);
  ASSERT_EQ(rows.Membership(&nine, 1, answer), kOk);
  EXPECT_EQ(answer, kAnswerTrue);
}

TEST(SubqueryRows, WidthsAndRowCounts) {
  SubqueryRows rows;
  ValueCell value{};
  EXPECT_EQ(rows.ScalarValue(value), kOk);
  EXPECT_EQ(value.type, ValueType::Null);
  const ValueCell pair[] = {IntCell(1), IntCell(2)};
  ASSERT_EQ(rows.Append(pair, 2), kOk);
  EXPECT_EQ(rows.ScalarValue(value), kSubqueryColumnCount);
  uint8_t answer = 9;
  EXPECT_EQ(rows.Quantified(20, true, IntCell(1), answer), kSubqueryColumnCount);
  EXPECT_EQ(rows.Append(pair, 1), kFieldNumberError);  // a row of another width
  EXPECT_EQ(rows.Membership(pair, 1, answer), kFieldNumberError);
  ASSERT_EQ(rows.Membership(pair, 2, answer), kOk);
  EXPECT_EQ(answer, kAnswerTrue);
  Fill(rows, {7, 8});
  EXPECT_EQ(rows.ScalarValue(value), kSubqueryRecordCountIncorrect);
  Fill(rows, {7});
  ASSERT_EQ(rows.ScalarValue(value), kOk);
  EXPECT_EQ(value.Int(), 7);
}

TEST(SubqueryRows, RefilledRowsForgetTheLastRunsSetAndBounds) {
  SubqueryRows rows;
  Fill(rows, {1, 2});
  const ValueCell two = IntCell(2);
  uint8_t answer = 9;
  ASSERT_EQ(rows.Membership(&two, 1, answer), kOk);
  EXPECT_EQ(answer, kAnswerTrue);
  ASSERT_EQ(rows.Quantified(22, true, IntCell(3), answer), kOk);
  EXPECT_EQ(answer, kAnswerTrue);
  // The next outer row's run: other rows, other answers.
  Fill(rows, {5, std::nullopt});
  ASSERT_EQ(rows.Membership(&two, 1, answer), kOk);
  EXPECT_EQ(answer, kAnswerUnknown);
  ASSERT_EQ(rows.Quantified(22, true, IntCell(3), answer), kOk);
  EXPECT_EQ(answer, kAnswerFalse);
  rows.MarkPending(ValueType::NoRow);
  EXPECT_EQ(rows.Pending(), ValueType::NoRow);
  EXPECT_EQ(rows.Count(), 0u);
  rows.Clear();
  EXPECT_EQ(rows.Pending(), ValueType::None);
}

TEST(SubqueryRows, HoldsFindsRowsAddedAfterTheFirstLookUp) {
  SubqueryRows rows;
  Fill(rows, {1});
  bool held = false;
  const ValueCell three = IntCell(3);
  ASSERT_EQ(rows.Holds(&three, 1, held), kOk);
  EXPECT_FALSE(held);
  ASSERT_EQ(rows.Append(&three, 1), kOk);
  ASSERT_EQ(rows.Holds(&three, 1, held), kOk);
  EXPECT_TRUE(held);
  // NULL matches NULL as duplicates are removed.
  const ValueCell null = NullCell();
  ASSERT_EQ(rows.Holds(&null, 1, held), kOk);
  EXPECT_FALSE(held);
  ASSERT_EQ(rows.Append(&null, 1), kOk);
  ASSERT_EQ(rows.Holds(&null, 1, held), kOk);
  EXPECT_TRUE(held);
  EXPECT_EQ(rows.Count(), 3u);
}

TEST(SubqueryRows, TextIsCopiedOutOfTheRun) {
  SubqueryRows rows;
  char buffer[] = "abc";
  const ValueCell cell = BytesCell(ValueType::Varchar, buffer, 4);
  ASSERT_EQ(rows.Append(&cell, 1), kOk);
  buffer[0] = 'x';  // the run's result goes on to the next row
  ValueCell value{};
  ASSERT_EQ(rows.ScalarValue(value), kOk);
  EXPECT_STREQ(value.Text(), "abc");
}

}  // namespace
}  // namespace trelun
