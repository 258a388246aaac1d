// A million single-row INSERTs into a cached table with an INT primary key,
// sent by the client library to the running TrelunService of a new instance
// (both services started by trelun-config), in transactions of 10,000 rows
// so that only each commit waits for the redo log; against SQLite inserting
// the same rows into an in-memory table with the same key in one
// transaction through a prepared statement. The server runs them as text
// statements and as one prepared statement executed for each row (the form
// closest to SQLite's). The server's figures include the client round trip
// of every statement; SQLite's has none.
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_instance.h"
#include "bench/sqlite_inserts.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 1000000;
// The server's rows are committed in transactions of this many: one
// transaction of all of them outgrows the redo log, which keeps every
// record of a running transaction.
constexpr int64_t kRowsPerTransaction = 10000;
constexpr int kRepetitions = 5;

RunningInstance* instance = nullptr;
// Each run fills a new table of its own.
int tables_made = 0;

bool Run(MYSQL* client, const std::string& statement) { return mysql_query(client, statement.c_str()) == 0; }

MYSQL* ConnectToBench(benchmark::State& state) {
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, "127.0.0.1", "root", kInstancePassword, nullptr, instance->port, nullptr, 0) ==
          nullptr ||
      !Run(client, "CREATE DATABASE IF NOT EXISTS b") || !Run(client, "USE b")) {
    state.SkipWithError(mysql_error(client));
    mysql_close(client);
    return nullptr;
  }
  return client;
}

// Fills a new table per iteration, kRowsPerTransaction rows a transaction,
// one row per call of `insert(client, table, row)`; the table is dropped
// untimed after each.
template <typename InsertRow>
void TimeTrelunInserts(benchmark::State& state, InsertRow insert) {
  if (!instance->running) {
    state.SkipWithError("the instance did not start");
    return;
  }
  MYSQL* client = ConnectToBench(state);
  if (client == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string table = "t" + std::to_string(tables_made++);
    const bool made = Run(client, "CREATE TABLE " + table + " (id INT PRIMARY KEY, v INT)");
    state.ResumeTiming();
    bool ok = made;
    for (int64_t first = 0; first < kRows && ok; first += kRowsPerTransaction) {
      ok = Run(client, "BEGIN");
      for (int64_t i = first; i < first + kRowsPerTransaction && ok; ++i) ok = insert(client, table, i);
      ok = ok && Run(client, "COMMIT");
    }
    if (!ok) {
      state.SkipWithError(mysql_error(client));
      break;
    }
    state.PauseTiming();
    const bool dropped = Run(client, "DROP TABLE " + table);
    state.ResumeTiming();
    if (!dropped) {
      state.SkipWithError(mysql_error(client));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  mysql_close(client);
}

void BM_TrelunCachedInserts(benchmark::State& state) {
  TimeTrelunInserts(state, [](MYSQL* client, const std::string& table, int64_t i) {
    const std::string row = std::to_string(i);
    return Run(client, "INSERT INTO " + table + " VALUES (" + row + ", " + row + ")");
  });
}
BENCHMARK(BM_TrelunCachedInserts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);

// The same rows through one prepared statement per table, its two
// parameters bound once and changed in place for each row.
class PreparedInsert {
 public:
  PreparedInsert() = default;
  PreparedInsert(const PreparedInsert&) = delete;
  PreparedInsert& operator=(const PreparedInsert&) = delete;
  ~PreparedInsert() {
    if (statement_ != nullptr) mysql_stmt_close(statement_);
  }

  bool Execute(MYSQL* client, const std::string& table, int64_t row) {
    if (table != table_ && !Prepare(client, table)) return false;
    id_ = row;
    value_ = row;
    return mysql_stmt_execute(statement_) == 0;
  }

 private:
  bool Prepare(MYSQL* client, const std::string& table) {
    if (statement_ != nullptr) mysql_stmt_close(statement_);
    table_ = table;
    statement_ = mysql_stmt_init(client);
    const std::string text = "INSERT INTO " + table + " VALUES (?, ?)";
    if (statement_ == nullptr || mysql_stmt_prepare(statement_, text.c_str(), text.size()) != 0) return false;
    MYSQL_BIND binds[2] = {};
    for (MYSQL_BIND& bind : binds) bind.buffer_type = MYSQL_TYPE_LONGLONG;
    binds[0].buffer = &id_;
    binds[1].buffer = &value_;
    return !mysql_stmt_bind_param(statement_, binds);
  }

  MYSQL_STMT* statement_ = nullptr;
  std::string table_;
  int64_t id_ = 0;
  int64_t value_ = 0;
};

void BM_TrelunCachedPreparedInserts(benchmark::State& state) {
  PreparedInsert insert;
  TimeTrelunInserts(state, [&](MYSQL* client, const std::string& table, int64_t row) {
    return insert.Execute(client, table, row);
  });
}
BENCHMARK(BM_TrelunCachedPreparedInserts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);

void BM_SqliteInMemoryInserts(benchmark::State& state) {
  TimeSqliteInserts(state, "CREATE TABLE t (id INTEGER PRIMARY KEY, v INT)", kRows);
}
BENCHMARK(BM_SqliteInMemoryInserts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  benchmark::Initialize(&argc, argv);
  instance =
      new RunningInstance(TRELUN_BENCH_BIN_DIR, "--system-size 4 --cache-size 256 --table-size 64 --index-size 64");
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
