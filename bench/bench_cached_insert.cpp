// Single-row INSERTs into a cached table with an INT primary key, sent by
// the client library to the running TrelunService of a new instance (both
// services started by trelun-config), inside one transaction so that no
// statement waits for the redo log; against SQLite inserting the same rows
// into an in-memory table with the same key in one transaction through a
// prepared statement. The server's figure includes the client round trip
// of every statement; SQLite's has none.
#include <mysql.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_instance.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 100000;

RunningInstance* instance = nullptr;
// Each run fills a new table of its own.
int tables_made = 0;

bool Run(MYSQL* client, const std::string& statement) { return mysql_query(client, statement.c_str()) == 0; }

void BM_TrelunCachedInserts(benchmark::State& state) {
  if (!instance->running) {
    state.SkipWithError("the instance did not start");
    return;
  }
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, "127.0.0.1", "root", kInstancePassword, nullptr, instance->port, nullptr, 0) ==
          nullptr ||
      !Run(client, "CREATE DATABASE IF NOT EXISTS b") || !Run(client, "USE b")) {
    state.SkipWithError(mysql_error(client));
    mysql_close(client);
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const std::string table = "t" + std::to_string(tables_made++);
    const bool made = Run(client, "CREATE TABLE " + table + " (id INT PRIMARY KEY, v INT)");
    state.ResumeTiming();
    if (!made || !Run(client, "BEGIN")) {
      state.SkipWithError(mysql_error(client));
      break;
    }
    bool ok = true;
    for (int64_t i = 0; i < kRows && ok; ++i) {
      const std::string row = std::to_string(i);
      ok = Run(client, "INSERT INTO " + table + " VALUES (" + row + ", " + row + ")");
    }
    if (!ok || !Run(client, "COMMIT")) {
      state.SkipWithError(mysql_error(client));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  mysql_close(client);
}
BENCHMARK(BM_TrelunCachedInserts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SqliteInMemoryInserts(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v INT)", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_close(db);
      break;
    }
    (void)sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);  // its failure shows in the inserts
    bool ok = true;
    for (int64_t i = 0; i < kRows && ok; ++i) {
      sqlite3_bind_int64(insert, 1, i);
      sqlite3_bind_int64(insert, 2, i);
      ok = sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteInMemoryInserts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  benchmark::Initialize(&argc, argv);
  instance = new RunningInstance(TRELUN_BENCH_BIN_DIR, "--system-size 4 --cache-size 64 --table-size 64 --index-size 64");
  if (instance->running) {
    // A new instance has no file for tables and keys yet.
    MYSQL* client = mysql_init(nullptr);
    if (mysql_real_connect(client, "127.0.0.1", "root", kInstancePassword, nullptr, instance->port, nullptr, 0) ==
            nullptr ||
        !Run(client, "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 256M") ||
        !Run(client, "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 256M")) {
      instance->running = false;
    }
    mysql_close(client);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete instance;
  return 0;
}
