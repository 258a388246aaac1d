// The expression evaluator against hand-written C++ over the same values:
// a condition over 1,000,000 rows of cells (through the evaluator's entry
// point, which runs the tree's compiled program, and by the tree walk), an
// IN probe into a list of 1,000 integers against std::unordered_set, and
// the grouped first pass of a select item over an aggregate against a
// running sum. Each pair runs in the same program run; compare the medians
// of the repetitions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/in_list_set.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/support/bind_column_names.h"

namespace trelun {
namespace {

constexpr int kRows = 1'000'000;
constexpr int kListItems = 1000;

struct Row {
  int32_t count;
  ValueCell cells[3];
};

const char* const kTexts[] = {"abc", "xyz", "abd", "b", "ABx"};

// Rows of (a INT, b INT, c VARCHAR), laid out as counted cell rows.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> r(kRows);
    for (int i = 0; i < kRows; ++i) {
      const char* text = kTexts[i % 5];
      r[i].count = 3;
      r[i].cells[0] = IntCell(i % 7);
      r[i].cells[1] = IntCell(i % 5);
      r[i].cells[2] = BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1));
    }
    return r;
  }();
  return rows;
}

// One parsed and bound expression in its own statement arena.
class Parsed {
 public:
  explicit Parsed(const std::string& text) : buffer_(0x400000), text_(text) {
    (void)arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0);
    parser_.arena = &arena_;
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    (void)AllocRecord(arena_, 88, head, offset);
    char* p = text_.data();
    int32_t shared = 1;
    (void)parser_.SplitWords(&p, static_cast<int32_t>(text_.size()), &shared, 0, list_);
    StartExpressionState(state_, arena_, parser_, list_);
    TokenRange range{};
    range.end = list_.count;
    if (ParseSqlExpression(state_, range, 0) != 0) root_ = 0;
    else root_ = state_.root;
    const testing::ColumnNames names = {{"a", {1, 1}}, {"b", {1, 2}}, {"c", {1, 3}}};
    testing::ColumnNameBinder(arena_, names).Expression(root_);
    evaluator_.arena = &arena_;
  }
  ~Parsed() { ExprParseState::Free(&state_); }

  // The rows gathered into one group's slots; the sum's accumulator ends
  // in the last slot.
  int64_t Gather(const std::vector<Row>& rows) {
    RowSlot slot;
    slot.kind = RowKind::kCountedCells;
    evaluator_.current_row = &slot;
    ValueCell cells[3] = {};
    ValueCell result{};
    for (size_t i = 0; i < rows.size(); ++i) {
      slot.data = &rows[i];
      GroupSlots slots{cells, 3, 0};
      if (evaluator_.CollectGroupValues(root_, slots, result) != 0) return -1;
      if ((i & 4095) == 4095) evaluator_.scratch.Reset();
    }
    return cells[2].type == ValueType::Decimal ? 1 : 0;
  }

  // The number of rows for which the expression is true: through the
  // evaluator's entry point (its compiled program from the second row on),
  // or by the tree walk alone.
  int64_t CountTrue(const std::vector<Row>& rows, bool walk = false) {
    int64_t count = 0;
    RowSlot slot;
    slot.kind = RowKind::kCountedCells;
    evaluator_.current_row = &slot;
    ValueCell out{};
    evaluator_.programs.enabled = !walk;
    for (size_t i = 0; i < rows.size(); ++i) {
      slot.data = &rows[i];
      const int32_t code = walk ? evaluator_.EvaluateTree(root_, out) : evaluator_.EvaluateExpression(root_, out);
      if (code != 0) return -1;
      count += out.type == ValueType::Int && out.Int() == 1;
      if ((i & 4095) == 4095) evaluator_.scratch.Reset();
    }
    return count;
  }

 private:
  std::vector<uint8_t> buffer_;
  std::string text_;
  CServiceBson arena_;
  ServerSqlParser parser_;
  ExprParseState state_;
  TokenList list_;
  uint32_t root_ = 0;
  ExprEvaluator evaluator_;
};

