// Sorting 1,000,000 rows: inserting them into the sorted row set and walking
// it in order, against std::sort of pointers to the same rows with the same
// row comparison. Argument 0: random keys; 1: keys already ascending; 2:
// random 12-letter VARCHAR keys.
//
// Two baselines sort the same rows and walk them in order, summing a column:
// - BM_StdSortRows: std::sort of row pointers comparing every pair through
//   the set's own row comparison (a call into core, not inlined), which is
//   what the set falls back to where its order prefixes tie;
// - BM_KeyPointerSort, the fair one: std::sort of (64-bit key, row pointer)
//   pairs with the comparison inlined, as a skilled engineer would sort:
//   BIGINT keys by value, VARCHAR keys by their first 8 characters folded as
//   the collation orders them, ties decided by the collation.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/rows/sort_row_set.h"
#include "core/rows/text_order_prefix.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

constexpr size_t kRows = 1000000;
const uint8_t kOrder[] = {CSortRowSet::kAscending, CSortRowSet::kAscending};

constexpr size_t kTextLength = 13;  // 12 letters and a NUL

// Rows of two cells: a BIGINT key (or a VARCHAR key pointing into `text`)
// and an INT.
std::vector<ValueCell> MakeRows(int64_t kind, std::vector<char>& text) {
  std::vector<ValueCell> cells(kRows * 2);
  std::mt19937_64 random(7);
  if (kind == 2) text.assign(kRows * kTextLength, '\0');
  for (size_t i = 0; i < kRows; ++i) {
    if (kind == 2) {
      char* key = &text[i * kTextLength];
      for (size_t k = 0; k + 1 < kTextLength; ++k) key[k] = static_cast<char>('a' + random() % 26);
      cells[2 * i].SetStringRef(key, kTextLength, 0);
    } else {
      SetValueBigint(cells[2 * i], kind == 1 ? static_cast<int64_t>(i) : static_cast<int64_t>(random() >> 1));
    }
    SetValueInt(cells[2 * i + 1], static_cast<int32_t>(i));
  }
  return cells;
}

void BM_SortRowSetInsertAndWalk(benchmark::State& state) {
  std::vector<char> text;
  std::vector<ValueCell> cells = MakeRows(state.range(0), text);
  CTrelunBufferPool pool(1 << 20);
  for (auto _ : state) {
    CSortRowSet set;
    if (set.InitPlain(&pool, 1, kOrder, nullptr, nullptr, 0) != kOk) {
      state.SkipWithError("Init failed");
      return;
    }
    bool found = false;
    SortEntry* entry = nullptr;
    for (size_t i = 0; i < kRows; ++i) {
      if (set.Insert({&cells[2 * i], SortInsertMode::kOrdered}, &found, &entry) != kOk) {
        state.SkipWithError("Insert failed");
        return;
      }
    }
    if (set.StartWalk() != kOk) {
      state.SkipWithError("StartWalk failed");
      return;
    }
    void* row = nullptr;
    void* keys = nullptr;
    int64_t sum = 0;
    while (set.NextRow(&row, &keys) == 0 && row != nullptr) sum += static_cast<ValueCell*>(row)[1].Int();
    benchmark::DoNotOptimize(sum);
    pool.Reset();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_SortRowSetInsertAndWalk)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_StdSortRows(benchmark::State& state) {
  std::vector<char> text;
  std::vector<ValueCell> cells = MakeRows(state.range(0), text);
  CSortRowSet comparer;
  if (comparer.InitPlain(nullptr, 1, kOrder, nullptr, nullptr, 0) != kOk) {
    state.SkipWithError("Init failed");
    return;
  }
  std::vector<ValueCell*> rows(kRows);
  for (auto _ : state) {
    for (size_t i = 0; i < kRows; ++i) rows[i] = &cells[2 * i];
    std::sort(rows.begin(), rows.end(),
              [&](const ValueCell* a, const ValueCell* b) { return comparer.Compare(a, b, false) < 0; });
    int64_t sum = 0;
    for (const ValueCell* row : rows) sum += row[1].Int();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_StdSortRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

struct KeyAndRow {
  uint64_t key;
  const ValueCell* row;
};

// The key a skilled engineer would sort by: BIGINT with its sign bit flipped;
// a text's first 8 characters folded by the collation's order.
uint64_t KeyOf(const ValueCell& cell, const TextOrderPrefix* text) {
  if (cell.type == ValueType::Varchar) return text->Key(cell.Text(), static_cast<int32_t>(cell.length) - 1);
  return static_cast<uint64_t>(cell.Bigint()) ^ (uint64_t{1} << 63);
}

void BM_KeyPointerSort(benchmark::State& state) {
  std::vector<char> text;
  std::vector<ValueCell> cells = MakeRows(state.range(0), text);
  CSortRowSet comparer;  // the collation, for ties of text keys
  if (comparer.InitPlain(nullptr, 1, kOrder, nullptr, nullptr, 0) != kOk) {
    state.SkipWithError("Init failed");
    return;
  }
  const TextOrderPrefix* folding = TextOrderPrefix::For(0);
  const bool texts = state.range(0) == 2;
  std::vector<KeyAndRow> rows(kRows);
  for (auto _ : state) {
    for (size_t i = 0; i < kRows; ++i) rows[i] = {KeyOf(cells[2 * i], folding), &cells[2 * i]};
    if (texts) {
      std::sort(rows.begin(), rows.end(), [&](const KeyAndRow& a, const KeyAndRow& b) {
        if (a.key != b.key) return a.key < b.key;
        return comparer.Compare(a.row, b.row, false) < 0;
      });
    } else {
      std::sort(rows.begin(), rows.end(), [](const KeyAndRow& a, const KeyAndRow& b) { return a.key < b.key; });
    }
    int64_t sum = 0;
    for (const KeyAndRow& r : rows) sum += r.row[1].Int();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_KeyPointerSort)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
