// Inserts and point lookups of 1,000,000 (INT, BIGINT) keys through the
// numeric key class in the table B-tree on the stand-in index file,
// against std::map of pairs in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/btree/testing/numeric_key_fixture.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace {

using trelun::BigintCell;
using trelun::CMemoryTableMultiNum;
using trelun::IntCell;
using trelun::NumericKeyColumns;
using trelun::testing::KeyTreeHarness;
using trelun::testing::RowKey;

using Key = std::pair<int32_t, int64_t>;

constexpr int64_t kKeys = 1'000'000;

const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = [] {
    std::mt19937 random(42);
    std::vector<Key> out;
    out.reserve(kKeys);
    for (int64_t i = 0; i < kKeys; ++i) out.push_back({static_cast<int32_t>(random() % 1000000000), i + 1});
    return out;
  }();
  return keys;
}

// The key class and its tree; no integer key is the smallest INT, so no
// row is ever read.
struct NumericTree {
  NumericKeyColumns columns = trelun::testing::NumericColumns({{trelun::ValueType::Int, 0, 0}});
  CMemoryTableMultiNum keys{&columns, nullptr};
  KeyTreeHarness harness{&keys};
};

std::unique_ptr<NumericTree> BuildTree() {
  auto tree = std::make_unique<NumericTree>();
  for (const Key& key : Keys()) {
    if (tree->harness.InsertKey(RowKey({IntCell(key.first)}, key.second)) != trelun::kOk) return nullptr;
  }
  return tree;
}

void BM_NumericTreeInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<NumericTree> tree = BuildTree();
    if (!tree) state.SkipWithError("insert failed");
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_PairMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::map<Key, int64_t> map;
    for (const Key& key : Keys()) map.emplace(key, key.second);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

std::vector<Key> LookupOrder() {
  std::vector<Key> order = Keys();
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

void BM_NumericTreeLookup(benchmark::State& state) {
  std::unique_ptr<NumericTree> tree = BuildTree();
  std::vector<Key> order = LookupOrder();
  for (auto _ : state) {
    int64_t hits = 0;
    for (const Key& key : order) {
      bool found = false;
      if (tree->harness.FindKey(RowKey({IntCell(key.first)}, key.second), &found) != trelun::kOk) {
        state.SkipWithError("lookup failed");
      }
      hits += found ? 1 : 0;
    }
    if (hits != kKeys) state.SkipWithError("a key was not found");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_PairMapLookup(benchmark::State& state) {
  std::map<Key, int64_t> map;
  for (const Key& key : Keys()) map.emplace(key, key.second);
  std::vector<Key> order = LookupOrder();
  for (auto _ : state) {
    int64_t hits = 0;
    for (const Key& key : order) hits += map.count(key) != 0 ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_NumericTreeInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PairMapInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NumericTreeLookup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PairMapLookup)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
