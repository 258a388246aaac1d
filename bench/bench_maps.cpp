// Find and insert in the integer and string maps against std::unordered_map,
// on one thread and with 8 reader threads. The standard map needs a shared
// lock for readers that may meet a writer; the core maps find without one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/maps/locked_chain_map.h"
#include "core/maps/map_int.h"
#include "core/maps/map_ptr.h"
#include "core/maps/map_results.h"
#include "core/maps/map_string.h"

namespace {

constexpr uint32_t kKeys = 1 << 16;
constexpr uint32_t kNames = 4096;
constexpr uint32_t kNameBuckets = 4099;

// The multiplier is odd and the modulus is 2^18 (262,144), so different i below 2^18 give
// different keys, scattered over 1 to 262,144. The +1 keeps 0 from ever being a key. For example,
// i = 0, 1, 2 give 1, 227762, 193379. An even multiplier would make keys repeat, and the fills
// below expect each Insert to return kOk.
uint32_t KeyAt(uint64_t i) { return static_cast<uint32_t>((i * 2654435761u) % (kKeys * 4)) + 1; }

// The maps a benchmark reads must be filled whole, or its figures mean
// nothing.
void Require(bool filled) {
  // A function with abort, not an assert: the Insert calls are written as its arguments, and under
  // NDEBUG an assert would drop them along with the check.
  if (!filled) std::abort();
}
constexpr int32_t kOk = trelun::map_result::kOk;

// Identifiers of ten random letters (bench_dictionary.cpp measures the
// numbered names of a catalogue).
std::vector<std::string> MakeNames() {
  std::vector<std::string> names;
  // The fixed seed gives the same names on each run, so figures from separate runs compare.
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  for (uint32_t i = 0; i < kNames; ++i) {
    std::string name;
    for (int c = 0; c < 10; ++c) {
      // A linear congruential step that wraps modulo 2^64. The letter comes from the bits above 33
      // because the low bits of such a generator repeat after short periods.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name += static_cast<char>('a' + (seed >> 33) % 26);
    }
    names.push_back(name);
  }
  return names;
}
const std::vector<std::string>& Names() {
  // Built once, by the first caller; C++ makes other threads wait for that. The vector is not
  // changed afterwards, so references and c_str() pointers into it stay valid for the whole run.
  static const auto names = MakeNames();
  return names;
}

// The same 65,536 keys in four containers, so that the find benchmarks differ in the container and
// its locking, not in the data. Nothing is inserted after the constructor, which lets the finds
// run on several threads.
struct IntMaps {
  trelun::CMapPtr core;
  trelun::CMapSimpleEx fixed;
  trelun::CMapInt counters;
  std::unordered_map<uint32_t, void*> standard;
  std::shared_mutex lock;
  IntMaps() {
    Require(core.Init(kKeys) == kOk && fixed.Init(kKeys) == kOk && counters.Init(kKeys) == kOk);
    for (uint32_t i = 0; i < kKeys; ++i) {
      // A number dressed as a pointer and not dereferenced here. It starts at 1 because i = 0
      // would otherwise store a null pointer.
      void* value = reinterpret_cast<void*>(uintptr_t{i} + 1);
      Require(core.Insert(KeyAt(i), value) == kOk);
      Require(fixed.Insert(KeyAt(i), value) == kOk);
      Require(counters.Insert(KeyAt(i), static_cast<int32_t>(i)) == kOk);
      standard.emplace(KeyAt(i), value);
    }
  }
};
IntMaps& SharedIntMaps() {
  // Filled on the first call, which the benchmarks make before their timed loop, so the fill is
  // not measured. Later benchmarks and all their threads read the same object.
  static IntMaps maps;
  return maps;
}

struct StringMaps {
  trelun::CMapString core;
  std::unordered_map<std::string, void*> standard;
  std::shared_mutex lock;
  StringMaps() {
    Require(core.Init(kNameBuckets) == kOk);
    for (uint32_t i = 0; i < kNames; ++i) {
      void* value = reinterpret_cast<void*>(uintptr_t{i} + 1);
      Require(core.Insert(Names()[i].c_str(), value, 0) == kOk);
      standard.emplace(Names()[i], value);
    }
  }
};
StringMaps& SharedStringMaps() {
  static StringMaps maps;
  return maps;
}

void BM_IntFind_CMapPtr(benchmark::State& state) {
  auto& maps = SharedIntMaps();
  // Each thread starts 7,919 indexes after the one before: thread 0 at 0, thread 7 at 55,433. With
  // 8 threads the starts stay below kKeys and differ, so threads do not walk the same keys in
  // step.
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  // The remainder keeps the index within the filled range, so every key looked up was inserted.
  // KeyAt runs inside the timed loop, here and in the other integer finds, so its cost is the same
  // for each.
  for (auto _ : state) benchmark::DoNotOptimize(maps.core.Find(KeyAt(i++ % kKeys)));
  state.SetItemsProcessed(state.iterations());
}

void BM_IntFind_CMapSimpleEx(benchmark::State& state) {
  auto& maps = SharedIntMaps();
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  for (auto _ : state) benchmark::DoNotOptimize(maps.fixed.Find(KeyAt(i++ % kKeys)));
  state.SetItemsProcessed(state.iterations());
}

void BM_IntFind_CMapInt(benchmark::State& state) {
  auto& maps = SharedIntMaps();
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  int32_t value = 0;
  // The output slot is a local, so threads do not write to a common one.
  for (auto _ : state) benchmark::DoNotOptimize(maps.counters.Find(KeyAt(i++ % kKeys), &value));
  state.SetItemsProcessed(state.iterations());
}

void BM_IntFind_UnorderedMap(benchmark::State& state) {
  auto& maps = SharedIntMaps();
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    // Taken and released once per lookup, so the figure includes the lock traffic. With 8 threads
    // they all update the state of this one lock, even though none of them excludes another.
    std::shared_lock<std::shared_mutex> hold(maps.lock);
    benchmark::DoNotOptimize(maps.standard.find(KeyAt(i++ % kKeys)));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StringFind_CMapString(benchmark::State& state) {
  auto& maps = SharedStringMaps();
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  // Passes the stored characters directly: no string is built for the lookup.
  for (auto _ : state) benchmark::DoNotOptimize(maps.core.Find(Names()[i++ % kNames].c_str()));
  state.SetItemsProcessed(state.iterations());
}

void BM_StringFind_UnorderedMap(benchmark::State& state) {
  auto& maps = SharedStringMaps();
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    // The catalogue matches names in any letter case: fold like the core map.
    std::string key = Names()[i++ % kNames];
    for (char& c : key) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    // Taken after the key is copied and folded, so only the lookup runs under the lock; the copy
    // and the fold still count in the time.
    std::shared_lock<std::shared_mutex> hold(maps.lock);
    benchmark::DoNotOptimize(maps.standard.find(key));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_IntInsert_CMapPtr(benchmark::State& state) {
  for (auto _ : state) {
    trelun::CMapPtr map;
    // Starts from Init(8), not Init(kKeys) as in IntMaps, so whatever the map does to take in
    // 65,536 keys is timed. The map is local to the iteration, so its setup and destruction are
    // timed too.
    Require(map.Init(8) == kOk);
    for (uint32_t i = 0; i < kKeys; ++i) Require(map.Insert(KeyAt(i), &map) == kOk);
    benchmark::DoNotOptimize(map.Count());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_IntInsert_UnorderedMap(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<uint32_t, void*> map;
    std::mutex lock;
    for (uint32_t i = 0; i < kKeys; ++i) {
      // Locked per insert, not once around the loop, to charge the standard map for a lock on each
      // write. The mutex is local, so this is the uncontended price.
      std::lock_guard<std::mutex> hold(lock);
      map.emplace(KeyAt(i), &map);
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StringInsert_CMapString(benchmark::State& state) {
  for (auto _ : state) {
    trelun::CMapString map;
    Require(map.Init(kNameBuckets) == kOk);
    for (uint32_t i = 0; i < kNames; ++i) Require(map.Insert(Names()[i].c_str(), &map, 0) == kOk);
    benchmark::DoNotOptimize(map.Count());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_StringInsert_UnorderedMap(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::string, void*> map;
    // Reserves room for all names, so no rehash happens during the fill; the integer baseline
    // above does not reserve and pays for its rehashes.
    map.reserve(kNames);
    std::mutex lock;
    for (uint32_t i = 0; i < kNames; ++i) {
      std::string key = Names()[i];
      // Subtracting 32 turns an ASCII lowercase letter into its capital: 'a' (97) becomes 'A'
      // (65). This happens before the lock is taken.
      for (char& c : key) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      std::lock_guard<std::mutex> hold(lock);
      map.emplace(std::move(key), &map);
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}

}  // namespace

BENCHMARK(BM_IntFind_CMapPtr)->Threads(1)->Threads(8);
BENCHMARK(BM_IntFind_CMapSimpleEx)->Threads(1)->Threads(8);
BENCHMARK(BM_IntFind_CMapInt)->Threads(1)->Threads(8);
BENCHMARK(BM_IntFind_UnorderedMap)->Threads(1)->Threads(8);
BENCHMARK(BM_StringFind_CMapString)->Threads(1)->Threads(8);
BENCHMARK(BM_StringFind_UnorderedMap)->Threads(1)->Threads(8);
// One iteration of an insert benchmark is a whole fill, hence milliseconds; the item counts turn
// it back into a rate per insert.
BENCHMARK(BM_IntInsert_CMapPtr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntInsert_UnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringInsert_CMapString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringInsert_UnorderedMap)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
