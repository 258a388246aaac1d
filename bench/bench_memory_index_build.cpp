// A memory B-tree key built over 1,000,000 rows of a memory table: CREATE
// INDEX on the running TrelunService of a new instance (the table in a
// memory data file, the key in a memory B-tree file; the build scans the
// table and inserts each row's key through the file's InsertIndex), the key
// dropped again outside the timing. Baselines in the same run: the same
// 1,000,000 (k, id) keys, in the rows' order, inserted into std::map and
// absl::btree_set (in memory, no locks, no stored format) and into the
// table B-tree on its stand-in file; and, when the MariaDB server given by
// $TRELUN_BENCH_MARIADB_PORT (on 127.0.0.1, root without password) runs,
// CREATE INDEX USING BTREE on a MEMORY table holding the same rows. The
// load average is printed at the start and the end. Compare the medians of
// --benchmark_repetitions=5 (the default here).
#include <absl/container/btree_set.h>
#include <mysql.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_client.h"
#include "server/storage/btree/testing/tree_harness.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 1000000;
constexpr int64_t kRowsPerInsert = 2000;

// Row id's key: spread over the int range, some values repeated.
int32_t KeyOf(int64_t id) { return static_cast<int32_t>((id * 7919) % 900007); }

RunningInstance* instance = nullptr;
MYSQL* subject = nullptr;
MYSQL* reference = nullptr;

bool Run(MYSQL* client, const std::string& statement) {
  if (RunStatement(client, statement)) return true;
  std::fprintf(stderr, "%s: %s\n", statement.substr(0, 80).c_str(), mysql_error(client));
  return false;
}

bool MakeTable(MYSQL* client, const std::string& options) {
  if (!Run(client, "DROP TABLE IF EXISTS m") || !Run(client, "CREATE TABLE m (id INT PRIMARY KEY, k INT)" + options)) {
    return false;
  }
  std::string insert;
  for (int64_t first = 1; first <= kRows; first += kRowsPerInsert) {
    insert = "INSERT INTO m VALUES ";
    for (int64_t id = first; id < first + kRowsPerInsert && id <= kRows; ++id) {
      if (id != first) insert += ',';
      insert += "(" + std::to_string(id) + "," + std::to_string(KeyOf(id)) + ")";
    }
    if (!Run(client, insert)) return false;
  }
  return true;
}

MYSQL* ConnectTrelun() {
  MYSQL* client = ConnectWithDataFiles(*instance);
  if (client == nullptr || !Run(client, "ALTER SYSTEM ADD DATAFILE 'rows.dbf' TABLESPACE 'Mem' 512M") ||
      !Run(client, "ALTER SYSTEM ADD TREEFILE 'tree.dbf' TABLESPACE 'MemTree' 256M") ||
      !Run(client, "CREATE DATABASE b") || !Run(client, "USE b") || !MakeTable(client, " DATAFILE 'Mem'")) {
    if (client != nullptr) mysql_close(client);
    return nullptr;
  }
  return client;
}

MYSQL* ConnectReference() {
  const char* port = std::getenv("TRELUN_BENCH_MARIADB_PORT");
  if (port == nullptr || *port == '\0') return nullptr;
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, "127.0.0.1", "root", nullptr, nullptr, static_cast<unsigned>(std::atoi(port)),
                         nullptr, 0) == nullptr ||
      !Run(client, "CREATE DATABASE IF NOT EXISTS keybuild") || !Run(client, "USE keybuild") ||
      !Run(client, "SET SESSION max_heap_table_size = 1073741824") || !MakeTable(client, " ENGINE=MEMORY")) {
    std::fprintf(stderr, "the reference server: %s\n", mysql_error(client));
    mysql_close(client);
    return nullptr;
  }
  return client;
}

// Before the timing: the table holds every row, and a key built over it
// finds each of them (printed when not).
void CheckKeyHoldsEveryRow(MYSQL* client, const char* name, const char* create) {
  if (client == nullptr) return;
  bool ok = false;
  const std::string rows = RowsText(client, "SELECT COUNT(*) FROM m", &ok);
  const bool built = ok && RunStatement(client, create);
  const std::string keys =
      built ? RowsText(client, "SELECT COUNT(*), SUM(k) FROM m FORCE INDEX (bk) WHERE k >= 0", &ok) : "";
  const std::string scanned = RowsText(client, "SELECT COUNT(*), SUM(k) FROM m IGNORE INDEX (bk)", &ok);
  if (built) (void)RunStatement(client, "DROP INDEX bk ON m");
  if (rows != std::to_string(kRows) + "\n" || keys != scanned) {
    std::printf("%s: DIFFERS: rows %s, through the key %s, scanned %s\n", name, rows.c_str(), keys.c_str(),
                scanned.c_str());
  }
}

constexpr const char* kTrelunCreate = "CREATE INDEX bk ON m (k)";
constexpr const char* kMariaDbCreate = "CREATE INDEX bk USING BTREE ON m (k)";
// The key built over the table's rows, dropped again outside the timing.
void BM_CreateIndexTrelunMemory(benchmark::State& state) {
  TimeUndoneStatement(state, subject, kTrelunCreate, "DROP INDEX bk ON m", kRows);
}
void BM_CreateIndexMariaDbMemory(benchmark::State& state) {
  TimeUndoneStatement(state, reference, kMariaDbCreate, "DROP INDEX bk ON m", kRows);
}

// The build's keys without a server: (k, id) in the rows' order.
template <typename Keys>
void InsertKeys(benchmark::State& state) {
  for (auto _ : state) {
    Keys keys;
    for (int64_t id = 1; id <= kRows; ++id) {
      if constexpr (requires { typename Keys::mapped_type; }) {
        keys.emplace(std::pair<int32_t, int64_t>{KeyOf(id), id}, true);
      } else {
        keys.emplace(KeyOf(id), id);
      }
    }
    benchmark::DoNotOptimize(keys.size());
    state.PauseTiming();
    { Keys gone = std::move(keys); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_StdMapInsert(benchmark::State& state) { InsertKeys<std::map<std::pair<int32_t, int64_t>, bool>>(state); }
void BM_AbslBtreeInsert(benchmark::State& state) { InsertKeys<absl::btree_set<std::pair<int32_t, int64_t>>>(state); }

// The table B-tree's insert of the same keys on its stand-in file.
void BM_TableTreeInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<trelun::testing::TreeHarness>(0, 11, 1u << 18);
    state.ResumeTiming();
    for (int64_t id = 1; id <= kRows; ++id) {
      if (tree->Insert(KeyOf(id), id) != kOk) {
        state.SkipWithError("insert failed");
        return;
      }
    }
    benchmark::DoNotOptimize(tree.get());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_CreateIndexTrelunMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CreateIndexMariaDbMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StdMapInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AbslBtreeInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableTreeInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  InitializeWithFiveRepetitions(argc, argv);
  instance = new RunningInstance(TRELUN_BENCH_BIN_DIR,
                                 "--system-size 4 --cache-size 256 --table-size 256 --index-size 256");
  subject = ConnectTrelun();
  reference = ConnectReference();
  CheckKeyHoldsEveryRow(subject, "trelun", kTrelunCreate);
  CheckKeyHoldsEveryRow(reference, "mariadb", kMariaDbCreate);
  PrintLoadAverage("before");
  benchmark::RunSpecifiedBenchmarks();
  PrintLoadAverage("after");
  benchmark::Shutdown();
  if (subject != nullptr) mysql_close(subject);
  if (reference != nullptr) mysql_close(reference);
  delete instance;
  return 0;
}
