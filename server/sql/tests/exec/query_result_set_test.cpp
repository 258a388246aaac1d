// The query result set: what a SELECT block's rows become.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/evaluator/boundary_aggregate.h"
#include "server/sql/tests/exec/result_set_fixture.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

class QueryResultSet : public testing::ResultSetFixture {
 protected:
  // The column reference whose first value ends a run of the block last
  // set up in `rows` (its items are MIN or MAX of one column).
  uint32_t StopColumn(CQueryDataID& rows) {
    const BoundaryAggregate aggregate = BoundaryAggregateOf(rows.Evaluator(), item_handles_.empty() ? 0 : item_handles_[0], 1, 0);
    EXPECT_TRUE(aggregate.found);
    return aggregate.column_operand;
  }

  // Runs `spec` over rows of (a, b) and reads the finished result.
  std::string Run(std::vector<std::string> items, const std::vector<std::vector<ValueCell>>& input,
                  std::vector<Key> group_by = {}, std::vector<Key> order_by = {}, bool distinct = false,
                  std::vector<uint32_t> hidden = {}) {
    BlockSpec spec;
    spec.items = std::move(items);
    spec.group_by = std::move(group_by);
    spec.order_by = std::move(order_by);
    spec.distinct = distinct;
    spec.hidden = std::move(hidden);
    CQueryDataID rows;
    return RunOn(rows, spec, input);
  }

  // Runs `spec` in `rows`, whose evaluator it binds.
  std::string RunOn(CQueryDataID& rows, const BlockSpec& spec, const std::vector<std::vector<ValueCell>>& input) {
    Bind(rows);
    const int32_t configured = rows.SetQuery(Block(spec));
    if (configured != 0) return "code " + std::to_string(configured);
    uint64_t id = 0;
    for (const auto& cells : input) {
      const int32_t code = Add(rows, cells, ++id);
      if (code != 0) return "code " + std::to_string(code);
    }
    if (const int32_t code = rows.FinishQueryBlock(); code != 0) return "code " + std::to_string(code);
    const std::string first = Read(rows);
    // Every read of a finished result gives the same rows.
    EXPECT_EQ(Read(rows), first);
    return first;
  }

  // Select items over rows, grouped or not, and the result expected.
  struct Case {
    std::vector<std::string> items;
    std::vector<std::vector<ValueCell>> input;
    std::vector<Key> group_by;
    std::string expected;
  };
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(Run(c.items, c.input, c.group_by), c.expected) << c.items[0] << " .. " << c.items.back();
    }
  }
};

TEST_F(QueryResultSet, AggregatesOverNoRows) {
  EXPECT_EQ(Run({"COUNT(*)", "SUM(a)"}, {}), "0,NULL");
  EXPECT_EQ(Run({"COUNT(*)", "SUM(a)"}, {}, {{0}}), "");
  EXPECT_EQ(Run({"a", "COUNT(*)"}, {}, {{0}}), "");
}

TEST_F(QueryResultSet, Aggregates) {
  const ValueCell n = NullCell();
  const std::vector<std::vector<ValueCell>> rows = {
      {IntCell(1), IntCell(10)}, {IntCell(1), n}, {IntCell(2), IntCell(5)}, {IntCell(1), IntCell(7)}};
  EXPECT_EQ(Run({"COUNT(*)", "SUM(b)", "MIN(b)", "MAX(b)", "COUNT(b)"}, rows), "4,22,5,10,3");
  EXPECT_EQ(Run({"COUNT(DISTINCT a)"}, rows), "2");
  EXPECT_EQ(Run({"a", "COUNT(*)", "SUM(b)"}, rows, {{0}}), "1,3,17|2,1,5");
  EXPECT_EQ(Run({"a", "COUNT(DISTINCT b)"}, {{IntCell(1), IntCell(3)}, {IntCell(1), IntCell(3)},
                                                      {IntCell(2), IntCell(3)}, {IntCell(1), IntCell(4)}}, {{0}}),
            "1,2|2,1");
  EXPECT_EQ(Run({"a", "AVG(b)"}, {{IntCell(1), n}, {IntCell(2), IntCell(3)}, {IntCell(2), IntCell(4)}}, {{0}}),
            "1,NULL|2,3.5000");
}

