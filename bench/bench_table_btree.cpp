// Point lookups and inserts of 1,000,000 integer keys in the table B-tree on
// the stand-in index file, in one run with its baselines for the same
// (INT, DataID) keys: absl::btree_map (the fair one: a B-tree in memory,
// no locks, no stored format), std::map, and for lookups a sorted vector
// searched with lower_bound.
#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"

namespace {

using trelun::testing::IntKey;
using trelun::testing::TreeHarness;

constexpr int64_t kKeys = 1'000'000;

const std::vector<IntKey>& Keys(bool ascending) {
  static const std::vector<IntKey> random_keys = [] {
    std::mt19937 random(42);
    std::vector<IntKey> keys;
    keys.reserve(kKeys);
    for (int64_t i = 0; i < kKeys; ++i) keys.push_back({static_cast<int32_t>(random() % 1000000000), i + 1});
    return keys;
  }();
  static const std::vector<IntKey> ascending_keys = [] {
    std::vector<IntKey> keys;
    keys.reserve(kKeys);
    for (int64_t i = 0; i < kKeys; ++i) keys.push_back({static_cast<int32_t>(i), i + 1});
    return keys;
  }();
  return ascending ? ascending_keys : random_keys;
}

std::unique_ptr<TreeHarness> BuildTree(const std::vector<IntKey>& keys) {
  auto harness = std::make_unique<TreeHarness>();
  for (const IntKey& key : keys) {
    if (harness->Insert(key.first, key.second) != trelun::kOk) return nullptr;
  }
  return harness;
}

void BM_TreeInsert(benchmark::State& state) {
  const std::vector<IntKey>& keys = Keys(state.range(0) != 0);
  for (auto _ : state) {
    std::unique_ptr<TreeHarness> tree = BuildTree(keys);
    if (!tree) state.SkipWithError("insert failed");
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// An ordered map of the same keys filled one key at a time.
template <typename Map>
void MapInsert(benchmark::State& state) {
  const std::vector<IntKey>& keys = Keys(state.range(0) != 0);
  for (auto _ : state) {
    Map map;
    for (const IntKey& key : keys) map.emplace(key, key.second);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_MapInsert(benchmark::State& state) { MapInsert<std::map<IntKey, int64_t>>(state); }
void BM_AbslInsert(benchmark::State& state) { MapInsert<absl::btree_map<IntKey, int64_t>>(state); }

// Lookups in the order the keys were inserted, shuffled for the random set.
std::vector<IntKey> LookupOrder(bool ascending) {
  std::vector<IntKey> order = Keys(ascending);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

void BM_TreeLookup(benchmark::State& state) {
  bool ascending = state.range(0) != 0;
  std::unique_ptr<TreeHarness> tree = BuildTree(Keys(ascending));
  std::vector<IntKey> order = LookupOrder(ascending);
  for (auto _ : state) {
    int64_t hits = 0;
    for (const IntKey& key : order) {
      bool found = false;
      if (tree->Find(key.first, key.second, &found) != trelun::kOk) state.SkipWithError("lookup failed");
      hits += found;
    }
    if (hits != kKeys) state.SkipWithError("key missing");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Map>
void MapLookup(benchmark::State& state) {
  bool ascending = state.range(0) != 0;
  Map map;
  for (const IntKey& key : Keys(ascending)) map.emplace(key, key.second);
  std::vector<IntKey> order = LookupOrder(ascending);
  for (auto _ : state) {
    int64_t hits = 0;
    for (const IntKey& key : order) hits += map.find(key) != map.end();
    if (hits != kKeys) state.SkipWithError("key missing");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_MapLookup(benchmark::State& state) { MapLookup<std::map<IntKey, int64_t>>(state); }
void BM_AbslLookup(benchmark::State& state) { MapLookup<absl::btree_map<IntKey, int64_t>>(state); }

void BM_SortedVectorLookup(benchmark::State& state) {
  bool ascending = state.range(0) != 0;
  std::vector<IntKey> sorted = Keys(ascending);
  std::sort(sorted.begin(), sorted.end());
  std::vector<IntKey> order = LookupOrder(ascending);
  for (auto _ : state) {
    int64_t hits = 0;
    for (const IntKey& key : order) {
      auto at = std::lower_bound(sorted.begin(), sorted.end(), key);
      hits += at != sorted.end() && *at == key;
    }
    if (hits != kKeys) state.SkipWithError("key missing");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Argument: 0 random keys, 1 ascending keys.
BENCHMARK(BM_TreeInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MapInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AbslInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TreeLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MapLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AbslLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SortedVectorLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
