// A slow statement into the slow-statement list of 1,000 entries (200
// tables of five texts each), as the statement end records it: a text
// already listed gains a run. The baseline keeps the same entries in a
// std::unordered_map keyed by (table, hash) under a std::mutex, the form a
// careful engineer would write for "add this run to its entry".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/system/statement_statistics.h"

namespace {

constexpr uint32_t kTables = 200;
constexpr uint32_t kTextsPerTable = 5;

struct Workload {
  std::vector<std::string> texts;
  std::vector<trelun::StatementTiming> statements;
  Workload() {
    texts.reserve(kTables * kTextsPerTable);
    for (uint32_t t = 1; t <= kTables; ++t) {
      for (uint32_t k = 0; k < kTextsPerTable; ++k) {
        texts.push_back("UPDATE t" + std::to_string(t) + " SET v = v + 1 WHERE id = " + std::to_string(k));
      }
    }
    for (uint32_t n = 0; n < texts.size(); ++n) {
      trelun::StatementTiming s;
      s.object_id = n / kTextsPerTable + 1;
      s.hash = n * 2654435761u;
      s.text = texts[n];
      s.run_time_us = 1000000 + n;
      s.statement_class = 3;
      statements.push_back(s);
    }
  }
};

const Workload& Statements() {
  static const Workload workload;
  return workload;
}

void BM_RecordIntoStatementList(benchmark::State& state) {
  const Workload& w = Statements();
  trelun::LockPair lock;
  trelun::StatementStatisticsList list(lock);
  for (const trelun::StatementTiming& s : w.statements) list.Record(s, 0);
  size_t next = 0;
  for (auto _ : state) {
    list.Record(w.statements[next], 0);
    next = next + 7 < w.statements.size() ? next + 7 : next + 7 - w.statements.size();
  }
  benchmark::DoNotOptimize(list.recorded());
}
BENCHMARK(BM_RecordIntoStatementList);

struct Key {
  uint32_t object_id;
  uint32_t hash;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  size_t operator()(const Key& k) const { return (uint64_t{k.object_id} << 32 | k.hash) * 0x9E3779B97F4A7C15ull; }
};

void BM_RecordIntoLockedHashMap(benchmark::State& state) {
  const Workload& w = Statements();
  std::mutex lock;
  std::unordered_map<Key, trelun::StatementStatistics, KeyHash> map;
  const auto record = [&](const trelun::StatementTiming& s) {
    std::lock_guard hold(lock);
    auto [at, fresh] = map.try_emplace(Key{s.object_id, s.hash});
    trelun::StatementStatistics& e = at->second;
    if (fresh || e.text != s.text) {
      e = trelun::StatementStatistics{};
      e.object_id = s.object_id;
      e.hash = s.hash;
      e.text.assign(s.text);
      e.first_time = s.begin_file_time;
    }
    ++e.run_count;
    e.run_time += s.run_time_us;
    if (s.run_time_us > e.longest_run) e.longest_run = s.run_time_us;
    trelun::StatementStatistics phases;
    trelun::FillPhaseTimes(s, &phases);
    e.prepare_time += phases.prepare_time;
    e.execute_time += phases.execute_time;
  };
  for (const trelun::StatementTiming& s : w.statements) record(s);
  size_t next = 0;
  for (auto _ : state) {
    record(w.statements[next]);
    next = next + 7 < w.statements.size() ? next + 7 : next + 7 - w.statements.size();
  }
  benchmark::DoNotOptimize(map.size());
}
BENCHMARK(BM_RecordIntoLockedHashMap);

}  // namespace

BENCHMARK_MAIN();