// Rows in the order of MIN's or MAX's column: the first row that gives
// every item a value ends the run (AddRow answers kResultLimitReached);
// rows whose value is NULL do not, and a run that meets no value ends
// with NULL. Reset forgets the stop.
TEST_F(QueryResultSet, TheFirstValueOfAnOrderedColumnEndsTheRun) {
  const ValueCell n = NullCell();
  struct Case {
    std::vector<std::string> items;
    std::vector<std::vector<ValueCell>> input;
    size_t rows_taken;  // AddRow calls until the stop, or all
    std::string expected;
  };
  const Case cases[] = {
      {{"MIN(b)"}, {{IntCell(1), IntCell(4)}, {IntCell(1), IntCell(9)}}, 1, "4"},
      {{"MIN(b)"}, {{IntCell(1), n}, {IntCell(2), n}, {IntCell(3), IntCell(6)}, {IntCell(4), IntCell(7)}}, 3, "6"},
      {{"MAX(b)", "MAX(b)"}, {{IntCell(1), IntCell(9)}, {IntCell(2), IntCell(3)}}, 1, "9,9"},
      {{"MIN(b)"}, {{IntCell(1), n}, {IntCell(2), n}}, 2, "NULL"},
      {{"MIN(b)"}, {}, 0, "NULL"},
      // Inside expressions of constants: the aggregate's column decides.
      {{"MAX(b) + 1"}, {{IntCell(1), IntCell(9)}, {IntCell(2), IntCell(3)}}, 1, "10"},
      {{"IFNULL(MIN(b), 0) * 2", "7"}, {{IntCell(1), n}, {IntCell(2), IntCell(6)}, {IntCell(3), IntCell(1)}}, 2,
       "12,7"},
      {{"IFNULL(MIN(b), 0) * 2"}, {{IntCell(1), n}}, 1, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items[0] + " over " + std::to_string(c.input.size()) + " rows");
    CQueryDataID rows;
    BlockSpec spec;
    spec.items = c.items;
    Bind(rows);
    ASSERT_EQ(rows.SetQuery(Block(spec)), 0);
    rows.StopAtFirstValue(StopColumn(rows));
    size_t taken = 0;
    uint64_t id = 0;
    for (const auto& cells : c.input) {
      ++taken;
      const int32_t code = Add(rows, cells, ++id);
      if (code == kResultLimitReached) break;
      ASSERT_EQ(code, 0);
    }
    EXPECT_EQ(taken, c.rows_taken);
    ASSERT_EQ(rows.FinishQueryBlock(), 0);
    EXPECT_EQ(Read(rows), c.expected);
  }
  // A container reset runs to the end again.
  const std::vector<std::vector<ValueCell>> two = {{IntCell(1), IntCell(4)}, {IntCell(1), IntCell(2)}};
  CQueryDataID rows;
  BlockSpec spec;
  spec.items = {"MIN(b)"};
  Bind(rows);
  ASSERT_EQ(rows.SetQuery(Block(spec)), 0);
  rows.StopAtFirstValue(StopColumn(rows));
  rows.Reset();
  EXPECT_EQ(RunOn(rows, spec, two), "2");
}

// MIN and MAX read from both ends of a range: two runs into one container,
// each ending at its first value; the aggregates over the rows met are the
// aggregates over the range.
TEST_F(QueryResultSet, TwoRunsFromBothEndsGiveMinAndMax) {
  const ValueCell n = NullCell();
  CQueryDataID rows;
  BlockSpec spec;
  spec.items = {"MIN(b)", "MAX(b) - MIN(b)"};
  Bind(rows);
  ASSERT_EQ(rows.SetQuery(Block(spec)), 0);
  rows.StopAtFirstValue(StopColumn(rows));
  // From the start: NULLs first, then the smallest value.
  EXPECT_EQ(Add(rows, {IntCell(1), n}, 1), 0);
  EXPECT_EQ(Add(rows, {IntCell(2), IntCell(3)}, 2), kResultLimitReached);
  // From the end: the largest value ends the second run at once.
  EXPECT_EQ(Add(rows, {IntCell(9), IntCell(40)}, 9), kResultLimitReached);
  ASSERT_EQ(rows.FinishQueryBlock(), 0);
  EXPECT_EQ(Read(rows), "3,37");
}

// COUNT(DISTINCT a, b) counts the distinct pairs none of whose values is
// NULL, alone, per group and inside an item.
TEST_F(QueryResultSet, CountDistinctOverSeveralArguments) {
  const ValueCell n = NullCell();
  // (a, b): pairs (1,3) twice, (1,4), (2,3), (2,NULL), (NULL,3).
  const std::vector<std::vector<ValueCell>> rows = {{IntCell(1), IntCell(3)}, {IntCell(2), IntCell(3)},
                                                    {IntCell(1), IntCell(3)}, {IntCell(1), IntCell(4)},
                                                    {IntCell(2), n},          {n, IntCell(3)}};
  const std::vector<Case> cases = {
      {{"COUNT(DISTINCT a, b)"}, rows, {}, "3"},
      {{"COUNT(DISTINCT b, a)", "COUNT(DISTINCT a)", "COUNT(DISTINCT b)"}, rows, {}, "3,2,2"},
      {{"a", "COUNT(DISTINCT a, b)"}, rows, {{0}}, "NULL,0|1,2|2,1"},
      {{"COUNT(DISTINCT a, b) * 10 + COUNT(DISTINCT a, a)"}, rows, {}, "32"},
      {{"COUNT(DISTINCT a, b)"}, {}, {}, "0"},
  };
  RunCases(cases);
}

