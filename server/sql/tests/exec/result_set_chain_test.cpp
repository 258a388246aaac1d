// UNION, INTERSECT and EXCEPT chains merged from finished blocks.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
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
  // A NULL in a block's rows, read back as "N".
  static constexpr int32_t kNull = INT32_MIN;

  static ValueCell Cell(int32_t v) { return v == kNull ? NullCell() : IntCell(v); }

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
        EXPECT_EQ(Add(rows, {Cell(a), IntCell(b)}, id), 0);
      }
      EXPECT_EQ(rows.FinishQueryBlock(), 0);
      const uint8_t before = k == 0 ? 0 : ops[k - 1];
      const uint8_t after = k < ops.size() ? ops[k] : 0;
      const int32_t code = chain.Merge(rows, before, after);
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
      out += (out.empty() ? "" : ",") + (row[0].type == ValueType::Null ? "N" : std::to_string(row[0].Int()));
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
  int32_t MergeBlock(ResultSetChain& chain, const BlockSpec& spec, const Pairs& pairs, uint8_t before, uint8_t after,
                     const DriverLimit& taken, bool orders_chain) {
    CQueryDataID rows;
    Bind(rows);
    EXPECT_EQ(rows.SetQuery(Block(spec)), 0);
    uint64_t id = 0;
    for (const auto& [a, b] : pairs) EXPECT_EQ(Add(rows, {IntCell(a), IntCell(b)}, ++id), 0);
    EXPECT_EQ(rows.FinishQueryBlock(), 0);
    return chain.Merge(rows, before, after, taken, orders_chain);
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

// The multiset each chain gives, worked out on value counts: the runs of
// INTERSECT operands first, then the other operators left to right.
std::map<int32_t, uint64_t> Expected(const std::vector<std::vector<int32_t>>& blocks,
                                     const std::vector<uint8_t>& ops) {
  using Counts = std::map<int32_t, uint64_t>;
  const auto counts = [](const std::vector<int32_t>& rows) {
    Counts c;
    for (int32_t v : rows) ++c[v];
    return c;
  };
  const auto apply = [](uint8_t op, const Counts& l, const Counts& r) {
    Counts out;
    Counts both = l;
    for (const auto& [v, n] : r) both[v] += 0;
    for (const auto& [v, unused] : both) {
      const uint64_t a = l.count(v) != 0 ? l.at(v) : 0;
      const uint64_t b = r.count(v) != 0 ? r.at(v) : 0;
      uint64_t n = 0;
      if (op == kSetOpUnionAll) n = a + b;
      if (op == kSetOpUnion) n = a + b > 0;
      if (op == kSetOpIntersect) n = a > 0 && b > 0;
      if (op == kSetOpIntersectAll) n = a < b ? a : b;
      if (op == kSetOpExcept) n = a > 0 && b == 0;
      if (op == kSetOpExceptAll) n = a > b ? a - b : 0;
      if (n != 0) out[v] = n;
    }
    return out;
  };
  std::vector<Counts> terms = {counts(blocks[0])};
  std::vector<uint8_t> joins;
  for (size_t k = 0; k < ops.size(); ++k) {
    if (ops[k] == kSetOpIntersect || ops[k] == kSetOpIntersectAll) {
      terms.back() = apply(ops[k], terms.back(), counts(blocks[k + 1]));
    } else {
      joins.push_back(ops[k]);
      terms.push_back(counts(blocks[k + 1]));
    }
  }
  Counts result = terms[0];
  for (size_t k = 0; k < joins.size(); ++k) result = apply(joins[k], result, terms[k + 1]);
  return result;
}

std::string CountsText(const std::map<int32_t, uint64_t>& counts) {
  std::string out;
  for (const auto& [v, n] : counts) {
    for (uint64_t k = 0; k < n; ++k) out += (out.empty() ? "" : ",") + (v == INT32_MIN ? "N" : std::to_string(v));
  }
  return out;
}

// INTERSECT binds tighter than UNION and EXCEPT, which join left to right;
// the forms without ALL remove equal rows, NULLs among them, from their
// result.
TEST_F(ResultChain, OperatorsBindAndCountAsTheStandardSays) {
  constexpr uint8_t U = kSetOpUnion, UA = kSetOpUnionAll, I = kSetOpIntersect, IA = kSetOpIntersectAll,
                    E = kSetOpExcept, EA = kSetOpExceptAll;
  struct Case {
    std::vector<Rows> blocks;
    std::vector<uint8_t> ops;
    const char* result;
  };
  const Case cases[] = {
      // SELECT 1 UNION ALL SELECT 1 EXCEPT SELECT 2
      {{{1}, {1}, {2}}, {UA, E}, "1"},
      // SELECT 1 UNION ALL SELECT 2 INTERSECT SELECT 2 UNION ALL SELECT 2
      {{{1}, {2}, {2}, {2}}, {UA, I, UA}, "1,2,2"},
      {{{1, 1, 2}, {1, 1, 1, 3}}, {IA}, "1,1"},
      {{{1, 1, 1, 2}, {1, 3}}, {EA}, "1,1,2"},
      {{{1, 1, 2}, {1}}, {E}, "2"},
      {{{1, 1, 2}, {3}}, {E}, "1,2"},
      {{{1, 1, 2}, {1, 1}}, {I}, "1"},
      {{{kNull, kNull, 1}, {kNull}}, {I}, "N"},
      {{{kNull, kNull, 1}, {kNull}}, {E}, "1"},
      {{{kNull, kNull, 1}, {kNull}}, {EA}, "N,1"},
      {{{kNull}, {kNull}}, {U}, "N"},
      {{{kNull}, {kNull}}, {UA}, "N,N"},
      // A term of INTERSECT operands at the start, in the middle, at the end.
      {{{1, 2}, {2, 3}, {5}}, {I, UA}, "2,5"},
      {{{5}, {1, 2}, {2, 3}, {2, 9}}, {E, I, I}, "5"},
      {{{2}, {1, 2}, {2, 3}}, {E, I}, ""},
      {{{2, 2, 4}, {1, 2}, {2, 3}}, {EA, IA}, "2,4"},
      {{{7}, {1, 2}, {2, 3}, {3}, {3}}, {UA, I, UA, I}, "2,3,7"},
      // EXCEPT joins left to right: (a EXCEPT b) EXCEPT c, (a EXCEPT b) UNION c.
      {{{1, 2, 3}, {1}, {2}}, {E, E}, "3"},
      {{{1, 2}, {1}, {1}}, {E, U}, "1,2"},
      {{{1, 1}, {1}, {1, 1}}, {EA, UA}, "1,1,1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Chain(c.blocks, c.ops), c.result) << c.result;
    EXPECT_EQ(CountsText(Expected(c.blocks, c.ops)), c.result) << "the model disagrees: " << c.result;
  }
}

// Random chains over few values, NULL among them, against the counts.
TEST_F(ResultChain, RandomChainsMatchTheCounts) {
  const uint8_t ops[] = {kSetOpUnion,        kSetOpUnionAll, kSetOpIntersect,
                         kSetOpIntersectAll, kSetOpExcept,   kSetOpExceptAll};
  const int32_t values[] = {kNull, 1, 2, 3};
  std::mt19937 random(128);
  for (int round = 0; round < 400; ++round) {
    std::vector<Rows> blocks(1 + random() % 5);
    for (Rows& block : blocks) {
      block.resize(random() % 6);
      for (int32_t& v : block) v = values[random() % 4];
    }
    std::vector<uint8_t> chosen;
    for (size_t k = 1; k < blocks.size(); ++k) chosen.push_back(ops[random() % 6]);
    ASSERT_EQ(Chain(blocks, chosen), CountsText(Expected(blocks, chosen))) << "round " << round;
  }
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
    ASSERT_EQ(MergeBlock(chain, first, {{5, 0}, {1, 0}, {3, 0}}, 0, c.op, c.first, false), 0);
    ASSERT_EQ(MergeBlock(chain, second, {{4, 0}, {3, 0}, {2, 0}}, c.op, 0, c.second, false), 0);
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
  ASSERT_EQ(MergeBlock(chain, first, {{3, 7}, {1, 7}}, 0, kSetOpUnion, {}, true), 0);
  ASSERT_EQ(MergeBlock(chain, hidden_first, {{2, 9}, {1, 8}}, kSetOpUnion, kSetOpUnion, {}, true), 0);
  EXPECT_EQ(Read(chain), "1,2,3");
  EXPECT_EQ(chain.Count(), 3u) << "the row 1 of the second block is the first block's";
  EXPECT_EQ(MergeBlock(chain, all_visible, {{4, 4}}, kSetOpUnion, 0, {}, true), kBadArgument);
}

}  // namespace
}  // namespace trelun
