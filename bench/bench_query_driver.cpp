// The query driver against hand-written C++ over the same rows: a full scan
// of 1,000,000 rows of cells with WHERE a + b * 2 > 10 AND c LIKE 'ab%'
// (the driver's cost per row on top of the condition's), and a hash join
// of 100,000 rows with 100,000 probes against std::unordered_multimap, and
// a point select by a key of 100,000 (each statement planned once, read
// through an index scan with the key of the row asked for) against a lookup
// in std::map and absl::btree_map.
// Each pair runs in the same program run; compare the medians of the
// repetitions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "absl/container/btree_map.h"
#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "core/session/access_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/condition_checker.h"
#include "server/sql/exec/index_range_source.h"
#include "server/sql/exec/intermediate_rows_source.h"
#include "server/sql/exec/query_driver.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/support/bind_column_names.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun {
namespace {

constexpr int kScanRows = 1'000'000;
constexpr int kJoinRows = 100'000;
// MakeTable picks the text by i % 5, the same remainder it stores in b, so a text and its b value
// go together: "abd" comes with b = 2 and "ABx" with b = 4.
const char* const kTexts[] = {"abc", "xyz", "abd", "b", "ABx"};

// Counts the combinations the driver hands over.
class CountingRows final : public CDataIDContainer {
 public:
  // Keeps nothing of a row but the count, so the result side adds next to no cost to the measured
  // time. A caller reads rows after Run; a bare data id is refused.
  CountingRows() : CDataIDContainer(kKindBase, nullptr) {}
  uint32_t GetTableCount() const override { return 2; }
  int32_t AddRow(const RowSlot*, const uint64_t*) override {
    ++rows;
    return kOk;
  }
  int32_t AddDataID(uint64_t) override { return kFailed; }
  uint64_t rows = 0;
};

// A table of counted cell rows kept as intermediate rows.
std::unique_ptr<CMiddleRecordContainer> MakeTable(int rows, bool texts) {
  auto table = std::make_unique<CMiddleRecordContainer>(1);
  // The hand-written loops read the cells from byte 4 of the row, directly behind the count, so no
  // padding may come between the two members.
  struct Row {
    int32_t count;
    ValueCell cells[3];
  } row{};
  for (int i = 0; i < rows; ++i) {
    row.count = 3;
    // With texts the first cell repeats 0 to 6 for the scan's condition. Without, it is the row
    // number, so each join key occurs once per table and finds exactly one partner.
    row.cells[0] = IntCell(texts ? i % 7 : i);
    row.cells[1] = IntCell(i % 5);
    const char* text = kTexts[i % 5];
    // The length counts the terminating zero: "abc" is stored with length 4 and "b" with length 2.
    row.cells[2] = BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1));
    RowSlot slot;
    slot.kind = RowKind::kCountedCells;
    slot.data = &row;
    const uint64_t id = static_cast<uint64_t>(i) + 1;
    slot.data_id = id;
    if (table->AddRow(&slot, &id) != kOk) return nullptr;
  }
  return table;
}