bool StartsWithAb(const ValueCell& c) {
  return c.length >= 3 && (c.Text()[0] | 0x20) == 'a' && (c.Text()[1] | 0x20) == 'b';
}

void BM_ConditionEvaluator(benchmark::State& state) {
  const std::vector<Row>& rows = Rows();
  Parsed parsed("a + b * 2 > 10 AND c LIKE 'ab%'");
  for (auto _ : state) benchmark::DoNotOptimize(parsed.CountTrue(rows));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ConditionEvaluator)->Unit(benchmark::kMillisecond);

void BM_ConditionTreeWalk(benchmark::State& state) {
  const std::vector<Row>& rows = Rows();
  Parsed parsed("a + b * 2 > 10 AND c LIKE 'ab%'");
  for (auto _ : state) benchmark::DoNotOptimize(parsed.CountTrue(rows, true));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ConditionTreeWalk)->Unit(benchmark::kMillisecond);

void BM_ConditionHandWritten(benchmark::State& state) {
  const std::vector<Row>& rows = Rows();
  for (auto _ : state) {
    int64_t count = 0;
    for (const Row& row : rows) {
      const int64_t a = row.cells[0].Int();
      const int64_t b = row.cells[1].Int();
      count += (a + b * 2 > 10) && StartsWithAb(row.cells[2]);
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ConditionHandWritten)->Unit(benchmark::kMillisecond);

void BM_GroupedPassEvaluator(benchmark::State& state) {
  const std::vector<Row>& rows = Rows();
  Parsed parsed("a + SUM(b)");
  for (auto _ : state) benchmark::DoNotOptimize(parsed.Gather(rows));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GroupedPassEvaluator)->Unit(benchmark::kMillisecond);

void BM_GroupedPassHandWritten(benchmark::State& state) {
  const std::vector<Row>& rows = Rows();
  for (auto _ : state) {
    int64_t a = 0;
    int64_t sum = 0;
    for (const Row& row : rows) {
      a = row.cells[0].Int();
      sum += row.cells[1].Int();
    }
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GroupedPassHandWritten)->Unit(benchmark::kMillisecond);

std::string InListText() {
  std::string text = "a IN (";
  for (int i = 0; i < kListItems; ++i) text += (i ? ", " : "") + std::to_string(i * 3);
  return text + ")";
}

// Probe values: a third of them in the list.
std::vector<int32_t> Probes() {
  std::vector<int32_t> probes(kRows);
  for (int i = 0; i < kRows; ++i) probes[i] = static_cast<int32_t>((i * 7919) % (kListItems * 3));
  return probes;
}

void BM_InListEvaluator(benchmark::State& state) {
  const std::vector<int32_t> probes = Probes();
  std::vector<Row> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows[i].count = 1;
    rows[i].cells[0] = IntCell(probes[i]);
  }
  Parsed parsed(InListText());
  for (auto _ : state) benchmark::DoNotOptimize(parsed.CountTrue(rows));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InListEvaluator)->Unit(benchmark::kMillisecond);

void BM_InListSetProbe(benchmark::State& state) {
  const std::vector<int32_t> probes = Probes();
  InListSet set;
  (void)set.Start(kListItems);
  for (int i = 0; i < kListItems; ++i) {
    const ValueCell item = IntCell(i * 3);
    (void)set.Add(&item, 1);
  }
  for (auto _ : state) {
    int64_t found = 0;
    for (const int32_t p : probes) {
      const ValueCell probe = IntCell(p);
      uint8_t answer = 0;
      (void)set.Find(&probe, 1, answer);
      found += answer == 1;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InListSetProbe)->Unit(benchmark::kMillisecond);

void BM_InListUnorderedSet(benchmark::State& state) {
  const std::vector<int32_t> probes = Probes();
  std::unordered_set<int64_t> set;
  for (int i = 0; i < kListItems; ++i) set.insert(i * 3);
  for (auto _ : state) {
    int64_t found = 0;
    for (const int32_t p : probes) found += set.count(p);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InListUnorderedSet)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
