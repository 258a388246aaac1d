// 1,000,000 integer keys (INT, DataID), random and ascending: inserts,
// point lookups and 1 % range scans in the memory B-tree index on a real
// memory B-tree file, in one run with the same keys in the table B-tree on
// the stand-in index file, absl::btree_map (the fair baseline: a B-tree in
// memory, no locks, no stored format) and std::map. Threads: inserts fill
// one tree per thread; lookups and scans read one tree from every thread,
// each under its own shared index lock.
#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "server/storage/tests/support/memory_btree_tree.h"

namespace {

using trelun::testing::IntKey;
using trelun::testing::TreeHarness;

constexpr int64_t kKeys = 1'000'000;
constexpr size_t kImageSize = size_t{512} << 20;
constexpr int kScans = 20;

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

// The width of a range that holds about 1 % of the keys, and the starts.
int32_t RangeWidth(bool ascending) { return ascending ? kKeys / 100 : 10'000'000; }
std::vector<int32_t> RangeStarts(bool ascending) {
  std::mt19937 random(9);
  const int32_t top = ascending ? kKeys - RangeWidth(true) : 1'000'000'000 - RangeWidth(false);
  std::vector<int32_t> starts;
  for (int i = 0; i < kScans; ++i) starts.push_back(static_cast<int32_t>(random() % top));
  return starts;
}

std::vector<IntKey> LookupOrder(bool ascending) {
  std::vector<IntKey> order = Keys(ascending);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

// The two trees behind one interface: the memory index's rig, or the
// table B-tree's harness on the stand-in file.
struct AnyTree {
  std::unique_ptr<trelun::storage::testing::MemoryTreeRig> rig;
  std::unique_ptr<TreeHarness> table;
  TreeHarness& harness() { return rig ? rig->harness : *table; }
};

std::unique_ptr<AnyTree> BuildTree(bool memory, const std::vector<IntKey>& keys) {
  auto tree = std::make_unique<AnyTree>();
  if (memory) {
    tree->rig = std::make_unique<trelun::storage::testing::MemoryTreeRig>(0, kImageSize);
    if (tree->rig->opened != trelun::kOk) return nullptr;
  } else {
    tree->table = std::make_unique<TreeHarness>(0, 11, 1u << 18);
  }
  for (const IntKey& key : keys) {
    if (tree->harness().Insert(key.first, key.second) != trelun::kOk) return nullptr;
  }
  return tree;
}

// Argument 0: 0 random, 1 ascending keys; argument 1: 1 memory index,
// 0 table B-tree.
void BM_TreeInsert(benchmark::State& state) {
  const std::vector<IntKey>& keys = Keys(state.range(0) != 0);
  for (auto _ : state) {
    std::unique_ptr<AnyTree> tree = BuildTree(state.range(1) != 0, keys);
    if (!tree) state.SkipWithError("insert failed");
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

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
void BM_AbslInsert(benchmark::State& state) { MapInsert<absl::btree_map<IntKey, int64_t>>(state); }
void BM_MapInsert(benchmark::State& state) { MapInsert<std::map<IntKey, int64_t>>(state); }

// One tree built before the threads read it; each thread takes every
// (threads)th key of the lookup order.
std::unique_ptr<AnyTree> shared_tree;
absl::btree_map<IntKey, int64_t>* shared_absl = nullptr;
std::map<IntKey, int64_t>* shared_map = nullptr;

void BM_TreeLookup(benchmark::State& state) {
  const bool ascending = state.range(0) != 0;
  if (state.thread_index() == 0) shared_tree = BuildTree(state.range(1) != 0, Keys(ascending));
  const std::vector<IntKey> order = LookupOrder(ascending);
  for (auto _ : state) {
    if (!shared_tree) {
      state.SkipWithError("build failed");
      break;
    }
    int64_t hits = 0;
    for (size_t i = state.thread_index(); i < order.size(); i += state.threads()) {
      bool found = false;
      if (shared_tree->harness().Find(order[i].first, order[i].second, &found) != trelun::kOk) {
        state.SkipWithError("lookup failed");
      }
      hits += found;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kKeys / state.threads());
  if (state.thread_index() == 0) shared_tree.reset();
}

template <typename Map>
void MapLookup(benchmark::State& state, Map*& shared) {
  const bool ascending = state.range(0) != 0;
  if (state.thread_index() == 0) {
    shared = new Map;
    for (const IntKey& key : Keys(ascending)) shared->emplace(key, key.second);
  }
  const std::vector<IntKey> order = LookupOrder(ascending);
  for (auto _ : state) {
    int64_t hits = 0;
    for (size_t i = state.thread_index(); i < order.size(); i += state.threads()) {
      hits += shared->find(order[i]) != shared->end();
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kKeys / state.threads());
  if (state.thread_index() == 0) {
    delete shared;
    shared = nullptr;
  }
}
void BM_AbslLookup(benchmark::State& state) { MapLookup(state, shared_absl); }
void BM_MapLookup(benchmark::State& state) { MapLookup(state, shared_map); }

// kScans range reads of about 1 % of the keys each, through the tree's
// range scan (both key areas, each key confirmed).
void BM_TreeRangeScan(benchmark::State& state) {
  const bool ascending = state.range(0) != 0;
  if (state.thread_index() == 0) shared_tree = BuildTree(state.range(1) != 0, Keys(ascending));
  const std::vector<int32_t> starts = RangeStarts(ascending);
  int64_t keys = 0;
  for (auto _ : state) {
    if (!shared_tree) {
      state.SkipWithError("build failed");
      break;
    }
    for (int32_t start : starts) {
      trelun::KeyConditionList list =
          trelun::testing::IntRange(trelun::kKindBetween, start, start + RangeWidth(ascending));
      if (shared_tree->harness().RangeRead(list, trelun::kScanForward,
                                           [&keys](const trelun::TableBTreeNode*, const uint8_t*) { ++keys; }) !=
          trelun::kOk) {
        state.SkipWithError("scan failed");
      }
    }
  }
  state.SetItemsProcessed(keys);
  if (state.thread_index() == 0) shared_tree.reset();
}

template <typename Map>
void MapRangeScan(benchmark::State& state, Map*& shared) {
  const bool ascending = state.range(0) != 0;
  if (state.thread_index() == 0) {
    shared = new Map;
    for (const IntKey& key : Keys(ascending)) shared->emplace(key, key.second);
  }
  const std::vector<int32_t> starts = RangeStarts(ascending);
  int64_t keys = 0;
  for (auto _ : state) {
    for (int32_t start : starts) {
      auto end = shared->upper_bound(IntKey{start + RangeWidth(ascending), INT64_MAX});
      for (auto at = shared->lower_bound(IntKey{start, INT64_MIN}); at != end; ++at) ++keys;
    }
  }
  state.SetItemsProcessed(keys);
  if (state.thread_index() == 0) {
    delete shared;
    shared = nullptr;
  }
}
void BM_AbslRangeScan(benchmark::State& state) { MapRangeScan(state, shared_absl); }
void BM_MapRangeScan(benchmark::State& state) { MapRangeScan(state, shared_map); }

#define TREE_ARGS ->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})
#define MAP_ARGS ->Arg(0)->Arg(1)
#define RUN ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()

BENCHMARK(BM_TreeInsert) TREE_ARGS RUN->Threads(1)->Threads(8);
BENCHMARK(BM_AbslInsert) MAP_ARGS RUN->Threads(1)->Threads(8);
BENCHMARK(BM_MapInsert) MAP_ARGS RUN->Threads(1)->Threads(8);
BENCHMARK(BM_TreeLookup) TREE_ARGS RUN->Threads(1)->Threads(8);
BENCHMARK(BM_AbslLookup) MAP_ARGS RUN->Threads(1)->Threads(8);
BENCHMARK(BM_MapLookup) MAP_ARGS RUN->Threads(1)->Threads(8);
BENCHMARK(BM_TreeRangeScan) TREE_ARGS RUN->Threads(1)->Threads(8);
BENCHMARK(BM_AbslRangeScan) MAP_ARGS RUN->Threads(1)->Threads(8);
BENCHMARK(BM_MapRangeScan) MAP_ARGS RUN->Threads(1)->Threads(8);

}  // namespace

BENCHMARK_MAIN();
