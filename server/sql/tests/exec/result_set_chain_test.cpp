// UNION, INTERSECT and EXCEPT chains merged from finished blocks.
#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/result_set_chain.h"
#include "server/sql/tests/exec/result_set_fixture.h"

namespace trelun {
namespace {

class ResultChain : public testing::ResultSetFixture {
 protected:
  using Rows = std::vector<int32_t>;
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  static constexpr uint64_t kAll = ~uint64_t{0};

  // Runs the chain first OP second OP third ... over blocks of one item a
  // (and a hidden b that never tells rows apart).
  std::string Chain(const std::vector<Rows>& blocks, const std::vector<uint8_t>& ops) {
    std::vector<Pairs> pairs;
    for (const Rows& block : blocks) {
      pairs.emplace_back();
      for (int32_t v : block) pairs.back().emplace_back(v, static_cast<int32_t>(pairs.back().size() + 1));
    }
    return Run(pairs, ops, {}, true);
  }

  // Runs the chain over blocks of items a and b, the first block holding
  // the ORDER BY `order` of the whole chain, read past `offset` rows and
  // no more than `count`; rows read as "a" or "a:b".
  std::string Run(const std::vector<Pairs>& blocks, const std::vector<uint8_t>& ops, const std::vector<Key>& order,
                  bool hide_b, uint64_t offset = 0, uint64_t count = kAll) {
    ResultSetChain chain;
    chain.Limit(offset, count);
    for (size_t k = 0; k < blocks.size(); ++k) {
      CQueryDataID rows;
      Bind(rows);
      BlockSpec spec;
      spec.items = {"a", "b"};
      if (hide_b) spec.hidden = {1};
      if (k == 0) spec.order_by = order;
      EXPECT_EQ(rows.SetQuery(Block(spec)), 0);
      uint64_t id = 0;
      for (const auto& [a, b] : blocks[k]) {
        ++id;
        EXPECT_EQ(Add(rows, {IntCell(a), IntCell(b)}, id), 0);
      }
      EXPECT_EQ(rows.FinishQueryBlock(), 0);
      const uint8_t op = k == 0 ? ops[0] : ops[k - 1];
      const int32_t code = chain.Merge(rows, op, k == 0);
      if (code != 0) return "code " + std::to_string(code);
    }
    std::string out;
    EXPECT_EQ(chain.MoveFirst(), 0);
    uint32_t read = 0;
    while (true) {
      const ValueCell* row = nullptr;
      EXPECT_EQ(chain.NextRow(&row), 0);
      if (row == nullptr) break;
      ++read;
      out += (out.empty() ? "" : ",") + std::to_string(row[0].Int());
      if (!hide_b) out += ":" + std::to_string(row[1].Int());
    }
    if (offset == 0 && count == kAll) {
      EXPECT_EQ(chain.Count(), read);
    }
    EXPECT_EQ(chain.MoveFirst(), 0);
    const ValueCell* again = nullptr;
    EXPECT_EQ(chain.NextRow(&again), 0);
    EXPECT_EQ(again == nullptr, out.empty()) << "a second read starts over";
    return out;
  }
  // One finished block of items `spec` and rows `pairs` merged into `chain`.
  int32_t MergeBlock(ResultSetChain& chain, const BlockSpec& spec, const Pairs& pairs, uint8_t op, bool first,
                     const DriverLimit& taken, bool orders_chain) {
    CQueryDataID rows;
    Bind(rows);
    EXPECT_EQ(rows.SetQuery(Block(spec)), 0);
    uint64_t id = 0;
    for (const auto& [a, b] : pairs) EXPECT_EQ(Add(rows, {IntCell(a), IntCell(b)}, ++id), 0);
    EXPECT_EQ(rows.FinishQueryBlock(), 0);
    return chain.Merge(rows, op, first, taken, orders_chain);
  }