// Items that compute over aggregates are rebuilt once the group is
// complete, from the values their first pass kept.
TEST_F(QueryResultSet, ItemsOverAggregates) {
  const ValueCell n = NullCell();
  const std::vector<std::vector<ValueCell>> rows = {
      {IntCell(1), IntCell(10)}, {IntCell(1), n}, {IntCell(2), IntCell(5)}, {IntCell(1), IntCell(7)}};
  const std::vector<Case> cases = {
      {{"COUNT(*) + 1"}, {}, {}, "1"},
      {{"COUNT(*) + 1", "SUM(a) + 1", "MAX(a) - MIN(a)"}, {}, {}, "1,NULL,NULL"},
      {{"COUNT(*) + 1", "MAX(b) - MIN(b)", "SUM(b) / COUNT(b)"}, rows, {}, "5,5,7.3333"},
      {{"a", "COUNT(*) * 10", "MAX(b) - MIN(b)", "AVG(b) > 8"}, rows, {{0}}, "1,30,3,1|2,10,0,0"},
      // A plain operand and functions around aggregates, per group.
      {{"a", "a + COUNT(*)", "ABS(MIN(b) - MAX(b))", "ROUND(COUNT(b) * 1.5)"}, rows, {{0}}, "1,4,3,3|2,3,0,2"},
      // An average keeps four more fraction digits than its argument, and
      // a product the sum of its operands' fraction digits.
      {{"a", "AVG(b) * 2", "AVG(b) * 1.5", "AVG(b) + AVG(b)"}, rows, {{0}}, "1,17.0000,12.75000,17.0000|2,10.0000,7.50000,10.0000"},
      // A group whose values are all NULL.
      {{"a", "SUM(b) + 1", "COUNT(b) + 1"}, {{IntCell(3), n}, {IntCell(3), n}}, {{0}}, "3,NULL,1"},
      // A grouped block over no rows has no group.
      {{"a", "COUNT(*) + 1"}, {}, {{0}}, ""},
  };
  RunCases(cases);
}

// Each DISTINCT aggregate call inside an expression has its own set per
// group: two calls over the same column, or one beside a plain call, do not
// see each other's values, and one group's values do not hide another's.
TEST_F(QueryResultSet, DistinctAggregatesInsideItems) {
  const ValueCell n = NullCell();
  // (a, b): group 1 has b 3, 3, 4, NULL; group 2 has b 3, 3.
  const std::vector<std::vector<ValueCell>> rows = {{IntCell(1), IntCell(3)}, {IntCell(2), IntCell(3)},
                                                    {IntCell(1), IntCell(3)}, {IntCell(1), IntCell(4)},
                                                    {IntCell(2), IntCell(3)}, {IntCell(1), n}};
  const std::vector<Case> cases = {
      {{"COUNT(DISTINCT a) + 1", "SUM(DISTINCT b) * 2"}, rows, {}, "3,14"},
      {{"COUNT(DISTINCT b) + COUNT(DISTINCT b)", "SUM(DISTINCT b) - SUM(b)"}, rows, {}, "4,-9"},
      {{"a", "COUNT(DISTINCT b) + 1", "SUM(DISTINCT b) * 2", "COUNT(b) - COUNT(DISTINCT b)"},
       rows,
       {{0}},
       "1,3,14,1|2,2,6,1"},
      // A DISTINCT call at the root beside one inside an item.
      {{"a", "COUNT(DISTINCT b)", "ABS(0 - SUM(DISTINCT b))"}, rows, {{0}}, "1,2,7|2,1,3"},
      // Over no rows: COUNT is 0, SUM NULL.
      {{"COUNT(DISTINCT b) + 1", "SUM(DISTINCT b) * 2"}, {}, {}, "1,NULL"},
  };
  RunCases(cases);
}

// Texts kept in the slots outlive the rows they came from; HAVING and
// ORDER BY see the rebuilt values.
TEST_F(QueryResultSet, ItemsOverAggregatesOfText) {
  // Texts as columns hold them, with their NUL.
  const auto text = [](const char* s) {
    return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s) + 1));
  };
  const std::vector<std::vector<ValueCell>> rows = {{IntCell(1), text("pear")}, {IntCell(2), text("fig")},
                                                    {IntCell(1), text("apple")}, {IntCell(2), text("kiwi")},
                                                    {IntCell(1), text("plum")}};
  EXPECT_EQ(Run({"a", "LEAST(MIN(b), 'x')", "LENGTH(MAX(b))", "MIN(b) < MAX(b)", "COUNT(*) - 1"}, rows, {{0}},
                {{4, kOrderAscending}}),
            "2,fig,4,1,1|1,apple,4,1,2");
}

// GROUP_CONCAT per group and over the whole input, at the root of an item
// and inside one; the container ends every group's pieces once.
TEST_F(QueryResultSet, GroupConcatPerGroup) {
  const ValueCell n = NullCell();
  // (a, b, c)
  const std::vector<std::vector<ValueCell>> rows = {{IntCell(1), IntCell(1), IntCell(3)},
                                                    {IntCell(2), IntCell(1), IntCell(1)},
                                                    {IntCell(1), IntCell(2), IntCell(2)},
                                                    {IntCell(3), IntCell(2), IntCell(5)}};
  const std::vector<Case> cases = {
      {{"b", "GROUP_CONCAT(DISTINCT a ORDER BY c DESC SEPARATOR ';')"}, rows, {{0}}, "1,1;2|2,3;1"},
      {{"GROUP_CONCAT(a)", "GROUP_CONCAT(DISTINCT a ORDER BY a)"}, rows, {}, "1,2,1,3,1,2,3"},
      {{"b", "CONCAT('[', GROUP_CONCAT(a ORDER BY c), ']')", "LENGTH(GROUP_CONCAT(c))"}, rows, {{0}},
       "1,[2,1],3|2,[1,3],3"},
      {{"b", "GROUP_CONCAT(a)"}, {{n, IntCell(7)}, {n, IntCell(7)}}, {{0}}, "7,NULL"},
      {{"GROUP_CONCAT(a)", "COUNT(*)"}, {}, {}, "NULL,0"},
  };
  RunCases(cases);
}

