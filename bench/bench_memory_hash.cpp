// Memory hash indexes against hash maps of the same keys, in one run:
// insert, lookup and delete of 1,000,000 BIGINT keys and of 1,000,000
// CHAR(20) keys through CMemoryHashFile (the index lock, the key class,
// the chains in the file's blocks) against absl::flat_hash_map and
// std::unordered_map with the same hash and the same equality; lookups of
// one index by 8 threads against the maps under a shared lock; inserts by
// 8 writers into 8 indexes of one file against 8 maps; and the
// slowest single insert of the million (the index moves one bucket per
// change during a growth, the maps rehash all at once).
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/maps/hash_key_to_bucket.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/compare/value_hash.h"
#include "server/storage/tests/support/memory_hash_rig.h"

namespace {

using namespace trelun;
using storage::testing::HashRig;
using storage::testing::StampContext;

// Every benchmark here covers the same keys, n from 0 up to but not including this count, so an
// index and a map always receive equal input.
constexpr int64_t kKeys = 1000000;
// The one index used by the single-index runs, and the first of the eight, 3 to 10, that the
// writers fill.
constexpr uint32_t kIndex = 3;

// Scatters n over the non-negative 64-bit range using unsigned arithmetic, where overflow simply
// wraps. The xor-shift and odd-multiplier steps are each reversible, so different n stay different
// until the last shift, which drops one bit to keep the result from being negative. IntKey(0) is
// 0. The lookups rely on the keys being distinct: BM_IndexLookup aborts unless exactly one row
// comes back.
int64_t IntKey(int64_t n) {
  uint64_t x = static_cast<uint64_t>(n);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return static_cast<int64_t>((x ^ (x >> 31)) >> 1);
}

// Built once, on the first call, and unchanged afterwards, so threads can read it without a lock.
// The first call is slow, which is why timed code has the list made beforehand.
const std::vector<std::string>& TextKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> made;
    made.reserve(kKeys);
    for (int64_t n = 0; n < kKeys; ++n) {
      std::string text = "k" + std::to_string(IntKey(n));
      // The number has at most 19 digits, so with the "k" the text never exceeds 20 characters and
      // resize only pads. For n = 0 the key is "k0" followed by 18 'x'. Since 'x' is not a digit,
      // padding cannot make two different numbers look alike.
      text.resize(20, 'x');
      made.push_back(std::move(text));
    }
    return made;
  }();
  return keys;
}

// The index's hash and equality for the maps.
struct IntHash {
  size_t operator()(int64_t key) const { return HashKeyToBucket(key, 0x7FFFFFFFu); }
};
struct TextHash {
  size_t operator()(const std::string& key) const {
    // AddValueHash updates hash in place, so it must start from the same seed for each key; a
    // value carried over from the previous key would give one text different hashes.
    uint64_t hash = 0xD3202B73ull;
    AddValueHash(BytesCell(ValueType::Varchar, key.data(), static_cast<uint32_t>(key.size())), hash, 5);
    return hash;
  }
};
// Must agree with TextHash: two texts that compare equal here have to hash equally, or the maps
// would miss keys they hold. Both therefore build their cells in the same way.
struct TextEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareEqual(BytesCell(ValueType::Varchar, a.data(), static_cast<uint32_t>(a.size())),
                        BytesCell(ValueType::Varchar, b.data(), static_cast<uint32_t>(b.size()))) != 0;
  }
};

// One request per run, its key and row set for each call, as a statement
// keeps its request.
template <bool kText>
IndexSearchState& RequestFor(HashRig& rig, int64_t n) {
  // Each thread has its own request for each kText, built on its first call. Later calls replace
  // only the key and the data id, so any other field a caller changes stays changed on that
  // thread. The returned reference is overwritten by the thread's next call.
  thread_local IndexSearchState request =
      rig.Request(kIndex, kText ? kHashCharKind : kHashBigintKind, BigintCell(0), 0, false, 20);
  if constexpr (kText) {
    const std::string& key = TextKeys()[static_cast<size_t>(n)];
    // The text belongs to the static key list, so it stays valid while the request is in use.
    request.parts[0].low = BytesCell(ValueType::Varchar, key.data(), 20);
  } else {
    request.parts[0].low = BigintCell(IntKey(n));
  }
  // Rows are numbered from 1: key 0 gets DataID 1 and the last key gets 1,000,000. The maps store
  // the same values.
  request.data_id = static_cast<DataID>(n + 1);
  return request;
}

