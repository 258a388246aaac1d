// ALTER TABLE … MODIFY a BIGINT over 1,000,000 rows of a cached table with
// a key on the changed column, sent by the client library to the running
// TrelunService of a new instance, against SQLite (in memory) copying the
// same rows into a table of the new type in one transaction (INSERT …
// SELECT CAST). Each iteration changes the type once; what brings the table
// back for the next one is not timed. Run as it is: one iteration, five
// repetitions of each.
#include <mysql.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_client.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 1000000;
constexpr int64_t kRowsPerInsert = 2000;

MYSQL* client = nullptr;

bool Run(const std::string& statement) { return RunStatement(client, statement); }

// t (id, a) with a = 7 * id, a key on a.
bool MakeTable() {
  if (!Run("CREATE DATABASE b") || !Run("USE b") || !Run("CREATE TABLE t (id INT PRIMARY KEY, a INT, KEY ka (a))")) {
    return false;
  }
  for (int64_t first = 0; first < kRows; first += kRowsPerInsert) {
    std::string insert = "INSERT INTO t VALUES ";
    for (int64_t id = first; id < first + kRowsPerInsert; ++id) {
      insert += (id == first ? "(" : ",(") + std::to_string(id) + "," + std::to_string(7 * id) + ")";
    }
    if (!Run(insert)) return false;
  }
  return true;
}

void BM_AlterModifyIntToBigint(benchmark::State& state) {
  if (client == nullptr) {
    state.SkipWithError("the instance or its table did not start");
    return;
  }
  for (auto _ : state) {
    if (!Run("ALTER TABLE t MODIFY a BIGINT")) {
      state.SkipWithError(mysql_error(client));
      break;
    }
    state.PauseTiming();
    const bool back = Run("ALTER TABLE t MODIFY a INT");
    state.ResumeTiming();
    if (!back) {
      state.SkipWithError(mysql_error(client));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AlterModifyIntToBigint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// The same rows and key in an in-memory SQLite database.
sqlite3* SqliteRows() {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return nullptr;
  if (sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, a INT)", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
  for (int64_t id = 0; id < kRows; ++id) {
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_int64(insert, 2, 7 * id);
    if (sqlite3_step(insert) != SQLITE_DONE) return nullptr;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, "CREATE INDEX ka ON t (a)", nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
  return db;
}

void BM_SqliteCopyWithCast(benchmark::State& state) {
  static sqlite3* db = SqliteRows();
  if (db == nullptr) {
    state.SkipWithError("SQLite could not hold the rows");
    return;
  }
  for (auto _ : state) {
    const bool copied =
        sqlite3_exec(db,
                     "BEGIN; CREATE TABLE n (id INTEGER PRIMARY KEY, a BIGINT); CREATE INDEX kn ON n (a);"
                     " INSERT INTO n SELECT id, CAST(a AS BIGINT) FROM t; COMMIT",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    state.PauseTiming();
    sqlite3_exec(db, "DROP TABLE n", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    if (!copied) {
      state.SkipWithError("the copy failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteCopyWithCast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  // Files large enough for the table, its copy and their keys, and a redo
  // log that holds the one transaction of a change of 1,000,000 rows (the
  // default 4 groups refuse it with 10085).
  return RunOverInstance(&argc, argv, TRELUN_BENCH_BIN_DIR,
                         "--system-size 4 --cache-size 1024 --table-size 64 --index-size 64 --log-groups 16", "512M",
                         client, MakeTable);
}
