// Joins run by the driver: nested loops, LEFT JOIN's NULL rows, hash joins
// over keys of different types, and the conditions checked at the step
// that reaches their tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/statement_memory_budget.h"
#include "server/sql/tests/query_driver/driver_fixture.h"

namespace trelun {
namespace {

class Joins : public testing::DriverFixture {};


TEST_F(Joins, LeftJoinGivesTheOuterRowOnceWithNullsOrOncePerMatch) {
  struct Case {
    const char* name;
    StepMethod method;
    const char* where;
    const char* expected;
  };
  const Case cases[] = {
      {"nested loop", StepMethod::kNestedLoop, nullptr, "1,1|2,NULL|3,3|3,3"},
      {"hash join", StepMethod::kHashJoin, nullptr, "1,1|2,NULL|3,3|3,3"},
      // The WHERE sees the NULL row: only the outer row without a match.
      {"WHERE x IS NULL", StepMethod::kNestedLoop, "x IS NULL", "2,NULL"},
      {"WHERE x IS NULL by hash", StepMethod::kHashJoin, "x IS NULL", "2,NULL"},
      // A WHERE term of the inner table filters after the join.
      {"WHERE x > 1", StepMethod::kHashJoin, "x > 1", "3,3|3,3"},
  };
  for (const Case& c : cases) {
    auto& outer = IntTable({1, 2, 3});
    auto& inner = IntTable({1, 3, 3, 4});
    DriverStep second = c.method == StepMethod::kHashJoin
                            ? HashStep(2, inner, "x", "a", JoinType::kLeftOuter, "a = x")
                            : Step(2, inner, JoinType::kLeftOuter, "a = x");
    EXPECT_EQ(Run({Step(1, outer), second}, {"a", "x"}, c.where), c.expected) << c.name;
  }
}

// An outer join whose NULL-supplying side joins two tables: its ON
// condition is decided on whole combinations of the nest, an outer row no
// combination matches gets one row NULL in both tables, and the WHERE sees
// only joined rows (a nest row the WHERE refuses still matched).
TEST_F(Joins, ANestOfTablesBehindAnOuterJoinIsMatchedOrNullAsAWhole) {
  struct Case {
    const char* name;
    JoinType nest_join;
    JoinType inner_join;
    const char* nest_on;
    const char* where;
    const char* expected;
  };
  const Case cases[] = {
      {"left join of an inner join", JoinType::kLeftOuter, JoinType::kInner, "a = x", nullptr,
       "1,NULL,NULL|2,NULL,NULL|3,3,3"},
      {"the ON names the nest's last table", JoinType::kLeftOuter, JoinType::kInner, "a = p", nullptr,
       "1,NULL,NULL|2,NULL,NULL|3,3,3"},
      {"a WHERE over the nest refuses a matched row", JoinType::kLeftOuter, JoinType::kInner, "a = x",
       "x IS NULL OR y > 30", "1,NULL,NULL|2,NULL,NULL"},
      {"left join of a left join", JoinType::kLeftOuter, JoinType::kLeftOuter, "a = x", nullptr,
       "1,1,NULL|2,NULL,NULL|3,3,3"},
      {"WHERE on the inner left join's NULLs", JoinType::kLeftOuter, JoinType::kLeftOuter, "a = x", "p IS NULL",
       "1,1,NULL|2,NULL,NULL"},
      {"inner join of an inner join", JoinType::kInner, JoinType::kInner, "a = p", nullptr, "3,3,3"},
  };
  for (const Case& c : cases) {
    auto& first = IntTable({1, 2, 3});
    auto& second = IntTable({1, 3, 4});
    auto& third = IntTable({3, 4});
    DriverStep opens = Step(2, second, c.nest_join);
    opens.nest_steps = 2;
    opens.nest_condition = ParseCondition(c.nest_on);
    EXPECT_EQ(Run({Step(1, first), opens, Step(3, third, c.inner_join, "x = p")}, {"a", "x", "p"}, c.where),
              c.expected)
        << c.name;
  }
}

TEST_F(Joins, HashJoinMeetsKeysOfOtherTypesAsTheNestedLoopDoes) {
  // Each case joins a ON a = x by nested loop and by hash: the same rows,
  // and the hash join reads its table once.
  struct Case {
    const char* name;
    std::vector<std::vector<ValueCell>> outer;
    std::vector<std::vector<ValueCell>> inner;
    const char* expected;
  };
  const Case cases[] = {
      {"INT against VARCHAR digits",
       {{IntCell(0)}, {IntCell(2)}, {IntCell(3)}, {IntCell(7)}},
       {{Varchar("2")}, {Varchar("02")}, {Varchar("3")}, {Varchar("abc")}, {Varchar("9")}},
       // A text that is no number reads as 0, as MySQL compares it.
       "0,abc|2,2|2,02|3,3"},
      {"VARCHAR digits against INT",
       {{Varchar("2")}, {Varchar("02")}, {Varchar("x")}},
       {{IntCell(2)}, {IntCell(5)}},
       "2,2|02,2"},
      {"BIGINT and DOUBLE against INT",
       {{BigintCell(4)}, {DoubleCell(2.0, ValueType::Double)}, {DoubleCell(2.5, ValueType::Double)}},
       {{IntCell(2)}, {IntCell(4)}},
       "4,4|2,2"},
      {"text through the collation: case and trailing spaces",
       {{Varchar("Kiwi")}, {Varchar("fig")}},
       {{Varchar("kiwi ")}, {Varchar("FIG")}, {Varchar("fog")}},
       "Kiwi,kiwi |fig,FIG"},
      {"text against a number of the outer table",
       {{IntCell(3)}, {Varchar("3")}},
       {{Varchar("3")}, {IntCell(3)}},
       "3,3|3,3|3,3|3,3"},
  };
  for (const Case& c : cases) {
    auto& outer = MakeTable(c.outer);
    auto& inner = MakeTable(c.inner);
    EXPECT_EQ(Run({Step(1, outer), Step(2, inner, JoinType::kInner, "a = x")}, {"a", "x"}), c.expected)
        << c.name << " by nested loop";
    auto& outer2 = MakeTable(c.outer);
    auto& inner2 = MakeTable(c.inner);
    EXPECT_EQ(Run({Step(1, outer2), HashStep(2, inner2, "x", "a", JoinType::kInner, "a = x")}, {"a", "x"}),
              c.expected)
        << c.name << " by hash";
    EXPECT_EQ(inner2.counted->opens, 1u) << c.name;
    EXPECT_EQ(inner2.counted->rows, c.inner.size()) << c.name;
  }
}

TEST_F(Joins, NullKeysAndEmptySidesMatchNothing) {
  struct Case {
    const char* name;
    std::vector<std::vector<ValueCell>> outer;
    std::vector<std::vector<ValueCell>> inner;
    JoinType join;
    const char* expected;
  };
  const Case cases[] = {
      {"NULL probe key, inner", {{NullCell()}, {IntCell(1)}}, {{NullCell()}, {IntCell(1)}}, JoinType::kInner, "1,1"},
      {"NULL probe key, left", {{NullCell()}, {IntCell(1)}}, {{NullCell()}, {IntCell(1)}}, JoinType::kLeftOuter,
       "NULL,NULL|1,1"},
      {"empty build side, inner", {{IntCell(1)}, {IntCell(2)}}, {}, JoinType::kInner, ""},
      {"empty build side, left", {{IntCell(1)}, {IntCell(2)}}, {}, JoinType::kLeftOuter, "1,NULL|2,NULL"},
      {"empty probe side", {}, {{IntCell(1)}}, JoinType::kLeftOuter, ""},
  };
  for (const Case& c : cases) {
    for (StepMethod method : {StepMethod::kNestedLoop, StepMethod::kHashJoin}) {
      auto& outer = MakeTable(c.outer);
      auto& inner = MakeTable(c.inner);
      DriverStep second = method == StepMethod::kHashJoin ? HashStep(2, inner, "x", "a", c.join, "a = x")
                                                          : Step(2, inner, c.join, "a = x");
      EXPECT_EQ(Run({Step(1, outer), second}, {"a", "x"}), c.expected)
          << c.name << (method == StepMethod::kHashJoin ? " by hash" : " by nested loop");
    }
  }
}

TEST_F(Joins, ThreeTablesInJoinOrder) {
  auto& a = IntTable({1, 2, 3});
  auto& x = IntTable({1, 2, 2});
  auto& p = IntTable({2, 3});
  // a JOIN x ON a = x LEFT JOIN p ON x = p, WHERE b < 30: each step checks
  // what it can, and the conditions on later tables wait for them.
  EXPECT_EQ(Run({Step(1, a), Step(2, x, JoinType::kInner, "a = x"), Step(3, p, JoinType::kLeftOuter, "x = p")},
                {"a", "x", "p"}, "b < 30"),
            "1,1,NULL|2,2,2|2,2,2");
  // The inner tables are read once per row that reaches them.
  EXPECT_EQ(x.counted->opens, 2u);  // a = 1, 2 pass b < 30
  EXPECT_EQ(p.counted->opens, 3u);  // three rows of a JOIN x
  // The same by hash: p is read once, before the block runs.
  auto& a2 = IntTable({1, 2, 3});
  auto& x2 = IntTable({1, 2, 2});
  auto& p2 = IntTable({2, 3});
  EXPECT_EQ(Run({Step(1, a2), HashStep(2, x2, "x", "a", JoinType::kInner, "a = x"),
                 HashStep(3, p2, "p", "x", JoinType::kLeftOuter, "x = p")},
                {"a", "x", "p"}, "b < 30"),
            "1,1,NULL|2,2,2|2,2,2");
  EXPECT_EQ(p2.counted->opens, 1u);
  EXPECT_EQ(x2.counted->opens, 1u);
}

// The planner's join position of every predicate of a condition, depth
// first and left before right, from `positions` (its last entry repeats).
void MarkPositions(ExprEvaluator& evaluator, uint32_t node, const std::vector<uint8_t>& positions, size_t& next) {
  const auto n = LoadRecord<CondNodeRecord>(evaluator.At(node, sizeof(CondNodeRecord)));
  for (const auto& [kind, handle] : {std::pair{n.left_kind, n.left}, std::pair{n.right_kind, n.right}}) {
    if (handle == 0 || kind == 2 || kind == kNoRightOperand) continue;
    if (kind == kOperandIsNode) {
      MarkPositions(evaluator, handle, positions, next);
      continue;
    }
    uint8_t* place = evaluator.At(handle, sizeof(ConditionPredicate));
    place[kPredicateJoinPosition] = positions[std::min(next++, positions.size() - 1)];
  }
}

TEST_F(Joins, StepsTakeTheAnswersOfEarlierStepsAndDecideTheirOwn) {
  // Each block runs twice: predicates checked in full at every step, and
  // with the planner's join positions, where a step takes the answers an
  // earlier step left and waits for later ones. Both give the same rows.
  struct Case {
    const char* name;
    const char* on2;  // ON of step 2 (LEFT JOIN when set), its predicates at positions 2, 1
    const char* where;
    std::vector<uint8_t> positions;  // of the WHERE's predicates, in order
    const char* expected;
  };
  const Case cases[] = {
      {"one term per step", nullptr, "a > 1 AND x < 3 AND p = a", {1, 2, 3},
       "2,1,2|2,2,2|2,2,2|3,1,3|3,2,3|3,2,3"},
      // An OR decided at the first step skips its other side there and at
      // every later step.
      {"OR across steps", nullptr, "(a = 1 OR x = 1) AND (p = 2 OR a = 3)", {1, 2, 3, 1},
       "1,1,2|1,2,2|1,2,2|2,1,2|3,1,2|3,1,3"},
      {"NOT over terms of two steps", nullptr, "NOT (a = 2 AND p = 3)", {1, 3},
       "1,1,2|1,1,3|1,2,2|1,2,3|1,2,2|1,2,3|2,1,2|2,2,2|2,2,2|3,1,2|3,1,3|3,2,2|3,2,3|3,2,2|3,2,3"},
      // ON terms over the outer table are never checked at its step: they
      // are decided again at the inner one.
      {"LEFT JOIN with an outer term in ON", "x = a AND a > 1", "p > 2 OR x IS NULL", {3, 2},
       "1,NULL,2|1,NULL,3|2,2,3|2,2,3|3,NULL,2|3,NULL,3"},
      {"LEFT JOIN, WHERE on its NULL rows", "x = a", "x IS NULL AND p = 3", {2, 3}, "3,NULL,3"},
      // A position past the join's last step still decides at the last.
      {"position past the last step", nullptr, "a = 2 AND x = 2", {1, 9}, "2,2,2|2,2,3|2,2,2|2,2,3"},
  };
  for (const Case& c : cases) {
    std::string answers[2];
    for (const bool positions : {false, true}) {
      auto& a = IntTable({1, 2, 3});
      auto& x = IntTable({1, 2, 2});
      auto& p = IntTable({2, 3});
      std::vector<DriverStep> steps = {Step(1, a), c.on2 != nullptr ? Step(2, x, JoinType::kLeftOuter, c.on2) : Step(2, x),
                                       Step(3, p)};
      if (c.on2 == nullptr) steps[1].join = JoinType::kInner;
      steps[2].join = JoinType::kInner;
      DriverBlock block;
      block.steps = steps.data();
      block.step_count = 3;
      block.where = ParseCondition(c.where);
      size_t next = 0;
      MarkPositions(checker_.evaluator, block.where, c.positions, next);
      if (c.on2 != nullptr) {
        next = 0;
        MarkPositions(checker_.evaluator, steps[1].on_condition, {2, 1}, next);
      }
      block.positions_follow_steps = positions;
      answers[positions ? 1 : 0] = RunBlock(block, {"a", "x", "p"});
    }
    EXPECT_EQ(answers[0], answers[1]) << c.name;
    EXPECT_EQ(answers[1], c.expected) << c.name;
  }
}

TEST_F(Joins, BlocksTheDriverRefuses) {
  auto& a = IntTable({1});
  auto& x = IntTable({1});
  DriverStep merge = Step(2, x, JoinType::kInner, "a = x");
  merge.method = StepMethod::kMergeJoin;
  EXPECT_EQ(Run({Step(1, a), merge}, {"a"}), "code " + std::to_string(kUnderDevelopment));
  DriverStep first_with_on = Step(1, a);
  first_with_on.on_condition = ParseCondition("a = 1");
  EXPECT_EQ(Run({first_with_on}, {"a"}), "code " + std::to_string(kJoinTypeError));
  EXPECT_EQ(Run({Step(1, a), Step(1, x, JoinType::kInner)}, {"a"}), "code " + std::to_string(kBadArgument));
  EXPECT_EQ(Run({}, {"a"}), "code " + std::to_string(kBadArgument));
}

TEST_F(Joins, ABuildSidePastTheStatementMemoryFailsTheStatement) {
  std::vector<std::vector<ValueCell>> rows;
  const std::string filler(200, 'f');
  for (int i = 0; i < 2000; ++i) rows.push_back({IntCell(i), BytesCell(ValueType::Varchar, filler.data(), 200)});
  auto& a = IntTable({1, 2});
  auto& big = MakeTable(rows);
  StatementMemoryBudget small(64 * 1024);
  EXPECT_EQ(Run({Step(1, a), HashStep(2, big, "x", "a", JoinType::kInner, "a = x")}, {"a", "x"}, nullptr, {}, &small),
            "code " + std::to_string(kStatementMemoryLimit));
  EXPECT_TRUE(small.Exceeded());
  // With room the same join runs.
  auto& a2 = IntTable({1, 2});
  auto& big2 = MakeTable(rows);
  StatementMemoryBudget enough;
  EXPECT_EQ(Run({Step(1, a2), HashStep(2, big2, "x", "a", JoinType::kInner, "a = x")}, {"a", "x"}, nullptr, {}, &enough),
            "1,1|2,2");
}

}  // namespace
}  // namespace trelun