// A statement arena with a parsed and bound WHERE and expressions.
class Statement {
 public:
  // The arena needs its 4 MiB buffer and its work areas before anything is allocated from it, so
  // the record and the checker come after them. The buffer must not be resized later, since the
  // arena works inside it.
  Statement() : buffer_(0x400000) {
    (void)arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0);
    (void)arena_.PrepareWorkAreas();
    parser_.arena = &arena_;
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    (void)AllocRecord(arena_, 88, head, offset);
    checker_.Init(nullptr, nullptr, &arena_, nullptr, nullptr);
  }
  // Also runs for a statement that never called Condition, as in the point select; the context is
  // then still the zeroed one from its declaration.
  ~Statement() { FreeExpressionParser(&context_); }

  // Returns the root of the bound condition, or 0 if the text does not parse. A second call first
  // frees the parser state of the one before.
  uint32_t Condition(const std::string& text) {
    Split(text);
    FreeExpressionParser(&context_);
    InitExpressionParser(&context_);
    StartExpressionState(context_.state, arena_, parser_, list_);
    TokenRange range{};
    range.end = list_.count;
    if (ParseCondition(context_, range) != 0) return 0;
    testing::ColumnNameBinder(arena_, names_).Condition(1, context_.root);
    return context_.root;
  }
  // Uses a parse state of its own and leaves context_ alone, so the join can parse its two keys
  // after its ON condition. The root is copied out before the state is freed, and 0 means the text
  // did not parse.
  uint32_t Expression(const std::string& text) {
    Split(text);
    ExprParseState state;
    StartExpressionState(state, arena_, parser_, list_);
    TokenRange range{};
    range.end = list_.count;
    const uint32_t root = ParseSqlExpression(state, range, 0) == 0 ? state.root : 0;
    ExprParseState::Free(&state);
    testing::ColumnNameBinder(arena_, names_).Expression(root);
    return root;
  }
  ConditionChecker& checker() { return checker_; }
  CServiceBson& arena() { return arena_; }  // its work buffer never moves

 private:
  // Refills the one token list, so a text has to be parsed before the next one is split. The copy
  // is there because SplitWords takes a pointer to writable text.
  void Split(const std::string& text) {
    texts_.push_back(text);
    char* p = texts_.back().data();
    int32_t shared = 1;
    (void)parser_.SplitWords(&p, static_cast<int32_t>(texts_.back().size()), &shared, 0, list_);
  }

  // Declared before the arena that works in it, so that it is destroyed after the arena.
  std::vector<uint8_t> buffer_;
  CServiceBson arena_;
  ServerSqlParser parser_;
  TokenList list_;
  ExprParseContext context_{};
  std::vector<std::string> texts_;
  // Each name maps to a table and a column. The table has to agree with the step's table_number: x
  // is the first column of table 2, the inner side of the join.
  testing::ColumnNames names_ = {{"a", {1, 1}}, {"b", {1, 2}}, {"c", {1, 3}}, {"x", {2, 1}}};
  ConditionChecker checker_;
};

// Setting bit 0x20 turns an ASCII capital into its small letter, so "ABx" passes like "abc". The
// length test keeps the two reads inside the text: "b" has length 2 and fails there.
bool StartsWithAb(const ValueCell& c) {
  return c.length >= 3 && (c.Text()[0] | 0x20) == 'a' && (c.Text()[1] | 0x20) == 'b';
}

void BM_DriverScanWhere(benchmark::State& state) {
  // Static because the library may call the function several times while it settles the iteration
  // count; the million rows are then built once, before the timed loop.
  static const auto table = MakeTable(kScanRows, true);
  Statement statement;
  const uint32_t where = statement.Condition("a + b * 2 > 10 AND c LIKE 'ab%'");
  for (auto _ : state) {
    // Source, step and driver are made anew for each scan, so their set-up is part of the time,
    // while parsing and binding the WHERE is not.
    IntermediateRowsSource rows(*table, 0);
    DriverStep step;
    step.table_number = 1;
    step.source = &rows;
    DriverBlock block;
    block.steps = &step;
    block.step_count = 1;
    block.where = where;
    CountingRows result;
    QueryDriver driver(statement.checker(), result, nullptr);
    if (driver.Run(block) != kOk) state.SkipWithError("the scan failed");
    benchmark::DoNotOptimize(result.rows);
  }
  state.SetItemsProcessed(state.iterations() * kScanRows);
}
BENCHMARK(BM_DriverScanWhere)->Unit(benchmark::kMillisecond);