TEST_F(QueryResultSet, GroupConcatCutAtTheSessionLimitWarns) {
  CExecuteContext context;
  context.group_concat_max_len = 4;
  BlockSpec spec;
  spec.items = {"GROUP_CONCAT(a)"};
  CQueryDataID rows;
  rows.Evaluator().context = &context;
  EXPECT_EQ(RunOn(rows, spec, {{IntCell(1)}, {IntCell(2)}, {IntCell(3)}}), "1,2,");
  EXPECT_EQ(context.note_code, kGroupConcatCut);
}

// More than 255 aggregate calls in one item are refused before any row.
class AggregateCallsPerItem : public QueryResultSet {
 protected:
  // A block of one item summing `calls` COUNT(*) calls. The tree shares
  // its sub-trees (X + X, doubled), which the walks follow once per path,
  // so that a long item costs a few records.
  QueryBlock BlockOfCounts(uint32_t calls) {
    BlockSpec spec;
    spec.items = {"COUNT(*) + COUNT(*)"};
    const QueryBlock block = Block(spec);
    SelectItem item = LoadRecord<SelectItem>(At(block.first_select_item));
    const auto pair = LoadRecord<ExprNodeRecord>(At(item.expression));
    uint32_t sum = 0;
    uint32_t part = pair.left;  // one call, doubled in each round
    for (uint32_t bit = 1; bit <= calls; bit <<= 1) {
      if ((calls & bit) != 0) sum = sum == 0 ? part : Plus(pair.op, sum, part);
      part = Plus(pair.op, part, part);
    }
    item.expression = sum;
    StoreRecord(At(block.first_select_item), item);
    return block;
  }

  uint32_t Plus(uint8_t op, uint32_t left, uint32_t right) {
    ExprNodeRecord node{};
    node.left_kind = kOperandIsNode;
    node.right_kind = kOperandIsNode;
    node.op = op;
    node.left = left;
    node.right = right;
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena_, sizeof(ExprNodeRecord), place, handle), 0);
    StoreRecord(place, node);
    return handle;
  }
};

TEST_F(AggregateCallsPerItem, MoreThan255AreRefused) {
  {
    CQueryDataID rows;
    Bind(rows);
    ASSERT_EQ(rows.SetQuery(BlockOfCounts(255)), 0);
    ASSERT_EQ(Add(rows, {IntCell(1)}, 1), 0);
    ASSERT_EQ(Add(rows, {IntCell(2)}, 2), 0);
    ASSERT_EQ(rows.FinishQueryBlock(), 0);
    EXPECT_EQ(Read(rows), "510");
  }
  for (uint32_t calls : {256u, 300u}) {
    CQueryDataID rows;
    Bind(rows);
    EXPECT_EQ(rows.SetQuery(BlockOfCounts(calls)), kTooManyAggregateCalls) << calls;
  }
}

TEST_F(QueryResultSet, KeysMustBeSelectItems) {
  EXPECT_EQ(Run({"a"}, {}, {}, {{5}}), "code " + std::to_string(kInvalidField));
  EXPECT_EQ(Run({"a", "COUNT(*)"}, {}, {{7}}), "code " + std::to_string(kInvalidField));
}

TEST_F(QueryResultSet, OrderingAndDistinct) {
  const std::vector<std::vector<ValueCell>> rows = {{IntCell(3), Text("x")}, {IntCell(1), Text("y")},
                                                    {IntCell(3), Text("x")}, {IntCell(2), Text("y")},
                                                    {IntCell(0), Text("Y")}};
  EXPECT_EQ(Run({"a", "b"}, rows, {}, {{0, kOrderDescending}}).substr(0, 4), "3,x|");
  EXPECT_EQ(Run({"b", "a"}, rows, {}, {{0}, {1, kOrderDescending}}), "x,3|x,3|y,2|y,1|Y,0");
  EXPECT_EQ(Run({"a", "b"}, rows, {}, {}, true), "0,Y|1,y|2,y|3,x");
  // Equal under the collation: the first occurrence stays.
  EXPECT_EQ(Run({"b"}, rows, {}, {}, true), "x|y");
  EXPECT_EQ(Run({"b"}, rows, {}, {{0}}, true), "x|y");
  EXPECT_EQ(Run({"a"}, rows), "3|1|3|2|0");
}

