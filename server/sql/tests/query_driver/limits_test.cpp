// LIMIT as the driver applies it: rows passed over, the stop after the
// last row asked for, nothing read for LIMIT 0, and the count of every row
// when SQL_CALC_FOUND_ROWS asks for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/tests/query_driver/driver_fixture.h"

namespace trelun {
namespace {

class Limits : public testing::DriverFixture {
 protected:
  static std::string Numbers(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += (out.empty() ? "" : "|") + std::to_string(i);
    return out;
  }
};

TEST_F(Limits, OffsetAndCountStopTheScan) {
  std::vector<int32_t> values;
  for (int i = 1; i <= 40; ++i) values.push_back(i);
  struct Case {
    const char* name;
    DriverLimit limit;
    const char* where;
    std::string expected;
    uint32_t rows_read;
  };
  const Case cases[] = {
      {"LIMIT 5,10", {5, 10}, nullptr, Numbers(6, 15), 15},
      {"LIMIT 0", {0, 0}, nullptr, "", 0},
      {"LIMIT 10,0", {10, 0}, nullptr, "", 0},
      {"no LIMIT", {}, nullptr, Numbers(1, 40), 40},
      {"LIMIT 38,10 past the end", {38, 10}, nullptr, "39|40", 40},
      // The offset counts rows that passed the WHERE, not rows read.
      {"LIMIT 2,3 over even rows", {2, 3}, "a % 2 = 0", "6|8|10", 10},
  };
  for (const Case& c : cases) {
    auto& table = IntTable(values);
    EXPECT_EQ(Run({Step(1, table)}, {"a"}, c.where, c.limit), c.expected) << c.name;
    EXPECT_EQ(table.counted->rows, c.rows_read) << c.name;
    EXPECT_EQ(table.counted->opens, c.limit.count == 0 ? 0u : 1u) << c.name;
  }
}

TEST_F(Limits, AJoinStopsEveryLoopAtTheLimit) {
  auto& outer = IntTable({1, 2, 3, 4});
  auto& inner = IntTable({1, 2, 3});
  EXPECT_EQ(Run({Step(1, outer), Step(2, inner, JoinType::kInner, "a >= x")}, {"a", "x"}, nullptr, {1, 3}),
            "2,1|2,2|3,1");
  // The outer table stops at its third row; the inner one was opened once
  // per outer row read.
  EXPECT_EQ(outer.counted->rows, 3u);
  EXPECT_EQ(inner.counted->opens, 3u);
  // A NULL row of a LEFT JOIN counts against the limit like any row.
  auto& left = IntTable({5, 1, 6});
  auto& right = IntTable({1});
  EXPECT_EQ(Run({Step(1, left), Step(2, right, JoinType::kLeftOuter, "a = x")}, {"a", "x"}, nullptr, {0, 2}),
            "5,NULL|1,1");
  EXPECT_EQ(left.counted->rows, 2u);
}

// Counting past the LIMIT reads on to the end but keeps only the rows the
// LIMIT gives; LIMIT 0 reads too.
TEST_F(Limits, CountingPastTheLimitKeepsOnlyTheLimitedRows) {
  std::vector<int32_t> values;
  for (int i = 1; i <= 40; ++i) values.push_back(i);
  for (const DriverLimit limit : {DriverLimit{2, 3}, DriverLimit{0, 0}, DriverLimit{30, 5}}) {
    auto& table = IntTable(values);
    DriverBlock block;
    std::vector<DriverStep> steps = {Step(1, table)};
    block.steps = steps.data();
    block.step_count = 1;
    block.where = ParseCondition("a % 2 = 0");
    block.limit = limit;
    block.count_past_limit = true;
    const std::string expected = limit.count == 3 ? "6|8|10" : "";
    EXPECT_EQ(RunBlock(block, {"a"}), expected) << limit.offset << "," << limit.count;
    EXPECT_EQ(combinations_, 20u) << limit.offset << "," << limit.count;
    EXPECT_EQ(table.counted->rows, 40u);
  }
  auto& outer = IntTable({1, 2, 3, 4});
  auto& inner = IntTable({1, 2, 3});
  DriverBlock join;
  std::vector<DriverStep> steps = {Step(1, outer), Step(2, inner, JoinType::kInner, "a >= x")};
  join.steps = steps.data();
  join.step_count = 2;
  join.limit = {1, 3};
  join.count_past_limit = true;
  EXPECT_EQ(RunBlock(join, {"a", "x"}), "2,1|2,2|3,1");
  EXPECT_EQ(combinations_, 9u);
}

}  // namespace
}  // namespace trelun
