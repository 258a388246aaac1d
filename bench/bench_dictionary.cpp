// Name lookups of the dictionary with catalogue-style numbered names
// (t1 .. t100000 in one database): hits in upper and lower case, misses, and
// registration, on 1 and 8 threads, against the same finds among 1,000
// names, and against hash maps over the same names: std::unordered_map
// behind a shared lock (what a map changed under readers needs), and, the
// fair baselines for a map that is read-only during the run,
// std::unordered_map and absl::flat_hash_map without a lock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "formats/system_file_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"

namespace {

using trelun::CDictionaryManage;
using trelun::ObjectInfo;

constexpr uint32_t kLarge = 100000;
constexpr uint32_t kSmall = 1000;

void Require(bool ok) {
  if (!ok) std::abort();
}

std::string Upper(std::string name) {
  for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return name;
}

trelun::DatabaseRecord Database() {
  trelun::DatabaseRecord record{};
  std::strcpy(record.name, "bench");
  return record;
}

// The names of one size, in the three spellings the finds use.
struct Names {
  std::vector<std::string> lower;
  std::vector<std::string> upper;
  std::vector<std::string> missing;
  explicit Names(uint32_t n) {
    for (uint32_t i = 1; i <= n; ++i) {
      const std::string number = std::to_string(i);
      lower.push_back(std::string("t").append(number));
      upper.push_back(Upper(lower.back()));
      missing.push_back(std::string("u").append(number));
    }
  }
};

std::vector<ObjectInfo*> MakeObjects(const Names& names) {
  std::vector<ObjectInfo*> objects;
  for (uint32_t i = 0; i < names.lower.size(); ++i) {
    ObjectInfo* object = trelun::NewObjectInfo();
    Require(object != nullptr);
    object->m_nObjectID = static_cast<int32_t>(100 + i);
    object->m_nObjectType = static_cast<uint8_t>(trelun::ObjectKind::Table2);
    std::strcpy(object->m_sObjectName, names.lower[i].c_str());
    objects.push_back(object);
  }
  return objects;
}

// A dictionary and a standard map holding the same names.
struct Catalogue {
  Names names;
  std::vector<ObjectInfo*> objects;
  CDictionaryManage dictionary;
  std::unordered_map<std::string, void*> standard;
  absl::flat_hash_map<std::string, void*> flat;
  std::shared_mutex lock;

  explicit Catalogue(uint32_t n) : names(n), objects(MakeObjects(names)) {
    Require(dictionary.InitIdMaps(n, 8, 8, 8, 8) == 0);
    Require(dictionary.AddDatabase(Database(), 0) == 0);
    for (ObjectInfo* object : objects) {
      Require(dictionary.RegisterObject(object) == 0);
      standard.emplace(Upper(object->m_sObjectName), object);
      flat.emplace(Upper(object->m_sObjectName), object);
    }
  }
};

Catalogue& Shared(uint32_t n) {
  static Catalogue large(kLarge);
  static Catalogue small(kSmall);
  return n == kLarge ? large : small;
}

enum Probe { kLowerHit, kUpperHit, kMiss };

const std::vector<std::string>& ProbeNames(const Catalogue& c, Probe probe) {
  return probe == kLowerHit ? c.names.lower : probe == kUpperHit ? c.names.upper : c.names.missing;
}

void BM_Find_Dictionary(benchmark::State& state) {
  Catalogue& c = Shared(static_cast<uint32_t>(state.range(0)));
  const auto& probes = ProbeNames(c, static_cast<Probe>(state.range(1)));
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  for (auto _ : state) benchmark::DoNotOptimize(c.dictionary.FindObject(probes[i++ % probes.size()].c_str(), 0));
  state.SetItemsProcessed(state.iterations());
}

void BM_Find_UnorderedMap(benchmark::State& state) {
  Catalogue& c = Shared(static_cast<uint32_t>(state.range(0)));
  const auto& probes = ProbeNames(c, static_cast<Probe>(state.range(1)));
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  std::string key;
  for (auto _ : state) {
    // The dictionary matches these names in any letter case: fold alike.
    key = probes[i++ % probes.size()];
    for (char& ch : key) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
    std::shared_lock<std::shared_mutex> hold(c.lock);
    benchmark::DoNotOptimize(c.standard.find(key));
  }
  state.SetItemsProcessed(state.iterations());
}

// The probe folded as the dictionary folds names, into a reused string.
const std::string& Folded(const std::string& probe, std::string& key) {
  key = probe;
  for (char& ch : key) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
  return key;
}

void BM_Find_UnorderedMapUnlocked(benchmark::State& state) {
  Catalogue& c = Shared(static_cast<uint32_t>(state.range(0)));
  const auto& probes = ProbeNames(c, static_cast<Probe>(state.range(1)));
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  std::string key;
  for (auto _ : state) benchmark::DoNotOptimize(c.standard.find(Folded(probes[i++ % probes.size()], key)));
  state.SetItemsProcessed(state.iterations());
}

void BM_Find_FlatHashMapUnlocked(benchmark::State& state) {
  Catalogue& c = Shared(static_cast<uint32_t>(state.range(0)));
  const auto& probes = ProbeNames(c, static_cast<Probe>(state.range(1)));
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  std::string key;
  for (auto _ : state) benchmark::DoNotOptimize(c.flat.find(Folded(probes[i++ % probes.size()], key)));
  state.SetItemsProcessed(state.iterations());
}

// Registers the objects from `threads` threads at once, each its own share.
template <typename Register>
void InsertFromThreads(uint32_t threads, uint32_t count, Register register_one) {
  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < threads; ++t) {
    workers.emplace_back([=] {
      for (uint32_t i = t; i < count; i += threads) register_one(i);
    });
  }
  for (auto& worker : workers) worker.join();
}

