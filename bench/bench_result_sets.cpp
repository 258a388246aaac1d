// The query result set against hand-written C++ over the same cells:
// GROUP BY of 1,000,000 rows into 1,000 and into 100,000 groups with
// COUNT(*) and SUM(b), against std::unordered_map, and ORDER BY of
// 1,000,000 rows, against std::sort with the same cell comparison. Each
// pair runs in the same program run; compare the medians of the
// repetitions.
//
// ORDER BY of a JSON value over 100,000 rows (argument 0: objects of about
// 60 bytes as a JSON column holds them; 1: numbers as JSON_EXTRACT gives
// them): the result set against the strongest plain sort, which parses each
// document once into the same sort key and std::sorts key and row pointer,
// and against std::sort with the cell comparison, which parses both
// documents at each comparison.
//
// SELECT DISTINCT of a JSON value over 100,000 rows holding 1,000 values,
// each written two ways (5 and 5.0): the result set against each document
// parsed once into its sort key and a hash set of the keys, and against
// an ordered set that parses both documents at each comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json/json_text_compare.h"
#include "core/rows/cell_order.h"
#include "core/session/query_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/query_result_set.h"
#include "core/session/expression_class.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/support/bind_column_names.h"

namespace trelun {
namespace {

constexpr int kRows = 1'000'000;

struct Row {
  int32_t count;
  ValueCell cells[2];
};

// Rows of (a INT, b INT) with `keys` distinct values of a.
std::vector<Row> MakeRows(int keys) {
  std::vector<Row> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows[i].count = 2;
    rows[i].cells[0] = IntCell(static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % keys));
    rows[i].cells[1] = IntCell(i % 100);
  }
  return rows;
}

// A query block of parsed select items, with GROUP BY or ORDER BY on the
// first item or SELECT DISTINCT, in its own statement arena.
enum class Clause { kOrderBy, kGroupBy, kDistinct };

class Block {
 public:
  Block(const std::vector<std::string>& items, bool group)
      : Block(items, group ? Clause::kGroupBy : Clause::kOrderBy) {}
  Block(const std::vector<std::string>& items, Clause clause) : buffer_(0x400000) {
    const bool group = clause == Clause::kGroupBy;
    (void)arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0);
    parser_.arena = &arena_;
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    (void)AllocRecord(arena_, 88, head, offset);
    block_.select_count = static_cast<uint32_t>(items.size());
    block_.from_count = 1;
    uint32_t previous = 0;
    for (const std::string& item : items) previous = AddItem(item, previous);
    if (clause == Clause::kDistinct) {
      block_.distinct = 1;
      return;
    }
    OrderItem key{};
    key.select_item = block_.first_select_item;
    key.direction = group ? 0 : kOrderAscending;
    uint8_t* place = nullptr;
    uint32_t entries = 0;
    (void)AllocRecord(arena_, sizeof key, place, entries);
    StoreRecord(place, key);
    OrderList list{};
    list.count = 1;
    list.entries = entries;
    uint32_t handle = 0;
    (void)AllocRecord(arena_, sizeof list, place, handle);
    StoreRecord(place, list);
    (group ? block_.group_by : block_.order_by) = handle;
  }
  ~Block() { ExprParseState::Free(&state_); }

  CServiceBson& Arena() { return arena_; }
  const QueryBlock& Query() const { return block_; }

 private:
  uint32_t AddItem(const std::string& text, uint32_t previous) {
    // The words point into the text: it stays with the block.
    texts_.push_back(text);
    char* p = texts_.back().data();
    int32_t shared = 1;
    TokenList list;
    (void)parser_.SplitWords(&p, static_cast<int32_t>(texts_.back().size()), &shared, 0, list);
    list_ = list;
    ExprParseState::Free(&state_);
    StartExpressionState(state_, arena_, parser_, list_);
    TokenRange range{};
    range.end = list_.count;
    range.aggregates_allowed = 1;
    (void)ParseSqlExpression(state_, range, 0);
    const testing::ColumnNames names = {{"a", {1, 1}}, {"b", {1, 2}}};
    testing::ColumnNameBinder(arena_, names).Expression(state_.root);
    SelectItem item{};
    item.expression = state_.root;
    item.expression_class = GetExpressionClass(arena_, state_.root);
    if (item.expression_class == kClassAggregate) block_.aggregate = 1;
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    (void)AllocRecord(arena_, sizeof item, place, handle);
    StoreRecord(place, item);
    if (previous == 0) {
      block_.first_select_item = handle;
    } else {
      SelectItem before = LoadRecord<SelectItem>(RecordAddress(arena_, previous));
      before.next = handle;
      StoreRecord(RecordAddress(arena_, previous), before);
    }
    return handle;
  }

  std::vector<uint8_t> buffer_;
  std::deque<std::string> texts_;
  CServiceBson arena_;
  ServerSqlParser parser_;
  ExprParseState state_;
  TokenList list_;
  QueryBlock block_{};
};