  // The chain's rows, their first visible cell each.
  static std::string Read(ResultSetChain& chain) {
    std::string out;
    EXPECT_EQ(chain.MoveFirst(), 0);
    for (const ValueCell* row = nullptr; chain.NextRow(&row) == 0 && row != nullptr;) {
      uint32_t cell = 0;
      while (chain.Hidden(cell)) ++cell;
      out += (out.empty() ? "" : ",") + std::to_string(row[cell].Int());
    }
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

// The ORDER BY after the last block, kept on the first, orders the whole
// chain: its keys in their directions, the other columns ascending after
// them; duplicates still go by every visible column.
TEST_F(ResultChain, OrderOfTheFirstBlockOrdersTheChain) {
  constexpr uint8_t kDesc = kOrderDescending;
  struct Case {
    std::vector<Pairs> blocks;
    std::vector<uint8_t> ops;
    std::vector<Key> order;
    const char* result;
  };
  const Case cases[] = {
      {{{{3, 0}, {1, 0}}, {{2, 0}, {4, 0}, {1, 0}}}, {kSetOpUnion}, {{0, kDesc}}, "4:0,3:0,2:0,1:0"},
      {{{{3, 0}, {1, 0}}, {{2, 0}, {4, 0}, {1, 0}}}, {kSetOpUnionAll}, {{0, kDesc}}, "4:0,3:0,2:0,1:0,1:0"},
      {{{{1, 5}, {2, 5}}, {{1, 6}, {2, 4}}}, {kSetOpUnion}, {{0}, {1, kDesc}}, "1:6,1:5,2:5,2:4"},
      {{{{1, 5}, {2, 5}}, {{1, 6}, {2, 4}}}, {kSetOpUnion}, {{1, kDesc}, {0, kDesc}}, "1:6,2:5,1:5,2:4"},
      // A key on b alone: rows equal in b come ascending by a.
      {{{{2, 1}, {1, 1}}, {{3, 0}, {0, 1}}}, {kSetOpUnion}, {{1, kDesc}}, "0:1,1:1,2:1,3:0"},
      {{{{1, 1}, {2, 2}, {3, 3}}, {{2, 2}, {3, 3}}, {{9, 9}}}, {kSetOpIntersect, kSetOpUnion}, {{0, kDesc}},
       "9:9,3:3,2:2"},
      {{{{1, 1}, {2, 2}, {3, 3}}, {{2, 2}}}, {kSetOpExcept}, {{0, kDesc}}, "3:3,1:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.blocks, c.ops, c.order, false), c.result) << c.result;
}

// The LIMIT kept on the first block counts the chain's rows, after the
// duplicates are gone and the rows are ordered.
TEST_F(ResultChain, LimitCountsTheChainsRows) {
  const std::vector<Pairs> blocks = {{{5, 0}, {1, 0}, {3, 0}}, {{4, 0}, {3, 0}, {2, 0}}};
  const std::vector<Key> desc = {{0, kOrderDescending}};
  struct Case {
    uint8_t op;
    uint64_t offset;
    uint64_t count;
    const char* result;
  };
  const Case cases[] = {
      {kSetOpUnion, 0, 2, "5:0,4:0"},
      {kSetOpUnion, 2, 2, "3:0,2:0"},
      {kSetOpUnionAll, 2, 2, "3:0,3:0"},
      {kSetOpUnion, 4, kAll, "1:0"},
      {kSetOpUnion, 0, 9, "5:0,4:0,3:0,2:0,1:0"},
      {kSetOpUnion, 7, 1, ""},
      {kSetOpUnion, 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(blocks, {c.op}, desc, false, c.offset, c.count), c.result) << c.offset << " " << c.count;
  }
}

// A block's own LIMIT chooses which of its rows, in its own order, enter
// the chain; the first block's ORDER BY orders only its own rows when it
// was written inside its parentheses.
TEST_F(ResultChain, ABlocksOwnLimitChoosesItsRows) {
  struct Case {
    uint8_t op;
    DriverLimit first;
    DriverLimit second;
    const char* result;
  };
  const Case cases[] = {
      {kSetOpUnion, {0, 2}, {1, 1}, "3,5"},
      {kSetOpUnionAll, {0, 2}, {1, 1}, "3,3,5"},
      {kSetOpUnion, {0, 0}, {}, "2,3,4"},
      {kSetOpUnion, {2, 5}, {0, 0}, "1"},
      {kSetOpUnionAll, {}, {5, 1}, "1,3,5"},
      {kSetOpExcept, {}, {0, 1}, "1,3,5"},
      {kSetOpExcept, {}, {1, 2}, "1,5"},
      {kSetOpIntersect, {0, 2}, {1, 2}, "3"},
  };
  for (const Case& c : cases) {
    ResultSetChain chain;
    BlockSpec first;
    first.items = {"a", "b"};
    first.hidden = {1};
    first.order_by = {{0, kOrderDescending}};
    BlockSpec second = first;
    second.order_by = {{0}};
    ASSERT_EQ(MergeBlock(chain, first, {{5, 0}, {1, 0}, {3, 0}}, c.op, true, c.first, false), 0);
    ASSERT_EQ(MergeBlock(chain, second, {{4, 0}, {3, 0}, {2, 0}}, c.op, false, c.second, false), 0);
    EXPECT_EQ(Read(chain), c.result) << static_cast<int>(c.op) << " " << c.first.count << " " << c.second.count;
  }
}

// A block hiding other cells than the first block (its own GROUP BY or
// ORDER BY items) merges by its visible cells; one showing another number
// of cells is refused.
TEST_F(ResultChain, BlocksMergeByTheirVisibleCells) {
  ResultSetChain chain;
  BlockSpec first;
  first.items = {"a", "b"};
  first.hidden = {1};
  BlockSpec hidden_first;
  // Items name the row's columns (a, b): this block shows a behind a
  // hidden b.
  hidden_first.items = {"b", "a"};
  hidden_first.hidden = {0};
  BlockSpec all_visible;
  all_visible.items = {"a", "b"};
  ASSERT_EQ(MergeBlock(chain, first, {{3, 7}, {1, 7}}, kSetOpUnion, true, {}, true), 0);
  ASSERT_EQ(MergeBlock(chain, hidden_first, {{2, 9}, {1, 8}}, kSetOpUnion, false, {}, true), 0);
  EXPECT_EQ(Read(chain), "1,2,3");
  EXPECT_EQ(chain.Count(), 3u) << "the row 1 of the second block is the first block's";
  EXPECT_EQ(MergeBlock(chain, all_visible, {{4, 4}}, kSetOpUnion, false, {}, true), kBadArgument);
}

}  // namespace
}  // namespace trelun
