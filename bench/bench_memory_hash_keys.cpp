// Point lookups and inserts through the unique keys of a memory table, in
// one program run, through libmariadb: hash keys (USING HASH, memory hash
// file) and B-tree keys (memory B-tree file) of two memory tables of a new
// instance of this build, the HASH keys of a MEMORY table of the MariaDB
// server of the machine (127.0.0.1:3320, its own database), and as the raw
// baseline a std::unordered_map of the same keys in this process. Each
// table has an INT key k and a VARCHAR(24) key s over the same 50,000 rows;
// a lookup reads one row by one key (200 per iteration, keys spread over
// the table), an iteration of inserts adds 200 rows in one transaction
// whose BEGIN and COMMIT (the log sync) are left out of the time. Before timing, the rows
// each key finds are compared across the three servers and a difference
// is printed. The load average is printed at the start and the end.
// Compare the medians of --benchmark_repetitions=5 (the default here).
#include <mysql.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_client.h"
#include "bench/bench_servers.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 50000;
constexpr int64_t kRowsPerInsert = 1000;
constexpr int kStatementsPerIteration = 200;

RunningInstance* instance = nullptr;
MYSQL* subject = nullptr;
MYSQL* reference = nullptr;

// Row id's keys: k spread over a range three times the rows, s its text.
int64_t KeyOf(int64_t id) { return id * 3 + 1; }
std::string TextOf(int64_t id) { return "key-" + std::to_string(KeyOf(id)); }
std::string RowOf(int64_t id) {
  return "(" + std::to_string(id) + "," + std::to_string(KeyOf(id)) + ",'" + TextOf(id) + "')";
}

// `keys` is the table's key clause, each key over k and over s.
bool MakeTable(MYSQL* client, const std::string& table, const std::string& keys, const std::string& options) {
  if (!RunOrSay(client, "DROP TABLE IF EXISTS " + table) ||
      !RunOrSay(client, "CREATE TABLE " + table + " (id INT PRIMARY KEY, k INT NOT NULL, s VARCHAR(24) NOT NULL, " +
                            keys + ")" + options)) {
    return false;
  }
  for (int64_t first = 1; first <= kRows; first += kRowsPerInsert) {
    std::string insert = "INSERT INTO " + table + " VALUES ";
    for (int64_t id = first; id < first + kRowsPerInsert && id <= kRows; ++id) {
      if (id != first) insert += ',';
      insert += RowOf(id);
    }
    if (!RunOrSay(client, insert)) return false;
  }
  return true;
}

constexpr const char* kHashKeys = "UNIQUE KEY hk USING HASH (k), UNIQUE KEY hs USING HASH (s)";
constexpr const char* kTreeKeys = "UNIQUE KEY bk (k), UNIQUE KEY bs (s)";

struct Target {
  const char* name;
  MYSQL** client;
  const char* table;
};
const Target kTargets[] = {
    {"trelun_hash", &subject, "h"}, {"trelun_btree", &subject, "b"}, {"mariadb_hash", &reference, "h"}};

// The lookup of statement i of an iteration: row ids spread over the table.
int64_t LookupId(int64_t& cursor) {
  cursor = (cursor + 7919) % kRows;
  return cursor + 1;
}

void TimeLookups(benchmark::State& state, const Target& target, bool text) {
  MYSQL* client = *target.client;
  if (client == nullptr) {
    state.SkipWithError("the server or its tables did not start");
    return;
  }
  const std::string select = std::string("SELECT id FROM ") + target.table + (text ? " WHERE s = '" : " WHERE k = ");
  int64_t cursor = 0;
  for (auto _ : state) {
    for (int i = 0; i < kStatementsPerIteration; ++i) {
      const int64_t id = LookupId(cursor);
      const std::string statement = text ? select + TextOf(id) + "'" : select + std::to_string(KeyOf(id));
      if (!RunStatement(client, statement)) {
        state.SkipWithError(mysql_error(client));
        return;
      }
    }
  }
}

void TimeInserts(benchmark::State& state, const Target& target) {
  MYSQL* client = *target.client;
  if (client == nullptr) {
    state.SkipWithError("the server or its tables did not start");
    return;
  }
  // Inserts go on past every id an earlier run used.
  static int64_t next_id[3] = {kRows, kRows, kRows};
  int64_t& id = next_id[&target - kTargets];
  const std::string insert = std::string("INSERT INTO ") + target.table + " VALUES ";
  for (auto _ : state) {
    state.PauseTiming();
    const bool begun = RunStatement(client, "BEGIN");
    state.ResumeTiming();
    if (!begun) {
      state.SkipWithError(mysql_error(client));
      return;
    }
    for (int i = 0; i < kStatementsPerIteration; ++i) {
      if (!RunStatement(client, insert + RowOf(++id))) {
        state.SkipWithError(mysql_error(client));
        return;
      }
    }
    // The commit's log sync is no work of the keys: left out of the time.
    state.PauseTiming();
    const bool committed = RunStatement(client, "COMMIT");
    state.ResumeTiming();
    if (!committed) {
      state.SkipWithError(mysql_error(client));
      return;
    }
  }
}