// Inserts all keys in order of n from the calling thread. A failed insert aborts the process, so
// no later measurement can run on a partly filled index.
template <bool kText>
void Fill(HashRig& rig, int64_t* slowest_ns = nullptr) {
  const IndexFileContext context = StampContext(7);
  for (int64_t n = 0; n < kKeys; ++n) {
    IndexSearchState& request = RequestFor<kText>(rig, n);
    // Read after the request is prepared, so the slowest time covers the InsertIndex call alone.
    const auto start = std::chrono::steady_clock::now();
    if (rig.file->InsertIndex(context, request) != kOk) std::abort();
    // Without a place for the result, as when filling for lookups or deletes, the second clock
    // read is skipped.
    if (slowest_ns != nullptr) {
      *slowest_ns = std::max<int64_t>(*slowest_ns, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                        std::chrono::steady_clock::now() - start).count());
    }
  }
}

template <bool kText>
void BM_IndexInsert(benchmark::State& state) {
  // Makes the text list before the timed loop; otherwise the first insert would also pay for
  // building a million strings.
  if (kText) (void)TextKeys();
  int64_t slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<HashRig>(size_t{512} << 20);
    state.ResumeTiming();
    Fill<kText>(*rig, &slowest);
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  // The maximum over all iterations of the run, converted from nanoseconds: 2,500 ns is reported
  // as 2.5.
  state.counters["slowest_us"] = static_cast<double>(slowest) / 1000;
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Map, bool kText>
void BM_MapInsert(benchmark::State& state) {
  if (kText) (void)TextKeys();
  int64_t slowest = 0;
  for (auto _ : state) {
    Map map;
    for (int64_t n = 0; n < kKeys; ++n) {
      const auto start = std::chrono::steady_clock::now();
      // Chosen at compile time because the other branch would not compile for this Map's key type;
      // Map and kText must therefore match wherever the template is used.
      if constexpr (kText) {
        map.emplace(TextKeys()[static_cast<size_t>(n)], static_cast<DataID>(n + 1));
      } else {
        map.emplace(IntKey(n), static_cast<DataID>(n + 1));
      }
      slowest = std::max<int64_t>(slowest, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now() - start).count());
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.counters["slowest_us"] = static_cast<double>(slowest) / 1000;
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <bool kText>
HashRig& FilledRig() {
  // One filled index per kText, shared by all lookup runs. If several benchmark threads arrive
  // together, one fills it and the others wait in the static's initialization, before their timed
  // loops begin.
  static std::unique_ptr<HashRig> rig = [] {
    auto made = std::make_unique<HashRig>(size_t{512} << 20);
    Fill<kText>(*made);
    return made;
  }();
  return *rig;
}

template <typename Map, bool kText>
Map& FilledMap() {
  // One map per combination of Map and kText, kept until the process ends. Callers must leave it
  // whole: BM_MapLookup only reads it and BM_MapDelete works on a copy.
  static Map* map = [] {
    auto* made = new Map;
    for (int64_t n = 0; n < kKeys; ++n) {
      if constexpr (kText) {
        made->emplace(TextKeys()[static_cast<size_t>(n)], static_cast<DataID>(n + 1));
      } else {
        made->emplace(IntKey(n), static_cast<DataID>(n + 1));
      }
    }
    return made;
  }();
  return *map;
}

// Each thread looks up its share of the keys, in a scattered order.
template <bool kText>
void BM_IndexLookup(benchmark::State& state) {
  HashRig& rig = FilledRig<kText>();
  std::vector<DataID> rows;
  rows.reserve(4);
  const IndexFileContext context = StampContext(9);
  int64_t n = state.thread_index() * 7919;
  for (auto _ : state) {
    // The step shares no factor with 1,000,000, so a thread visits every key once before any
    // repeats. Thread 0 goes 104729, 209458 and so on up to 942561, then wraps to 47290; thread 1
    // follows the same cycle starting from 7919.
    n = (n + 104729) % kKeys;
    const IndexSearchState& request = RequestFor<kText>(rig, n);
    // The same vector is passed each time, so the size check depends on FindKey replacing its
    // contents instead of appending to them.
    if (rig.file->FindKey(context, request, &rows) != kOk || rows.size() != 1) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
}

// Taken only in shared mode, once per lookup and also with a single thread, so the maps pay for a
// reader lock in both runs.
std::shared_mutex map_lock;

template <typename Map, bool kText>
void BM_MapLookup(benchmark::State& state) {
  Map& map = FilledMap<Map, kText>();
  int64_t n = state.thread_index() * 7919;
  for (auto _ : state) {
    n = (n + 104729) % kKeys;
    std::shared_lock<std::shared_mutex> hold(map_lock);
    if constexpr (kText) {
      benchmark::DoNotOptimize(map.find(TextKeys()[static_cast<size_t>(n)]));
    } else {
      benchmark::DoNotOptimize(map.find(IntKey(n)));
    }
  }
  state.SetItemsProcessed(state.iterations());
}

template <bool kText>
void BM_IndexDelete(benchmark::State& state) {
  if (kText) (void)TextKeys();
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<HashRig>(size_t{512} << 20);
    Fill<kText>(*rig);
    const IndexFileContext context = StampContext(8);
    state.ResumeTiming();
    for (int64_t n = 0; n < kKeys; ++n) {
      // Carries the same key and data id that Fill inserted, so each delete names exactly one
      // existing entry.
      IndexSearchState& request = RequestFor<kText>(*rig, n);
      if (rig->file->DeleteIndex(context, request) != kOk) std::abort();
    }
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Map, bool kText>
void BM_MapDelete(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The copy is made while timing is paused and leaves the shared map full for the next
    // iteration. On first use FilledMap also builds the map, and the text keys with it, inside
    // this pause.
    Map map = FilledMap<Map, kText>();
    state.ResumeTiming();
    for (int64_t n = 0; n < kKeys; ++n) {
      if constexpr (kText) {
        map.erase(TextKeys()[static_cast<size_t>(n)]);
      } else {
        map.erase(IntKey(n));
      }
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// 8 writers on 8 indexes of one file (thread t takes every 8th key from t
// on into index kIndex + t), against 8 threads filling a map each.
constexpr int kWriters = 8;

// Calls run(t) for each t from 0 to 7 on its own thread and returns the seconds until the last one
// ends, including starting and joining the threads. The calls overlap, so run may write only to
// data that is per thread or atomic.
template <typename Run>
double TimeWriters(Run run) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> writers;
  // t is copied because the loop changes it; run can be captured by reference because all threads
  // are joined before this function returns.
  for (int t = 0; t < kWriters; ++t) writers.emplace_back([&run, t] { run(t); });
  for (std::thread& w : writers) w.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <bool kText>
void BM_IndexInsertWriters(benchmark::State& state) {
  if (kText) (void)TextKeys();
  for (auto _ : state) {
    auto rig = std::make_unique<HashRig>(size_t{512} << 20);
    // Atomic because several writers may set it at once. It is read only after they have been
    // joined.
    std::atomic<bool> failed{false};
    const double seconds = TimeWriters([&](int t) {
      const IndexFileContext context = StampContext(7);
      // Each writer takes 125,000 keys with no overlap; writer 3, for example, takes 3, 11, 19 and
      // so on up to 999,995.
      for (int64_t n = t; n < kKeys; n += kWriters) {
        IndexSearchState& request = RequestFor<kText>(*rig, n);
        // Set after RequestFor, which leaves index_id alone once the request exists. The change
        // ends with the writer's thread, so the calling thread's request still names kIndex.
        request.index_id = kIndex + static_cast<uint32_t>(t);
        if (rig->file->InsertIndex(context, request) != kOk) failed = true;
      }
    });
    if (failed) state.SkipWithError("an insert failed");
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Map, bool kText>
void BM_MapInsertWriters(benchmark::State& state) {
  if (kText) (void)TextKeys();
  for (auto _ : state) {
    // All maps exist before the threads start and the vector is never resized, so each writer can
    // fill its own map without a lock.
    std::vector<Map> maps(kWriters);
    const double seconds = TimeWriters([&](int t) {
      Map& map = maps[static_cast<size_t>(t)];
      for (int64_t n = t; n < kKeys; n += kWriters) {
        if constexpr (kText) {
          map.emplace(TextKeys()[static_cast<size_t>(n)], static_cast<DataID>(n + 1));
        } else {
          map.emplace(IntKey(n), static_cast<DataID>(n + 1));
        }
      }
    });
    state.SetIterationTime(seconds);
    benchmark::DoNotOptimize(maps.data());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

using IntFlat = absl::flat_hash_map<int64_t, DataID, IntHash>;
using IntStd = std::unordered_map<int64_t, DataID, IntHash>;
using TextFlat = absl::flat_hash_map<std::string, DataID, TextHash, TextEqual>;
using TextStd = std::unordered_map<std::string, DataID, TextHash, TextEqual>;

BENCHMARK(BM_IndexInsert<false>)->Name("Insert/Bigint/HashIndex")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsert<IntFlat, false>)->Name("Insert/Bigint/FlatHashMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsert<IntStd, false>)->Name("Insert/Bigint/UnorderedMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexInsert<true>)->Name("Insert/Char20/HashIndex")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsert<TextFlat, true>)->Name("Insert/Char20/FlatHashMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsert<TextStd, true>)->Name("Insert/Char20/UnorderedMap")->Unit(benchmark::kMillisecond);
// Manual time makes the library use the seconds from TimeWriters, leaving out setup and teardown.
// No Threads() is given because the benchmark body starts its own eight writers.
#define WRITERS ->Unit(benchmark::kMillisecond)->UseManualTime()
BENCHMARK(BM_IndexInsertWriters<false>)->Name("Insert8Writers/Bigint/HashIndex") WRITERS;
BENCHMARK(BM_MapInsertWriters<IntFlat, false>)->Name("Insert8Writers/Bigint/FlatHashMap") WRITERS;
BENCHMARK(BM_MapInsertWriters<IntStd, false>)->Name("Insert8Writers/Bigint/UnorderedMap") WRITERS;
BENCHMARK(BM_IndexInsertWriters<true>)->Name("Insert8Writers/Char20/HashIndex") WRITERS;
BENCHMARK(BM_MapInsertWriters<TextFlat, true>)->Name("Insert8Writers/Char20/FlatHashMap") WRITERS;
BENCHMARK(BM_MapInsertWriters<TextStd, true>)->Name("Insert8Writers/Char20/UnorderedMap") WRITERS;
// The runs with 1 and 8 threads read the same filled index, so only the first pays for filling it,
// outside the timed loop.
BENCHMARK(BM_IndexLookup<false>)->Name("Lookup/Bigint/HashIndex")->Threads(1)->Threads(8);
BENCHMARK(BM_MapLookup<IntFlat, false>)->Name("Lookup/Bigint/FlatHashMap")->Threads(1)->Threads(8);
BENCHMARK(BM_MapLookup<IntStd, false>)->Name("Lookup/Bigint/UnorderedMap")->Threads(1)->Threads(8);
BENCHMARK(BM_IndexLookup<true>)->Name("Lookup/Char20/HashIndex")->Threads(1)->Threads(8);
BENCHMARK(BM_MapLookup<TextFlat, true>)->Name("Lookup/Char20/FlatHashMap")->Threads(1)->Threads(8);
BENCHMARK(BM_MapLookup<TextStd, true>)->Name("Lookup/Char20/UnorderedMap")->Threads(1)->Threads(8);
BENCHMARK(BM_IndexDelete<false>)->Name("Delete/Bigint/HashIndex")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDelete<IntFlat, false>)->Name("Delete/Bigint/FlatHashMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDelete<IntStd, false>)->Name("Delete/Bigint/UnorderedMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexDelete<true>)->Name("Delete/Char20/HashIndex")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDelete<TextFlat, true>)->Name("Delete/Char20/FlatHashMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDelete<TextStd, true>)->Name("Delete/Char20/UnorderedMap")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