TEST_F(QueryResultSet, GroupedWithDistinctAndOrder) {
  const std::vector<std::vector<ValueCell>> rows = {
      {IntCell(1), IntCell(1)}, {IntCell(2), IntCell(1)}, {IntCell(3), IntCell(2)}, {IntCell(3), IntCell(2)}};
  // Groups 1, 2 and 3 give counts 1, 1, 2: DISTINCT over the visible
  // counts keeps the first group of each.
  EXPECT_EQ(Run({"COUNT(*)", "a"}, rows, {{1}}, {{0, kOrderDescending}}, true, {1}), "2,3|1,1");
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// Keeps what each hand-over saw; answers with `answer` from the call
// numbered `limit_call` on.
class RecordingWriter final : public IResultRowsWriter {
 public:
  int32_t WriteRows(CQueryDataID& rows, bool final) override {
    uint32_t seen = 0;
    EXPECT_EQ(rows.MoveFirst(), 0);
    while (true) {
      const uint64_t* ids = nullptr;
      const ValueCell* row = nullptr;
      EXPECT_EQ(rows.NextRow(&ids, &row), 0);
      if (row == nullptr) break;
      EXPECT_NE(ids, nullptr);
      if (ids != nullptr) last_id = ids[0];
      last_value = row[0].Int();
      ++seen;
    }
    calls.push_back(seen);
    finals.push_back(final);
    return calls.size() >= limit_call ? answer : 0;
  }
  std::vector<uint32_t> calls;
  std::vector<bool> finals;
  uint64_t last_id = 0;
  int32_t last_value = 0;
  size_t limit_call = SIZE_MAX;
  int32_t answer = 0;
};

class ResultStreaming : public testing::ResultSetFixture {
 protected:
  // Binds `rows` and configures it for a block of `items` alone.
  void Configure(CQueryDataID& rows, std::vector<std::string> items) {
    Bind(rows);
    BlockSpec spec;
    spec.items = std::move(items);
    ASSERT_EQ(rows.SetQuery(Block(spec)), 0);
  }
};

TEST_F(ResultStreaming, PlainRowsGoOutInBatches) {
  RecordingWriter writer;
  CQueryDataID rows;
  Bind(rows);
  BlockSpec spec;
  spec.items = {"a"};
  ASSERT_EQ(rows.SetQuery(Block(spec)), 0);
  rows.AttachWriter(&writer);
  for (int32_t i = 1; i <= 10000; ++i) ASSERT_EQ(Add(rows, {IntCell(i)}, static_cast<uint64_t>(i)), 0);
  EXPECT_EQ(writer.calls, (std::vector<uint32_t>{4096, 4096}));
  ASSERT_EQ(rows.FinishQueryBlock(), 0);
  ASSERT_EQ(rows.FinishStream(), 0);
  EXPECT_EQ(writer.calls, (std::vector<uint32_t>{4096, 4096, 1808}));
  EXPECT_EQ(writer.finals, (std::vector<bool>{false, false, true}));
  // The rows keep their data ids (one table, no grouping).
  EXPECT_EQ(writer.last_id, 10000u);
  EXPECT_EQ(writer.last_value, 10000);
  EXPECT_EQ(rows.GetResultCount(), 10000u);
}

TEST_F(ResultStreaming, LimitOrFailureOfTheWriterEndsTheRun) {
  for (const int32_t answer : {kResultLimitReached, static_cast<int32_t>(kOutOfMemory)}) {
    RecordingWriter writer;
    writer.limit_call = 1;
    writer.answer = answer;
    CQueryDataID rows;
    Bind(rows);
    BlockSpec spec;
    spec.items = {"a"};
    ASSERT_EQ(rows.SetQuery(Block(spec)), 0);
    rows.AttachWriter(&writer);
    int32_t code = 0;
    int32_t added = 0;
    while (code == 0 && added < 10000) {
      ++added;
      code = Add(rows, {IntCell(added)}, static_cast<uint64_t>(added));
    }
    EXPECT_EQ(code, answer);
    EXPECT_EQ(added, 4096);
  }
}

TEST_F(ResultStreaming, MarkerRowAndDataIds) {
  CQueryDataID rows;
  Bind(rows);
  BlockSpec spec;
  spec.items = {"a", "b"};
  ASSERT_EQ(rows.SetQuery(Block(spec)), 0);
  EXPECT_EQ(rows.AddDataID(7), 1);
  RowSlot none{};
  const uint64_t all_null = CQueryDataID::kAllNullCombination;
  ASSERT_EQ(rows.AddRow(&none, &all_null), 0);
  const uint64_t skipped = uint64_t{1} << 63;
  ASSERT_EQ(rows.AddRow(&none, &skipped), 0);
  ASSERT_EQ(rows.FinishQueryBlock(), 0);
  ASSERT_EQ(rows.GetRecordCount(), 1u);
  ASSERT_EQ(rows.MoveFirst(), 0);
  const uint64_t* ids = nullptr;
  const ValueCell* row = nullptr;
  ASSERT_EQ(rows.NextRow(&ids, &row), 0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(static_cast<int>(row[0].type), 50);
  EXPECT_EQ(row[1].type, ValueType::None);
}

// A streamed block's row buffer starts in the statement arena's work
// area: a batch that fits there takes no block of the budget for it.
TEST_F(ResultStreaming, StreamedRowsStartInTheArenaWorkArea) {
  const auto in_use_after = [this](bool streamed) {
    RecordingWriter writer;
    StatementMemoryBudget budget;
    CQueryDataID rows(&budget);
    Configure(rows, {"a"});
    if (streamed) rows.AttachWriter(&writer);
    for (int32_t i = 1; i <= 50; ++i) EXPECT_EQ(Add(rows, {IntCell(i)}, static_cast<uint64_t>(i)), 0);
    EXPECT_EQ(rows.FinishQueryBlock(), 0);
    if (streamed) {
      EXPECT_EQ(rows.FinishStream(), 0);
      EXPECT_EQ(writer.calls, std::vector<uint32_t>{50});
      EXPECT_EQ(writer.last_value, 50);
      EXPECT_EQ(writer.last_id, 50u);
    }
    return budget.InUse();
  };
  EXPECT_LT(in_use_after(true), in_use_after(false));
}

// Value lists given whole are plain rows with their own copies of the
// texts; the data ids of a one-table block are handed out in read order.
TEST_F(ResultStreaming, ValueListsAndExportedDataIds) {
  CQueryDataID rows;
  Configure(rows, {"a", "b"});
  std::string text = "kiwi";
  ValueArray list{};
  ASSERT_TRUE(list.Allocate(2));
  list.cells[0] = IntCell(7);
  list.cells[1] = BytesCell(ValueType::Varchar, text.data(), 4);
  ASSERT_EQ(rows.AddValueList(list), 0);
  text.assign("XXXX");
  list.cells[0] = IntCell(8);
  ASSERT_EQ(rows.AddValueList(list), 0);
  list.Free();
  ValueArray short_list{};
  ASSERT_TRUE(short_list.Allocate(1));
  EXPECT_EQ(rows.AddValueList(short_list), kBadArgument);
  short_list.Free();
  ASSERT_EQ(rows.FinishQueryBlock(), 0);
  EXPECT_EQ(Read(rows), "7,kiwi|8,XXXX");

  // Sorted by b descending: the ids come in that order.
  CQueryDataID sorted;
  Bind(sorted);
  BlockSpec spec;
  spec.items = {"a", "b"};
  spec.order_by = {{1, kOrderDescending}};
  ASSERT_EQ(sorted.SetQuery(Block(spec)), 0);
  const int32_t values[] = {20, 40, 10, 30};
  for (uint64_t id = 1; id <= 4; ++id) ASSERT_EQ(Add(sorted, {IntCell(0), IntCell(values[id - 1])}, id), 0);
  ASSERT_EQ(sorted.FinishQueryBlock(), 0);
  uint64_t* ids = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(sorted.ExportDataIDs(ids, count), 0);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(std::vector<uint64_t>(ids, ids + count), (std::vector<uint64_t>{2, 4, 1, 3}));
  std::free(ids);

  // Groups keep no data ids.
  CQueryDataID grouped;
  Bind(grouped);
  BlockSpec by_a;
  by_a.items = {"a", "COUNT(*)"};
  by_a.group_by = {{0}};
  ASSERT_EQ(grouped.SetQuery(Block(by_a)), 0);
  ASSERT_EQ(Add(grouped, {IntCell(1)}, 1), 0);
  ASSERT_EQ(grouped.FinishQueryBlock(), 0);
  EXPECT_EQ(grouped.ExportDataIDs(ids, count), kNullArgument);
  EXPECT_EQ(ids, nullptr);
}

TEST_F(ResultStreaming, RownumNumbersSortedRows) {
  CQueryDataID rows;
  Bind(rows);
  columns_["rownum"] = {0, kRowNumberColumn};
  BlockSpec spec;
  spec.items = {"rownum", "a"};
  spec.order_by = {{1}};
  ASSERT_EQ(rows.SetQuery(Block(spec)), 0);
  for (int32_t v : {30, 10, 20}) ASSERT_EQ(Add(rows, {IntCell(v)}, 1), 0);
  ASSERT_EQ(rows.FinishQueryBlock(), 0);
  EXPECT_EQ(Read(rows), "1,10|2,20|3,30");
  EXPECT_EQ(Read(rows), "1,10|2,20|3,30");
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

class ResultMemoryCap : public testing::ResultSetFixture {
 protected:
  // GROUP BY a over `keys` distinct keys under a budget of `limit` bytes:
  // the first failure code, or 0.
  int32_t GroupUnder(uint64_t limit, int32_t keys, uint64_t* left_in_use) {
    StatementMemoryBudget budget(limit);
    int32_t code = 0;
    {
      CQueryDataID rows(&budget);
      Bind(rows);
      BlockSpec spec;
      spec.items = {"a", "COUNT(*)", "SUM(b)"};
      spec.group_by = {{0}};
      EXPECT_EQ(rows.SetQuery(Block(spec)), 0);
      for (int32_t i = 0; i < keys && code == 0; ++i) {
        code = Add(rows, {IntCell(i * 7919 % keys), IntCell(i)}, static_cast<uint64_t>(i + 1));
      }
      if (code == 0) code = rows.FinishQueryBlock();
      if (code == 0) {
        EXPECT_EQ(rows.GetRecordCount(), static_cast<uint32_t>(keys));
      }
    }
    *left_in_use = budget.InUse();
    return code;
  }
};

TEST_F(ResultMemoryCap, GroupingPastTheLimitFailsTheStatement) {
  uint64_t left = 1;
  EXPECT_EQ(GroupUnder(uint64_t{1} << 20, 100000, &left), kStatementMemoryLimit);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(GroupUnder(StatementMemoryBudget::LimitFromSessionMegabytes(64), 100000, &left), 0);
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// A container emptied with Reset serves the next block as a fresh one
// would, whatever the block before it kept: groups with DISTINCT sets and
// text extremes, sorted rows, the single aggregate row, plain rows. Running
// the same block again takes nothing more from the budget.
TEST_F(QueryResultSet, ResetContainerServesAgainAsAFreshOne) {
  const ValueCell n = NullCell();
  const auto text = [](const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s))); };
  std::vector<std::vector<ValueCell>> input;
  for (int32_t i = 0; i < 3000; ++i) {
    static const char* const kNames[] = {"pear", "Fig", "kiwi", "apple"};
    input.push_back({IntCell(i % 7), i % 11 == 0 ? n : IntCell(i % 13), text(kNames[i % 4])});
  }
  const auto spec = [](std::vector<std::string> items, std::vector<Key> group_by, std::vector<Key> order_by,
                       bool distinct) {
    BlockSpec s;
    s.items = std::move(items);
    s.group_by = std::move(group_by);
    s.order_by = std::move(order_by);
    s.distinct = distinct;
    return s;
  };
  const std::vector<BlockSpec> blocks = {
      spec({"a", "COUNT(DISTINCT b)", "SUM(DISTINCT b) * 2", "MAX(c)"}, {{0}}, {{1, kOrderDescending}}, false),
      spec({"b", "c"}, {}, {{0}, {1}}, true),
      spec({"COUNT(*) + 1", "MIN(c)", "COUNT(DISTINCT c)"}, {}, {}, false),
      spec({"a", "c"}, {}, {}, false),
      spec({"a", "COUNT(*)", "SUM(b)"}, {{0}}, {}, false),
  };
  std::vector<std::string> fresh;
  for (const BlockSpec& block : blocks) {
    CQueryDataID rows;
    fresh.push_back(RunOn(rows, block, input));
  }
  StatementMemoryBudget budget;
  {
    CQueryDataID rows(&budget);
    for (size_t k = 0; k < blocks.size(); ++k) {
      rows.Reset();
      EXPECT_EQ(RunOn(rows, blocks[k], input), fresh[k]) << k;
    }
    // The same block again, as often as it runs, reuses the blocks it had.
    rows.Reset();
    EXPECT_EQ(RunOn(rows, blocks[0], input), fresh[0]);
    const uint64_t in_use = budget.InUse();
    for (int32_t again = 0; again < 3; ++again) {
      rows.Reset();
      EXPECT_EQ(RunOn(rows, blocks[0], input), fresh[0]);
      EXPECT_EQ(budget.InUse(), in_use);
    }
    // Reset right after configuring, and Reset of an emptied container.
    rows.Reset();
    Bind(rows);
    EXPECT_EQ(rows.SetQuery(Block(blocks[1])), 0);
    rows.Reset();
    rows.Reset();
    EXPECT_EQ(RunOn(rows, blocks[1], input), fresh[1]);
  }
  EXPECT_EQ(budget.InUse(), 0u);
}

// An index range that serves the select list: COUNT, SUM and AVG of a
// column come from one running sum of it, MIN and MAX from the driver.
class IndexAggregate : public QueryResultSet {
 protected:
  struct Answer {
    uint32_t item;
    ValueCell value;
  };
  std::string Indexed(const BlockSpec& spec, const std::vector<IndexAccess>& access,
                      const std::vector<std::vector<ValueCell>>& input, const std::vector<Answer>& answers,
                      uint32_t* columns = nullptr) {
    CQueryDataID rows;
    Bind(rows);
    EXPECT_EQ(rows.SetQuery(Block(spec)), 0);
    const int32_t prepared = rows.PrepareIndexAggregate(access.data(), static_cast<uint32_t>(access.size()));
    if (prepared != 0) return "code " + std::to_string(prepared);
    if (columns != nullptr) *columns = rows.IndexColumnCount();
    for (const Answer& a : answers) EXPECT_EQ(rows.SetIndexAnswer(a.item, a.value), 0);
    uint64_t id = 0;
    for (const auto& cells : input) EXPECT_EQ(Add(rows, cells, ++id), 0);
    EXPECT_EQ(rows.FinishQueryBlock(), 0);
    const std::string first = Read(rows);
    EXPECT_EQ(Read(rows), first);
    return first;
  }
  static BlockSpec Items(std::vector<std::string> items, std::vector<Key> group_by = {}) {
    BlockSpec spec;
    spec.items = std::move(items);
    spec.group_by = std::move(group_by);
    return spec;
  }
};

TEST_F(IndexAggregate, ColumnSumsAndAnswersGiveWhatTheRowsGive) {
  const ValueCell n = NullCell();
  const std::vector<std::vector<ValueCell>> rows = {{IntCell(1), IntCell(10)}, {IntCell(2), n},
                                                    {IntCell(1), IntCell(5)},  {IntCell(2), IntCell(7)},
                                                    {IntCell(1), IntCell(-3)}, {IntCell(3), n}};
  using A = IndexAccess;
  const std::vector<std::string> items = {"COUNT(b)", "SUM(b)", "AVG(b)", "MIN(b)", "MAX(b)", "COUNT(*)", "SUM(a)"};
  const std::string from_rows = Run(items, rows);
  uint32_t columns = 0;
  EXPECT_EQ(Indexed(Items(items), {A::kColumnSum, A::kColumnSum, A::kColumnSum, A::kAnswered, A::kAnswered,
                                   A::kRows, A::kColumnSum},
                    rows, {{3, IntCell(-3)}, {4, IntCell(10)}}, &columns),
            from_rows);
  // COUNT, SUM and AVG of b share one sum; SUM(a) has its own.
  EXPECT_EQ(columns, 2u);
  // Per group, each group with sums of its own.
  const std::vector<std::string> grouped = {"a", "COUNT(b)", "AVG(b)", "SUM(b)"};
  EXPECT_EQ(Indexed(Items(grouped, {{0}}), {A::kRows, A::kColumnSum, A::kColumnSum, A::kColumnSum}, rows, {}),
            Run(grouped, rows, {{0}}));
  // Over no rows, and an index that answers everything without a row read.
  EXPECT_EQ(Indexed(Items({"COUNT(b)", "SUM(b)", "AVG(b)"}), {A::kColumnSum, A::kColumnSum, A::kColumnSum}, {}, {}),
            "0,NULL,NULL");
  EXPECT_EQ(Indexed(Items({"MIN(b)", "MAX(b)", "COUNT(*)"}), {A::kAnswered, A::kAnswered, A::kRows}, {},
                    {{0, IntCell(-3)}, {1, IntCell(10)}}),
            "-3,10,0");
}

TEST_F(IndexAggregate, AccessThatDoesNotFitItsItemIsRefused) {
  using A = IndexAccess;
  struct Case {
    BlockSpec spec;
    std::vector<IndexAccess> access;
  };
  const Case cases[] = {
      {Items({"COUNT(DISTINCT b)"}), {A::kColumnSum}},
      {Items({"MIN(b)"}), {A::kColumnSum}},
      {Items({"SUM(a + b)"}), {A::kColumnSum}},
      {Items({"SUM(b)"}), {A::kAnswered}},
      {Items({"a", "MAX(b)"}, {{0}}), {A::kRows, A::kAnswered}},
      {Items({"SUM(b)", "COUNT(*)"}), {A::kColumnSum}},
  };
  for (const Case& c : cases) EXPECT_EQ(Indexed(c.spec, c.access, {}, {}), "code 25") << c.spec.items.back();
  // Not an answered item of the block.
  CQueryDataID rows;
  Bind(rows);
  ASSERT_EQ(rows.SetQuery(Block(Items({"MIN(b)", "MAX(b)"}))), 0);
  const IndexAccess access[] = {A::kAnswered, A::kRows};
  ASSERT_EQ(rows.PrepareIndexAggregate(access, 2), 0);
  EXPECT_EQ(rows.SetIndexAnswer(1, IntCell(1)), kBadArgument);
  EXPECT_EQ(rows.SetIndexAnswer(2, IntCell(1)), kBadArgument);
}

class ResultHaving : public testing::ResultSetFixture {
 protected:
  // GROUP BY a of `items` with HAVING `condition` of one comparison whose
  // left side names select item `position`.
  std::string Grouped(std::vector<std::string> items, const std::string& condition, uint8_t position,
                      bool distinct = false, std::vector<uint32_t> hidden = {}, bool group = true) {
    const std::vector<std::vector<ValueCell>> input = {{IntCell(1), IntCell(10)}, {IntCell(1), IntCell(20)},
                                                       {IntCell(2), NullCell()},  {IntCell(3), IntCell(1)},
                                                       {IntCell(3), NullCell()},  {IntCell(4), IntCell(2)}};
    CQueryDataID rows;
    Bind(rows);
    BlockSpec spec;
    spec.items = std::move(items);
    if (group) spec.group_by = {{static_cast<uint32_t>(spec.items.size() - 1)}};
    spec.distinct = distinct;
    spec.hidden = std::move(hidden);
    EXPECT_EQ(rows.SetQuery(Block(spec)), 0);
    columns_["item"] = {1, position};
    const uint32_t root = ParseCondition(condition);
    references_[0] = Node(Predicate(CondNode(root).left).left).left;
    rows.SetHaving(root, references_, 1);
    uint64_t id = 0;
    for (const auto& cells : input) EXPECT_EQ(Add(rows, cells, ++id), 0);
    EXPECT_EQ(rows.FinishQueryBlock(), 0);
    const std::string first = Read(rows);
    EXPECT_EQ(Read(rows), first);
    return first;
  }
  uint32_t references_[1] = {};
};

TEST_F(ResultHaving, DropsGroupsBeforeDistinct) {
  EXPECT_EQ(Grouped({"COUNT(*)", "SUM(b)", "a"}, "item > 1", 1), "2,30,1|2,1,3");
  // NULL > 0 is unknown: the group goes.
  EXPECT_EQ(Grouped({"COUNT(*)", "SUM(b)", "a"}, "item > 0", 2), "2,30,1|2,1,3|1,2,4");
  // Counts 2, 1, 2, 1: HAVING keeps the 2s, DISTINCT one of them.
  EXPECT_EQ(Grouped({"COUNT(*)", "a"}, "item > 1", 1, true, {1}), "2,1");
  EXPECT_EQ(Grouped({"COUNT(*)", "a"}, "item < 2", 1, true, {1}), "1,2");
}

// Without GROUP BY an aggregate block is one group, kept or dropped whole;
// a block without aggregates has each row filtered as it comes.
TEST_F(ResultHaving, FiltersTheSingleGroupAndPlainRows) {
  EXPECT_EQ(Grouped({"COUNT(*)", "SUM(b)"}, "item > 5", 1, false, {}, false), "6,33");
  EXPECT_EQ(Grouped({"COUNT(*)", "SUM(b)"}, "item > 6", 1, false, {}, false), "");
  EXPECT_EQ(Grouped({"a", "b"}, "item > 5", 2, false, {}, false), "1,10|1,20");
  EXPECT_EQ(Grouped({"a", "b"}, "item > 2", 1, true, {}, false), "3,1|3,NULL|4,2");
}

}  // namespace
}  // namespace trelun