// The same keys in a map of this process: the work of the keys alone.
struct RawMaps {
  std::unordered_map<int64_t, int64_t> by_key;
  std::unordered_map<std::string, int64_t> by_text;
};

RawMaps& Raw() {
  static RawMaps maps = [] {
    RawMaps made;
    for (int64_t id = 1; id <= kRows; ++id) {
      made.by_key.emplace(KeyOf(id), id);
      made.by_text.emplace(TextOf(id), id);
    }
    return made;
  }();
  return maps;
}

void TimeRawLookups(benchmark::State& state, bool text) {
  RawMaps& maps = Raw();
  int64_t cursor = 0;
  std::vector<std::string> texts;
  for (int i = 0; i < kStatementsPerIteration; ++i) texts.push_back(TextOf(LookupId(cursor)));
  cursor = 0;
  for (auto _ : state) {
    int64_t found = 0;
    for (int i = 0; i < kStatementsPerIteration; ++i) {
      const int64_t id = LookupId(cursor);
      found += text ? maps.by_text.find(texts[static_cast<size_t>(i)])->second : maps.by_key.find(KeyOf(id))->second;
    }
    benchmark::DoNotOptimize(found);
  }
}

void TimeRawInserts(benchmark::State& state) {
  RawMaps& maps = Raw();
  static int64_t id = kRows;
  for (auto _ : state) {
    for (int i = 0; i < kStatementsPerIteration; ++i) {
      ++id;
      maps.by_key.emplace(KeyOf(id), id);
      maps.by_text.emplace(TextOf(id), id);
    }
  }
}

// Each key finds the same row on every server.
void CompareResults() {
  for (int64_t id : {int64_t{1}, int64_t{777}, kRows / 2, kRows}) {
    for (const std::string& where : {" WHERE k = " + std::to_string(KeyOf(id)), " WHERE s = '" + TextOf(id) + "'"}) {
      bool ok = false;
      const std::string hash = RowsText(subject, "SELECT * FROM h" + where, &ok);
      const std::string tree = RowsText(subject, "SELECT * FROM b" + where, &ok);
      const std::string theirs = RowsText(reference, "SELECT * FROM h" + where, &ok);
      if (hash != tree || hash != theirs || hash.empty()) {
        std::printf("DIFFERS%s:\n hash: %s btree: %s mariadb: %s\n", where.c_str(), hash.c_str(), tree.c_str(),
                    theirs.c_str());
      }
    }
  }
}

void RegisterAll() {
  for (const bool text : {false, true}) {
    const std::string kind = text ? "Varchar" : "Int";
    for (const Target& target : kTargets) {
      benchmark::RegisterBenchmark(("PointLookups" + kind + "/" + target.name).c_str(),
                                   [&target, text](benchmark::State& state) { TimeLookups(state, target, text); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("PointLookups" + kind + "/raw_unordered_map").c_str(),
                                 [text](benchmark::State& state) { TimeRawLookups(state, text); })
        ->Unit(benchmark::kMicrosecond);
  }
  for (const Target& target : kTargets) {
    benchmark::RegisterBenchmark((std::string("Inserts/") + target.name).c_str(),
                                 [&target](benchmark::State& state) { TimeInserts(state, target); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("Inserts/raw_unordered_map", TimeRawInserts)->Unit(benchmark::kMicrosecond);
}

MYSQL* ConnectTrelun() {
  MYSQL* client = ConnectWithDataFiles(*instance);
  if (client == nullptr || !RunOrSay(client, "ALTER SYSTEM ADD DATAFILE 'rows.dbf' TABLESPACE 'Mem' 256M") ||
      !RunOrSay(client, "ALTER SYSTEM ADD TREEFILE 'tree.dbf' TABLESPACE 'MemTree' 128M") ||
      !RunOrSay(client, "ALTER SYSTEM ADD KVFILE 'hash.dbf' TABLESPACE 'MemHash' 128M") ||
      !RunOrSay(client, "CREATE DATABASE b") || !RunOrSay(client, "USE b") ||
      !MakeTable(client, "h", kHashKeys, " DATAFILE 'Mem'") || !MakeTable(client, "b", kTreeKeys, " DATAFILE 'Mem'")) {
    if (client != nullptr) mysql_close(client);
    return nullptr;
  }
  return client;
}

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  InitializeWithRepetitions(argc, argv);
  instance = new RunningInstance(TRELUN_BENCH_BIN_DIR,
                                 "--system-size 4 --cache-size 256 --table-size 256 --index-size 256");
  subject = ConnectTrelun();
  reference = ConnectReference("memkeys", [](MYSQL* client) {
    return RunOrSay(client, "SET SESSION max_heap_table_size = 536870912") &&
           MakeTable(client, "h", kHashKeys, " ENGINE=MEMORY");
  });
  if (subject != nullptr && reference != nullptr) CompareResults();
  PrintLoadAverage("before");
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  PrintLoadAverage("after");
  benchmark::Shutdown();
  if (subject != nullptr) mysql_close(subject);
  if (reference != nullptr) mysql_close(reference);
  delete instance;
  return 0;
}
