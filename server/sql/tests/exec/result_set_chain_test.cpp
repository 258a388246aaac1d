// UNION, INTERSECT and EXCEPT chains merged from finished blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/sql/exec/result_set_chain.h"
#include "server/sql/tests/exec/result_set_fixture.h"

namespace trelun {
namespace {

class ResultChain : public testing::ResultSetFixture {
 protected:
  using Rows = std::vector<int32_t>;

  // Runs the chain first OP second OP third ... over blocks of one item a
  // (and a hidden b that never tells rows apart).
  std::string Chain(const std::vector<Rows>& blocks, const std::vector<uint8_t>& ops) {
    ResultSetChain chain;
    for (size_t k = 0; k < blocks.size(); ++k) {
      CQueryDataID rows;
      Bind(rows);
      BlockSpec spec;
      spec.items = {"a", "b"};
      spec.hidden = {1};
      EXPECT_EQ(rows.SetQuery(Block(spec)), 0);
      uint64_t id = 0;
      for (int32_t v : blocks[k]) {
        ++id;
        EXPECT_EQ(Add(rows, {IntCell(v), IntCell(static_cast<int32_t>(id))}, id), 0);
      }
      EXPECT_EQ(rows.FinishQueryBlock(), 0);
      const uint8_t op = k == 0 ? ops[0] : ops[k - 1];
      const int32_t code = chain.Merge(rows, op, k == 0);
      if (code != 0) return "code " + std::to_string(code);
    }
    std::string out;
    EXPECT_EQ(chain.MoveFirst(), 0);
    while (true) {
      const ValueCell* row = nullptr;
      EXPECT_EQ(chain.NextRow(&row), 0);
      if (row == nullptr) break;
      out += (out.empty() ? "" : ",") + std::to_string(row[0].Int());
    }
    EXPECT_EQ(chain.Count(), out.empty() ? 0u : static_cast<uint32_t>(std::count(out.begin(), out.end(), ',') + 1));
    return out;
  }
};

TEST_F(ResultChain, SetOperations) {
  struct Case {
    std::vector<Rows> blocks;
    std::vector<uint8_t> ops;
    const char* result;
  };
  const Case cases[] = {
      {{{3, 1, 2}, {2, 4}}, {kSetOpUnion}, "1,2,3,4"},
      {{{3, 1, 2}, {2, 4}}, {kSetOpUnionAll}, "1,2,2,3,4"},
      {{{3, 1, 1}, {}}, {kSetOpUnion}, "1,3"},
      {{{3, 1, 2, 5}, {2, 5, 6}}, {kSetOpIntersect}, "2,5"},
      {{{3, 1, 2, 5}, {2, 5, 6}}, {kSetOpExcept}, "1,3"},
      {{{3, 1, 2}, {}}, {kSetOpIntersect}, ""},
      {{{3, 1, 2}, {}}, {kSetOpExcept}, "1,2,3"},
      // Marks of one step do not leak into the next.
      {{{1, 2, 3, 4}, {2, 3, 4}, {3}}, {kSetOpIntersect, kSetOpIntersect}, "3"},
      {{{1, 2, 3, 4}, {2, 3}, {9}}, {kSetOpIntersect, kSetOpExcept}, "2,3"},
      {{{1, 2}, {2}, {7, 1}}, {kSetOpExcept, kSetOpUnion}, "1,7"},
  };
  for (const Case& c : cases) EXPECT_EQ(Chain(c.blocks, c.ops), c.result) << c.result;
}

}  // namespace
}  // namespace trelun
