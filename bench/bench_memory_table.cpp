// Point selects by the primary key, single-row INSERTs and CREATE INDEX
// over the table's rows (each key dropped again untimed) through
// libmariadb, in one program run: a memory table of the running
// TrelunService of a new instance (DATAFILE in a memory data file, its key
// in a memory B-tree file), a cached table of the same instance, and a
// MEMORY table of the MariaDB server of the machine (127.0.0.1:3320, its
// own database). Each table starts with the same 50,000 rows; before timing
// the point selects' rows are compared across the three and a difference
// is printed. The load average is printed at the start and the end.
// Compare the medians of --benchmark_repetitions=5 (the default here).
#include <mysql.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_client.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 50000;
constexpr int64_t kRowsPerInsert = 1000;
constexpr int kStatementsPerIteration = 200;
constexpr const char* kReferenceHost = "127.0.0.1";
constexpr unsigned kReferencePort = 3320;
// The reference server's database: "memrows", or $TRELUN_BENCH_REFERENCE_DB.
std::string ReferenceDatabase() {
  const char* name = std::getenv("TRELUN_BENCH_REFERENCE_DB");
  return name != nullptr && *name != '\0' ? name : "memrows";
}

RunningInstance* instance = nullptr;
MYSQL* subject = nullptr;
MYSQL* reference = nullptr;

bool Run(MYSQL* client, const std::string& statement) {
  if (RunStatement(client, statement)) return true;
  std::fprintf(stderr, "%s: %s\n", statement.substr(0, 80).c_str(), mysql_error(client));
  return false;
}

std::string RowOf(int64_t id) {
  char row[96];
  std::snprintf(row, sizeof row, "(%lld,%lld,'name-%lld-abcdefgh')", static_cast<long long>(id),
                static_cast<long long>((id * 7919) % 1000), static_cast<long long>(id % 500));
  return row;
}

bool MakeTable(MYSQL* client, const std::string& table, const std::string& options) {
  if (!Run(client, "DROP TABLE IF EXISTS " + table) ||
      !Run(client, "CREATE TABLE " + table + " (id INT PRIMARY KEY, k INT, s VARCHAR(40))" + options)) {
    return false;
  }
  for (int64_t first = 1; first <= kRows; first += kRowsPerInsert) {
    std::string insert = "INSERT INTO " + table + " VALUES ";
    for (int64_t id = first; id < first + kRowsPerInsert && id <= kRows; ++id) {
      if (id != first) insert += ',';
      insert += RowOf(id);
    }
    if (!Run(client, insert)) return false;
  }
  return true;
}

// All rows of a statement as one text, or the error.
std::string Rows(MYSQL* client, const std::string& statement) {
  if (mysql_query(client, statement.c_str()) != 0) return std::string("error: ") + mysql_error(client);
  std::string text;
  MYSQL_RES* rows = mysql_store_result(client);
  if (rows == nullptr) return text;
  const unsigned columns = mysql_num_fields(rows);
  while (MYSQL_ROW row = mysql_fetch_row(rows)) {
    for (unsigned c = 0; c < columns; ++c) text += std::string(row[c] != nullptr ? row[c] : "NULL") + '\t';
    text += '\n';
  }
  mysql_free_result(rows);
  return text;
}

struct Target {
  const char* name;
  MYSQL** client;
  const char* table;
};
const Target kTargets[] = {{"trelun_memory", &subject, "m"}, {"trelun_cached", &subject, "c"},
                           {"mariadb_memory", &reference, "m"}};

void TimeStatements(benchmark::State& state, const Target& target, bool insert) {
  MYSQL* client = *target.client;
  if (client == nullptr) {
    state.SkipWithError("the server or its tables did not start");
    return;
  }
  // Inserts go on past every id any earlier run used.
  static int64_t next_id[3] = {kRows, kRows, kRows};
  int64_t& id = next_id[&target - kTargets];
  int64_t key = 0;
  const std::string table = target.table;
  for (auto _ : state) {
    for (int i = 0; i < kStatementsPerIteration; ++i) {
      std::string text;
      if (insert) {
        text = "INSERT INTO " + table + " VALUES " + RowOf(++id);
      } else {
        key = (key + 7919) % kRows + 1;
        text = "SELECT * FROM " + table + " WHERE id = " + std::to_string(key);
      }
      if (!RunStatement(client, text)) {
        state.SkipWithError(mysql_error(client));
        return;
      }
    }
  }
}