void BM_HandWrittenScanWhere(benchmark::State& state) {
  static const auto table = MakeTable(kScanRows, true);
  for (auto _ : state) {
    uint64_t count = 0;
    for (uint32_t n = 0;; ++n) {
      const RowSlot* row = table->StoredRow(n);
      if (row == nullptr) break;
      const auto* cells = reinterpret_cast<const ValueCell*>(static_cast<const uint8_t*>(row->data) + 4);
      // Passes 4 of every 35 rows. With b = 2 the sum is at most 6 + 4 = 10, which is not above
      // 10; with b = 4 and "ABx" it needs a > 2, so a = 3 to 6 pass. Rows with b = 1 or 3 fail on
      // their text.
      count += (int64_t{cells[0].Int()} + int64_t{cells[1].Int()} * 2 > 10) && StartsWithAb(cells[2]);
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kScanRows);
}
BENCHMARK(BM_HandWrittenScanWhere)->Unit(benchmark::kMillisecond);

void BM_DriverHashJoin(benchmark::State& state) {
  static const auto outer = MakeTable(kJoinRows, false);
  static const auto inner = MakeTable(kJoinRows, false);
  Statement statement;
  const uint32_t on = statement.Condition("a = x");
  const uint32_t build = statement.Expression("x");
  const uint32_t probe = statement.Expression("a");
  for (auto _ : state) {
    IntermediateRowsSource outer_rows(*outer, 0);
    IntermediateRowsSource inner_rows(*inner, 0);
    DriverStep steps[2];
    steps[0].table_number = 1;
    steps[0].source = &outer_rows;
    steps[1].table_number = 2;
    steps[1].source = &inner_rows;
    steps[1].join = JoinType::kInner;
    steps[1].on_condition = on;
    // The inner table is hashed by x and each outer row probes with a. Both columns hold 0 to
    // 99,999, so every probe meets one row and the run must hand over exactly kJoinRows.
    steps[1].method = StepMethod::kHashJoin;
    steps[1].build_key = build;
    steps[1].probe_key = probe;
    DriverBlock block;
    block.steps = steps;
    block.step_count = 2;
    CountingRows result;
    QueryDriver driver(statement.checker(), result, nullptr);
    if (driver.Run(block) != kOk || result.rows != kJoinRows) state.SkipWithError("the join failed");
  }
  state.SetItemsProcessed(state.iterations() * kJoinRows);
}
BENCHMARK(BM_DriverHashJoin)->Unit(benchmark::kMillisecond);

void BM_HandWrittenHashJoin(benchmark::State& state) {
  static const auto outer = MakeTable(kJoinRows, false);
  static const auto inner = MakeTable(kJoinRows, false);
  const auto key = [](const RowSlot* row) {
    return reinterpret_cast<const ValueCell*>(static_cast<const uint8_t*>(row->data) + 4)[0].Int();
  };
  for (auto _ : state) {
    std::unordered_multimap<int32_t, const RowSlot*> map;
    // Filling the map is inside the timed loop, as the driver builds its hash table in each run;
    // reserving the room avoids rehashing on the way.
    map.reserve(kJoinRows);
    for (uint32_t n = 0; const RowSlot* row = inner->StoredRow(n); ++n) map.emplace(key(row), row);
    uint64_t count = 0;
    for (uint32_t n = 0; const RowSlot* row = outer->StoredRow(n); ++n) {
      const auto [first, last] = map.equal_range(key(row));
      // equal_range already gives equal keys, so each match adds 1; reading the key through the
      // stored pointer makes the loop visit the matched row itself.
      for (auto it = first; it != last; ++it) count += key(it->second) == key(row);
    }
    if (count != kJoinRows) state.SkipWithError("the join failed");
  }
  state.SetItemsProcessed(state.iterations() * kJoinRows);
}
BENCHMARK(BM_HandWrittenHashJoin)->Unit(benchmark::kMillisecond);

constexpr int kPointKeys = 100'000;

// The harness's index of keys 1..kPointKeys (data id = key) as the index
// scan reads it.
class PointIndex final : public IIndexTree {
 public:
  // A constructor cannot return a failure, so a failed insert leaves built_ false and the
  // benchmark checks built() before it relies on the index.
  PointIndex() : tree_(200) {
    for (int32_t key = 1; key <= kPointKeys; ++key) {
      if (tree_.Insert(key, key) != kOk) return;
    }
    built_ = true;
  }
  bool built() const { return built_; }
  CMemoryTableBTree Tree() override { return tree_.Tree(); }
  IIndexBlockLocks* BlockLocks() override { return tree_.block_locks; }
  uint32_t IndexId() const override { return testing::kHarnessIndexId; }
  const TreeContext& Context() const override { return tree_.context; }
  IScanRowCheck* RowCheck() override { return nullptr; }
  IScanSession* Session() override { return nullptr; }

 private:
  testing::TreeHarness tree_;
  bool built_ = false;
};

// Every row a record of the same bytes.
class SameRecord final : public IRecordSource {
 public:
  // Reports whatever id was asked for as found, which leaves real record reading out of the
  // measurement. The image points into this object, so it has to outlive the run that reads it.
  int32_t ReadRecord(RecordFetch& fetch) override {
    fetch.found = fetch.asked;
    fetch.image = bytes_;
    fetch.length = sizeof bytes_;
    return kOk;
  }

 private:
  uint8_t bytes_[16] = {};
};

// The fixed seed gives the driver and both maps the same 4096 keys in the same order. All lie in 1
// to kPointKeys, so each lookup must find its row; a key may occur twice.
std::vector<int32_t> PointKeys() {
  std::vector<int32_t> keys(4096);
  std::mt19937 random(5);
  for (int32_t& key : keys) key = std::uniform_int_distribution<int32_t>(1, kPointKeys)(random);
  return keys;
}

void BM_DriverPointSelectByIndex(benchmark::State& state) {
  static PointIndex index;
  if (!index.built()) state.SkipWithError("the index was not built");
  Statement statement;
  // key = ?: one equality record, its bound rewritten per statement.
  uint8_t* place = nullptr;
  uint32_t record = 0;
  // Gives the record twice: place is the address the loop writes the bound through, record is the
  // offset the scan is given. The size for one part must match part_count and the single KeyRange
  // stored below.
  if (AllocRecord(statement.arena(), IndexAccessRecordSize(1), place, record) != 0) state.SkipWithError("no room");
  IndexAccessRecord head{};
  head.index_id = static_cast<int32_t>(testing::kHarnessIndexId);
  head.part_count = 1;
  StoreRecord(place, head);
  KeyRange part{};
  part.column = 1;
  part.code = 20;
  part.value_type = static_cast<uint8_t>(ValueType::Int);
  const std::vector<int32_t> keys = PointKeys();
  SameRecord records;
  size_t next = 0;
  for (auto _ : state) {
    // Takes the next key, starting over after 4096. The part is stored into the arena before the
    // scan is constructed, so each pass searches for its own key through the same record.
    part.low = IntCell(keys[next++ % keys.size()]);
    StoreRecord(place + KeyRangeOffset(0), part);
    IndexRangeSource rows(index, statement.checker().evaluator, record);
    DriverStep step;
    step.table_number = 1;
    step.source = &rows;
    step.records = &records;
    DriverBlock block;
    block.steps = &step;
    block.step_count = 1;
    CountingRows result;
    QueryDriver driver(statement.checker(), result, nullptr);
    if (driver.Run(block) != kOk || result.rows != 1) state.SkipWithError("the select failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DriverPointSelectByIndex);

// One body for both maps, so that only the container differs. The value equals the key, like the
// data ids in PointIndex, and the map is filled before the timing starts.
template <typename Map>
void PointLookups(benchmark::State& state) {
  Map map;
  for (int32_t key = 1; key <= kPointKeys; ++key) map.emplace(key, static_cast<uint64_t>(key));
  const std::vector<int32_t> keys = PointKeys();
  size_t next = 0;
  for (auto _ : state) {
    const auto it = map.find(keys[next++ % keys.size()]);
    if (it == map.end()) state.SkipWithError("a key is missing");
    benchmark::DoNotOptimize(it->second);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StdMapPointLookup(benchmark::State& state) { PointLookups<std::map<int32_t, uint64_t>>(state); }
BENCHMARK(BM_StdMapPointLookup);

void BM_AbslBtreePointLookup(benchmark::State& state) { PointLookups<absl::btree_map<int32_t, uint64_t>>(state); }
BENCHMARK(BM_AbslBtreePointLookup);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