int64_t RunBlock(Block& block, const std::vector<Row>& rows) {
  CQueryDataID result;
  result.Evaluator().arena = &block.Arena();
  if (result.SetQuery(block.Query()) != 0) return -1;
  RowSlot slot;
  slot.kind = RowKind::kCountedCells;
  uint64_t id = 0;
  for (const Row& row : rows) {
    slot.data = &row;
    ++id;
    if (result.AddRow(&slot, &id) != 0) return -1;
  }
  if (result.FinishQueryBlock() != 0) return -1;
  return result.GetRecordCount();
}

void BM_GroupByResultSet(benchmark::State& state) {
  const std::vector<Row> rows = MakeRows(static_cast<int>(state.range(0)));
  Block block({"a", "COUNT(*)", "SUM(b)"}, true);
  for (auto _ : state) benchmark::DoNotOptimize(RunBlock(block, rows));
}
BENCHMARK(BM_GroupByResultSet)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GroupByUnorderedMap(benchmark::State& state) {
  const std::vector<Row> rows = MakeRows(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> groups;
    for (const Row& row : rows) {
      auto& g = groups[row.cells[0].Int()];
      ++g.first;
      g.second += row.cells[1].Int();
    }
    benchmark::DoNotOptimize(groups.size());
  }
}
BENCHMARK(BM_GroupByUnorderedMap)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OrderByResultSet(benchmark::State& state) {
  const std::vector<Row> rows = MakeRows(kRows);
  Block block({"a", "b"}, false);
  for (auto _ : state) benchmark::DoNotOptimize(RunBlock(block, rows));
}
BENCHMARK(BM_OrderByResultSet)->Unit(benchmark::kMillisecond);

void BM_OrderByStdSort(benchmark::State& state) {
  const std::vector<Row> rows = MakeRows(kRows);
  for (auto _ : state) {
    // The same work a result set does: a copy of the row's cells, then the
    // order by the same cell comparison.
    std::vector<std::pair<ValueCell, ValueCell>> copies(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) copies[i] = {rows[i].cells[0], rows[i].cells[1]};
    std::sort(copies.begin(), copies.end(),
              [](const auto& x, const auto& y) { return CompareCellOrder(x.first, y.first) < 0; });
    benchmark::DoNotOptimize(copies.data());
  }
}
BENCHMARK(BM_OrderByStdSort)->Unit(benchmark::kMillisecond);

constexpr int kJsonRows = 100'000;