// A key built over the table's rows, dropped again outside the timing.
void TimeCreateIndex(benchmark::State& state, const Target& target) {
  const std::string table = target.table;
  TimeUndoneStatement(state, *target.client, "CREATE INDEX bk ON " + table + " (k)", "DROP INDEX bk ON " + table);
}

void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
  std::fflush(stdout);
}

void CompareResults() {
  for (int64_t id : {int64_t{1}, int64_t{777}, kRows / 2, kRows}) {
    const std::string query = " WHERE id = " + std::to_string(id);
    const std::string memory = Rows(subject, "SELECT * FROM m" + query);
    const std::string cached = Rows(subject, "SELECT * FROM c" + query);
    const std::string theirs = Rows(reference, "SELECT * FROM m" + query);
    if (memory != cached || memory != theirs) {
      std::printf("DIFFERS at %lld:\n memory: %s cached: %s mariadb: %s\n", static_cast<long long>(id),
                  memory.c_str(), cached.c_str(), theirs.c_str());
    }
  }
}

void RegisterAll() {
  for (const Target& target : kTargets) {
    benchmark::RegisterBenchmark((std::string("CreateIndex/") + target.name).c_str(), [&target](benchmark::State& state) {
      TimeCreateIndex(state, target);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  for (const bool insert : {false, true}) {
    for (const Target& target : kTargets) {
      const std::string name = std::string(insert ? "Inserts/" : "PointSelects/") + target.name;
      benchmark::RegisterBenchmark(name.c_str(), [&target, insert](benchmark::State& state) {
        TimeStatements(state, target, insert);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
}

MYSQL* ConnectReference() {
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, kReferenceHost, "root", nullptr, nullptr, kReferencePort, nullptr, 0) == nullptr ||
      !Run(client, "CREATE DATABASE IF NOT EXISTS " + ReferenceDatabase()) ||
      !Run(client, "USE " + ReferenceDatabase()) || !Run(client, "SET SESSION max_heap_table_size = 268435456") ||
      !MakeTable(client, "m", " ENGINE=MEMORY")) {
    std::fprintf(stderr, "the reference server: %s\n", mysql_error(client));
    mysql_close(client);
    return nullptr;
  }
  return client;
}

MYSQL* ConnectTrelun() {
  MYSQL* client = ConnectWithDataFiles(*instance);
  if (client == nullptr || !Run(client, "ALTER SYSTEM ADD DATAFILE 'rows.dbf' TABLESPACE 'Mem' 128M") ||
      !Run(client, "ALTER SYSTEM ADD TREEFILE 'tree.dbf' TABLESPACE 'MemTree' 64M") ||
      !Run(client, "CREATE DATABASE b") || !Run(client, "USE b") || !MakeTable(client, "m", " DATAFILE 'Mem'") ||
      !MakeTable(client, "c", "")) {
    if (client != nullptr) mysql_close(client);
    return nullptr;
  }
  return client;
}

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  InitializeWithFiveRepetitions(argc, argv);
  instance = new RunningInstance(TRELUN_BENCH_BIN_DIR,
                                 "--system-size 4 --cache-size 256 --table-size 256 --index-size 256");
  subject = ConnectTrelun();
  reference = ConnectReference();
  if (subject != nullptr && reference != nullptr) CompareResults();
  PrintLoad("before");
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  PrintLoad("after");
  benchmark::Shutdown();
  if (subject != nullptr) mysql_close(subject);
  if (reference != nullptr) mysql_close(reference);
  delete instance;
  return 0;
}