void BM_Insert_Dictionary(benchmark::State& state) {
  const auto threads = static_cast<uint32_t>(state.range(0));
  const Names names(kLarge);
  std::vector<ObjectInfo*> objects = MakeObjects(names);
  for (auto _ : state) {
    CDictionaryManage dictionary;
    Require(dictionary.InitIdMaps(8, 8, 8, 8, 8) == 0);
    Require(dictionary.AddDatabase(Database(), 0) == 0);
    InsertFromThreads(threads, kLarge, [&](uint32_t i) { Require(dictionary.RegisterObject(objects[i]) == 0); });
    benchmark::DoNotOptimize(dictionary.FindObject("t1", 0));
  }
  for (ObjectInfo* object : objects) trelun::FreeObjectInfo(object);
  state.SetItemsProcessed(state.iterations() * kLarge);
}

void BM_Insert_UnorderedMap(benchmark::State& state) {
  const auto threads = static_cast<uint32_t>(state.range(0));
  const Names names(kLarge);
  for (auto _ : state) {
    // Like the dictionary: an id map and a name map, each with its lock.
    std::unordered_map<std::string, void*> map;
    std::unordered_map<int32_t, void*> ids;
    std::mutex name_lock;
    std::mutex id_lock;
    InsertFromThreads(threads, kLarge, [&](uint32_t i) {
      {
        std::lock_guard<std::mutex> hold(id_lock);
        ids.emplace(static_cast<int32_t>(100 + i), &map);
      }
      std::lock_guard<std::mutex> hold(name_lock);
      map.emplace(names.upper[i], &map);
    });
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kLarge);
}

void FindArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"names", "probe"});
  for (int64_t n : {int64_t{kLarge}, int64_t{kSmall}}) {
    for (int64_t probe : {kLowerHit, kUpperHit, kMiss}) b->Args({n, probe});
  }
}

}  // namespace

BENCHMARK(BM_Find_Dictionary)->Apply(FindArguments)->Threads(1)->Threads(8);
BENCHMARK(BM_Find_UnorderedMap)->Apply(FindArguments)->Threads(1)->Threads(8);
BENCHMARK(BM_Find_UnorderedMapUnlocked)->Apply(FindArguments)->Threads(1)->Threads(8);
BENCHMARK(BM_Find_FlatHashMapUnlocked)->Apply(FindArguments)->Threads(1)->Threads(8);
BENCHMARK(BM_Insert_Dictionary)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Insert_UnorderedMap)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
