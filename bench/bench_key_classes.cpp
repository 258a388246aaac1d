// Inserts and point lookups of 1,000,000 keys through the table B-tree on
// the stand-in index file, in one run with their baselines:
// - (INT, BIGINT) keys in the numeric key class against absl::btree_map
//   and std::map of pairs, and a sorted vector of pairs for lookups;
// - VARCHAR(20) keys in the disk index class against absl::btree_map and
//   std::map of strings ordered by the same collation, and against a
//   sorted vector (lookups by binary search; its "insert" is one sort of
//   all keys, a bound no one-by-one insert reaches).
#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/rows/cell_order.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/disk_comm_index.h"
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

template <typename Map>
void PairMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    Map map;
    for (const Key& key : Keys()) map.emplace(key, key.second);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_PairMapInsert(benchmark::State& state) { PairMapInsert<std::map<Key, int64_t>>(state); }
void BM_PairAbslInsert(benchmark::State& state) { PairMapInsert<absl::btree_map<Key, int64_t>>(state); }

std::vector<Key> LookupOrder() {
  std::vector<Key> order = Keys();
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

// Finds every key of `order` in the tree, `first` making its first column
// (the second is the key's row id); every key must be found.
template <typename Tree, typename KeyType, typename First>
void LookUpEveryKey(benchmark::State& state, Tree& tree, const std::vector<KeyType>& order, First first) {
  for (auto _ : state) {
    int64_t hits = 0;
    for (const KeyType& key : order) {
      bool found = false;
      if (tree.harness.FindKey(RowKey({first(key)}, key.second), &found) != trelun::kOk) {
        state.SkipWithError("lookup failed");
      }
      hits += found ? 1 : 0;
    }
    if (hits != kKeys) state.SkipWithError("a key was not found");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_NumericTreeLookup(benchmark::State& state) {
  std::unique_ptr<NumericTree> tree = BuildTree();
  std::vector<Key> order = LookupOrder();
  LookUpEveryKey(state, *tree, order, [](const Key& key) { return IntCell(key.first); });
}

template <typename Map>
void PairMapLookup(benchmark::State& state) {
  Map map;
  for (const Key& key : Keys()) map.emplace(key, key.second);
  std::vector<Key> order = LookupOrder();
  for (auto _ : state) {
    int64_t hits = 0;
    for (const Key& key : order) hits += map.count(key) != 0 ? 1 : 0;
    if (hits != kKeys) state.SkipWithError("a key was not found");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_PairMapLookup(benchmark::State& state) { PairMapLookup<std::map<Key, int64_t>>(state); }
void BM_PairAbslLookup(benchmark::State& state) { PairMapLookup<absl::btree_map<Key, int64_t>>(state); }

void BM_PairSortedVectorLookup(benchmark::State& state) {
  std::vector<Key> sorted = Keys();
  std::sort(sorted.begin(), sorted.end());
  std::vector<Key> order = LookupOrder();
  for (auto _ : state) {
    int64_t hits = 0;
    for (const Key& key : order) hits += std::binary_search(sorted.begin(), sorted.end(), key) ? 1 : 0;
    if (hits != kKeys) state.SkipWithError("a key was not found");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// ---- VARCHAR(20) keys in the disk index class ----

using TextKey = std::pair<std::string, int64_t>;

const std::vector<TextKey>& TextKeys() {
  static const std::vector<TextKey> keys = [] {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(43);
    std::vector<TextKey> out;
    out.reserve(kKeys);
    for (int64_t i = 0; i < kKeys; ++i) {
      std::string text(8 + random() % 13, ' ');
      for (char& c : text) c = kLetters[random() % (sizeof kLetters - 1)];
      out.push_back({std::move(text), i + 1});
    }
    return out;
  }();
  return keys;
}

trelun::ValueCell TextCell(const std::string& text) {
  return trelun::BytesCell(trelun::ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
}

// The index's order of texts: the one collation.
struct Collated {
  bool operator()(const std::string& a, const std::string& b) const {
    return trelun::CompareCellOrder(TextCell(a), TextCell(b)) < 0;
  }
};

struct CollatedKeyLess {
  bool operator()(const TextKey& a, const TextKey& b) const {
    int32_t sign = trelun::CompareCellOrder(TextCell(a.first), TextCell(b.first));
    return sign != 0 ? sign < 0 : a.second < b.second;
  }
};

struct DiskTree {
  DiskTree() {
    columns.count = 2;
    columns.columns[0] = {trelun::ValueType::Varchar, false};
    columns.columns[1] = {trelun::ValueType::Bigint, false};
  }
  trelun::DiskKeyColumns columns;
  trelun::CDiskCommIndex keys{&columns};
  KeyTreeHarness harness{&keys, 28};
};

std::unique_ptr<DiskTree> BuildDiskTree() {
  auto tree = std::make_unique<DiskTree>();
  for (const TextKey& key : TextKeys()) {
    if (tree->harness.InsertKey(RowKey({TextCell(key.first)}, key.second)) != trelun::kOk) return nullptr;
  }
  return tree;
}

std::vector<TextKey> TextLookupOrder() {
  std::vector<TextKey> order = TextKeys();
  std::shuffle(order.begin(), order.end(), std::mt19937(8));
  return order;
}

void BM_DiskTreeInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<DiskTree> tree = BuildDiskTree();
    if (!tree) state.SkipWithError("insert failed");
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Map>
void CollatedMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    Map map;
    for (const TextKey& key : TextKeys()) map.emplace(key.first, key.second);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_CollatedMapInsert(benchmark::State& state) {
  CollatedMapInsert<std::map<std::string, int64_t, Collated>>(state);
}
void BM_CollatedAbslInsert(benchmark::State& state) {
  CollatedMapInsert<absl::btree_map<std::string, int64_t, Collated>>(state);
}

void BM_SortedVectorBuild(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<TextKey> sorted = TextKeys();
    std::sort(sorted.begin(), sorted.end(), CollatedKeyLess());
    benchmark::DoNotOptimize(sorted.data());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_DiskTreeLookup(benchmark::State& state) {
  std::unique_ptr<DiskTree> tree = BuildDiskTree();
  if (!tree) {
    state.SkipWithError("insert failed");
    return;
  }
  std::vector<TextKey> order = TextLookupOrder();
  LookUpEveryKey(state, *tree, order, [](const TextKey& key) { return TextCell(key.first); });
}

template <typename Map>
void CollatedMapLookup(benchmark::State& state) {
  Map map;
  for (const TextKey& key : TextKeys()) map.emplace(key.first, key.second);
  std::vector<TextKey> order = TextLookupOrder();
  for (auto _ : state) {
    int64_t hits = 0;
    for (const TextKey& key : order) hits += map.count(key.first) != 0 ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_CollatedMapLookup(benchmark::State& state) {
  CollatedMapLookup<std::map<std::string, int64_t, Collated>>(state);
}
void BM_CollatedAbslLookup(benchmark::State& state) {
  CollatedMapLookup<absl::btree_map<std::string, int64_t, Collated>>(state);
}

void BM_SortedVectorLookup(benchmark::State& state) {
  std::vector<TextKey> sorted = TextKeys();
  std::sort(sorted.begin(), sorted.end(), CollatedKeyLess());
  std::vector<TextKey> order = TextLookupOrder();
  for (auto _ : state) {
    int64_t hits = 0;
    for (const TextKey& key : order) hits += std::binary_search(sorted.begin(), sorted.end(), key, CollatedKeyLess());
    if (hits != kKeys) state.SkipWithError("a key was not found");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_NumericTreeInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PairMapInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PairAbslInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NumericTreeLookup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PairMapLookup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PairAbslLookup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PairSortedVectorLookup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DiskTreeInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollatedMapInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollatedAbslInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SortedVectorBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DiskTreeLookup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollatedMapLookup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollatedAbslLookup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SortedVectorLookup)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
