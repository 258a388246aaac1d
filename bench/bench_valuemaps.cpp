// Grouping rows by a two-column key (INT, VARCHAR) in the hash index of
// intermediate results against std::unordered_map, and building and probing
// a hash join table of INT keys against std::unordered_multimap. The core
// maps hash value cells of any type (equal numbers across types, texts
// without letter case) and take every piece from one arena pool.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/maps/hash_index.h"
#include "core/maps/hash_map.h"
#include "core/maps/map_results.h"
#include "core/values/cell/value_cell_ops.h"

namespace {

constexpr uint32_t kRows = 1 << 20;
constexpr uint32_t kGroups = 1 << 16;

struct Rows {
  std::vector<std::string> names;
  std::vector<int32_t> numbers;
  Rows() {
    for (uint32_t i = 0; i < kRows; ++i) {
      const uint32_t group = static_cast<uint32_t>((uint64_t{i} * 2654435761u) % kGroups);
      numbers.push_back(static_cast<int32_t>(group % 997));
      names.push_back("customer-" + std::to_string(group));
    }
  }
};
const Rows& TestRows() {
  static const Rows rows;
  return rows;
}

// A map that refuses a row makes the figures meaningless.
void Require(bool done) {
  if (!done) std::abort();
}
constexpr int32_t kOk = trelun::map_result::kOk;

void FillKey(trelun::ValueCell* key, const Rows& rows, uint32_t i) {
  trelun::SetValueInt(key[0], rows.numbers[i]);
  const std::string& name = rows.names[i];
  key[1].SetStringRef(name.c_str(), static_cast<uint32_t>(name.size() + 1), 0);
}

void BM_Group_CHashIndex(benchmark::State& state) {
  const Rows& rows = TestRows();
  for (auto _ : state) {
    trelun::CTrelunBufferPool pool;
    trelun::CHashIndex index;
    Require(index.Init(2, &pool) == kOk);
    trelun::ValueCell key[2] = {};
    int32_t number = 0;
    int32_t found = 0;
    trelun::ValueCell* payload = nullptr;
    for (uint32_t i = 0; i < kRows; ++i) {
      FillKey(key, rows, i);
      Require(index.FindOrAdd(key, &number, &found, &payload) == kOk);
    }
    benchmark::DoNotOptimize(index.Count());
  }
  state.SetItemsProcessed(int64_t{state.iterations()} * kRows);
}

struct PairHash {
  size_t operator()(const std::pair<int32_t, std::string>& k) const {
    return std::hash<std::string>()(k.second) * 31 + static_cast<size_t>(k.first);
  }
};

void BM_Group_UnorderedMap(benchmark::State& state) {
  const Rows& rows = TestRows();
  for (auto _ : state) {
    std::unordered_map<std::pair<int32_t, std::string>, int32_t, PairHash> groups;
    for (uint32_t i = 0; i < kRows; ++i) {
      groups.try_emplace({rows.numbers[i], rows.names[i]}, static_cast<int32_t>(groups.size()));
    }
    benchmark::DoNotOptimize(groups.size());
  }
  state.SetItemsProcessed(int64_t{state.iterations()} * kRows);
}

void BM_JoinBuildProbe_CHashMap(benchmark::State& state) {
  for (auto _ : state) {
    trelun::CTrelunBufferPool pool;
    trelun::CHashMap map;
    Require(map.Init(1024, &pool) == kOk);
    trelun::ValueCell key{};
    for (uint32_t i = 0; i < kRows; ++i) {
      trelun::SetValueInt(key, static_cast<int32_t>(i % kGroups));
      Require(map.Insert(&key, 1, reinterpret_cast<void*>(uintptr_t{i} + 1)) == kOk);
    }
    uint64_t matches = 0;
    for (uint32_t i = 0; i < kGroups; ++i) {
      trelun::SetValueBigint(key, i);  // probes of another integer type
      uint64_t hash = 0;
      for (const auto* e = map.FirstInBucket(map.HashKey(&key, 1, &hash)); e != nullptr; e = e->next) {
        matches += e->hash == hash;
      }
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(int64_t{state.iterations()} * (kRows + kGroups));
}

void BM_JoinBuildProbe_UnorderedMultimap(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_multimap<int64_t, void*> map;
    for (uint32_t i = 0; i < kRows; ++i) map.emplace(i % kGroups, reinterpret_cast<void*>(uintptr_t{i} + 1));
    uint64_t matches = 0;
    for (uint32_t i = 0; i < kGroups; ++i) {
      auto range = map.equal_range(i);
      for (auto it = range.first; it != range.second; ++it) ++matches;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(int64_t{state.iterations()} * (kRows + kGroups));
}

BENCHMARK(BM_Group_CHashIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Group_UnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinBuildProbe_CHashMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinBuildProbe_UnorderedMultimap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