// Row i as the JSON text `text` (which the caller keeps) and i.
void SetJsonRow(Row& row, const std::string& text, int i) {
  row.count = 2;
  row.cells[0] = BytesCell(ValueType::Varchar, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  row.cells[0].MarkJsonText();
  row.cells[1] = IntCell(i);
}

// Every row's sort key in one buffer, `ends[i]` where row i's ends; false
// when a text is no JSON.
bool AppendSortKeys(const std::vector<Row>& rows, std::vector<unsigned char>& bytes, std::vector<size_t>& ends) {
  bytes.clear();
  for (size_t i = 0; i < rows.size(); ++i) {
    bool container = false;
    const std::string_view text(rows[i].cells[0].Text(), rows[i].cells[0].length - 1);
    if (AppendJsonTextSortKey(text, bytes, &container) != 0) return false;
    ends[i] = bytes.size();
  }
  return true;
}

std::string_view SortKeyOf(const std::vector<unsigned char>& bytes, const std::vector<size_t>& ends, size_t i) {
  const size_t begin = i == 0 ? 0 : ends[i - 1];
  return {reinterpret_cast<const char*>(bytes.data()) + begin, ends[i] - begin};
}

// JSON cells in a scattered order, each text kept in `texts`.
std::vector<Row> MakeJsonRows(bool scalars, std::deque<std::string>& texts) {
  std::vector<Row> rows(kJsonRows);
  for (int i = 0; i < kJsonRows; ++i) {
    const int64_t v = (static_cast<int64_t>(i) * 7919) % kJsonRows;
    if (scalars) {
      texts.push_back(v % 3 == 0 ? std::to_string(v) + ".5" : std::to_string(v * 10));
    } else {
      texts.push_back("{\"id\": " + std::to_string(v) + ", \"name\": \"item " + std::to_string(v % 977) +
                      "\", \"price\": " + std::to_string(v % 501) + ".25}");
    }
    SetJsonRow(rows[i], texts.back(), i);
  }
  return rows;
}

void BM_OrderByJsonResultSet(benchmark::State& state) {
  std::deque<std::string> texts;
  const std::vector<Row> rows = MakeJsonRows(state.range(0) == 1, texts);
  Block block({"a", "b"}, false);
  for (auto _ : state) {
    if (RunBlock(block, rows) != kJsonRows) state.SkipWithError("sort");
  }
}
BENCHMARK(BM_OrderByJsonResultSet)->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_OrderByJsonKeysStdSort(benchmark::State& state) {
  std::deque<std::string> texts;
  const std::vector<Row> rows = MakeJsonRows(state.range(0) == 1, texts);
  std::vector<unsigned char> bytes;
  std::vector<std::pair<std::string_view, const Row*>> keys(rows.size());
  std::vector<size_t> ends(rows.size());
  for (auto _ : state) {
    // Every key in one buffer, then views of them beside their rows.
    if (!AppendSortKeys(rows, bytes, ends)) state.SkipWithError("key");
    for (size_t i = 0; i < rows.size(); ++i) keys[i] = {SortKeyOf(bytes, ends, i), &rows[i]};
    std::sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    benchmark::DoNotOptimize(keys.data());
  }
}
BENCHMARK(BM_OrderByJsonKeysStdSort)->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_OrderByJsonParsePerComparison(benchmark::State& state) {
  std::deque<std::string> texts;
  const std::vector<Row> rows = MakeJsonRows(state.range(0) == 1, texts);
  for (auto _ : state) {
    std::vector<const Row*> order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) order[i] = &rows[i];
    std::stable_sort(order.begin(), order.end(),
                     [](const Row* x, const Row* y) { return CompareCellOrder(x->cells[0], y->cells[0]) < 0; });
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_OrderByJsonParsePerComparison)->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

constexpr int kDistinctJsonValues = 1000;

// JSON cells of kDistinctJsonValues values in scattered order, each value
// written two ways (5 and 5.0, as a JSON column keeps a number's text), so
// that only a comparison by value makes them one.
std::vector<Row> MakeDistinctJsonRows(bool scalars, std::deque<std::string>& texts) {
  std::vector<Row> rows(kJsonRows);
  for (int i = 0; i < kJsonRows; ++i) {
    const int64_t v = (static_cast<int64_t>(i) * 7919) % kDistinctJsonValues;
    const std::string number = std::to_string(v) + (i % 2 == 0 ? "" : ".0");
    texts.push_back(scalars ? number
                            : "{\"id\": " + number + ", \"name\": \"item " + std::to_string(v % 97) + "\", \"tags\": [1, 2]}");
    SetJsonRow(rows[i], texts.back(), i);
  }
  return rows;
}

// SELECT DISTINCT of the JSON value (argument 0: objects, 1: numbers).
void BM_DistinctJsonResultSet(benchmark::State& state) {
  std::deque<std::string> texts;
  const std::vector<Row> rows = MakeDistinctJsonRows(state.range(0) == 1, texts);
  Block block({"a"}, Clause::kDistinct);
  for (auto _ : state) {
    if (RunBlock(block, rows) != kDistinctJsonValues) state.SkipWithError("distinct");
  }
}
BENCHMARK(BM_DistinctJsonResultSet)->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The strongest plain form: each document parsed once into its sort key,
// the keys in one buffer, then a hash set of them.
void BM_DistinctJsonKeysHashSet(benchmark::State& state) {
  std::deque<std::string> texts;
  const std::vector<Row> rows = MakeDistinctJsonRows(state.range(0) == 1, texts);
  std::vector<unsigned char> bytes;
  std::vector<size_t> ends(rows.size());
  for (auto _ : state) {
    if (!AppendSortKeys(rows, bytes, ends)) state.SkipWithError("key");
    std::unordered_set<std::string_view> distinct;
    distinct.reserve(2 * kDistinctJsonValues);
    for (size_t i = 0; i < rows.size(); ++i) distinct.insert(SortKeyOf(bytes, ends, i));
    if (distinct.size() != kDistinctJsonValues) state.SkipWithError("distinct");
  }
}
BENCHMARK(BM_DistinctJsonKeysHashSet)->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// What DISTINCT did before: an ordered set whose comparison parses both
// documents each time.
void BM_DistinctJsonParsePerComparison(benchmark::State& state) {
  std::deque<std::string> texts;
  const std::vector<Row> rows = MakeDistinctJsonRows(state.range(0) == 1, texts);
  const auto less = [](const Row* x, const Row* y) { return CompareCellOrder(x->cells[0], y->cells[0]) < 0; };
  for (auto _ : state) {
    std::set<const Row*, decltype(less)> distinct(less);
    for (const Row& row : rows) distinct.insert(&row);
    if (distinct.size() != kDistinctJsonValues) state.SkipWithError("distinct");
  }
}
BENCHMARK(BM_DistinctJsonParsePerComparison)->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
