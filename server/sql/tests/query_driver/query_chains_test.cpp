// Chains of query blocks joined by set operations: the blocks run in the
// order written, each into its own container, and merge into one result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/query_chain.h"
#include "server/sql/tests/query_driver/driver_fixture.h"

namespace trelun {
namespace {

class QueryChains : public testing::DriverFixture, public IQueryBlockRun {
 protected:
  // Block k reads table k's column a by the driver.
  int32_t RunBlock(uint32_t block, const QueryBlock&, CQueryDataID& rows, DriverLimit&) override {
    ran_.push_back(block);
    const size_t k = ran_.size() - 1;
    if (k >= tables_.size()) return kBadArgument;
    BlockSpec spec;
    spec.items = {"a"};
    Bind(rows);
    if (int32_t code = rows.SetQuery(Block(spec)); code != kOk) return code;
    DriverStep step = Step(1, tables_[k]);
    DriverBlock driven;
    driven.steps = &step;
    driven.step_count = 1;
    QueryDriver driver(checker_, rows, nullptr);
    if (int32_t code = driver.Run(driven); code != kOk) return code;
    return rows.FinishQueryBlock();
  }

  // Blocks chained by `ops`, one more block than operators: the first.
  uint32_t Chain(const std::vector<uint8_t>& ops) {
    uint32_t next = 0;
    blocks_.assign(ops.size() + 1, 0);
    for (size_t k = ops.size() + 1; k-- > 0;) {
      QueryBlock query{};
      if (k < ops.size()) {
        SetOperationLink link{};
        link.op = ops[k];
        link.right = next;
        query.set_link = Store(link);
      }
      next = Store(query);
      blocks_[k] = next;
    }
    return next;
  }
  std::string Result(ResultSetChain& chain) {
    std::string out;
    EXPECT_EQ(chain.MoveFirst(), kOk);
    for (;;) {
      const ValueCell* row = nullptr;
      EXPECT_EQ(chain.NextRow(&row), kOk);
      if (row == nullptr) break;
      out += (out.empty() ? "" : ",") + std::to_string(row[0].Int());
    }
    return out;
  }

  std::vector<uint32_t> ran_;
  std::vector<uint32_t> blocks_;
};

TEST_F(QueryChains, BlocksRunInOrderAndMerge) {
  struct Case {
    const char* name;
    std::vector<uint8_t> ops;
    const char* expected;
  };
  const Case cases[] = {
      {"UNION, UNION", {kSetOpUnion, kSetOpUnion}, "1,2,3,4,5"},
      {"UNION ALL, UNION ALL", {kSetOpUnionAll, kSetOpUnionAll}, "1,2,2,3,3,3,4,5"},
      {"UNION, EXCEPT", {kSetOpUnion, kSetOpExcept}, "1,2"},
      // INTERSECT first: {2,2,3} UNION ALL ({1,3} INTERSECT {3,4,5}).
      {"UNION ALL, INTERSECT", {kSetOpUnionAll, kSetOpIntersect}, "2,2,3,3"},
      {"INTERSECT ALL, EXCEPT", {kSetOpIntersectAll, kSetOpExcept}, ""},
      {"EXCEPT ALL, UNION ALL", {kSetOpExceptAll, kSetOpUnionAll}, "2,2,3,4,5"},
      {"a block alone keeps its rows", {}, "2,2,3"},
  };
  for (const Case& c : cases) {
    tables_.clear();
    ran_.clear();
    IntTable({2, 2, 3});
    IntTable({1, 3});
    IntTable({3, 4, 5});
    const uint32_t first = Chain(c.ops);
    ResultSetChain chain;
    ASSERT_EQ(ExecuteQueryChain(checker_.evaluator, first, *this, nullptr, chain), kOk) << c.name;
    EXPECT_EQ(Result(chain), c.expected) << c.name;
    EXPECT_EQ(ran_, blocks_) << c.name;
  }
}

TEST_F(QueryChains, AFailingBlockEndsTheChain) {
  IntTable({1});  // only the first block has a table
  const uint32_t first = Chain({kSetOpUnion, kSetOpUnion});
  ResultSetChain chain;
  EXPECT_EQ(ExecuteQueryChain(checker_.evaluator, first, *this, nullptr, chain), kBadArgument);
  EXPECT_EQ(ran_.size(), 2u);  // the third never ran
  EXPECT_EQ(ExecuteQueryChain(checker_.evaluator, 0xFFFFFF0, *this, nullptr, chain), kInvalidExpression);
}

}  // namespace
}  // namespace trelun
