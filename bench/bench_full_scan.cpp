// Whole-table reads through libmariadb: the same statements against the
// running TrelunService of a new instance and against the MariaDB server of
// the machine (127.0.0.1:3320 or $TRELUN_BENCH_REFERENCE_PORT, InnoDB, its
// own database), in one program run, on the same 200,000 rows: counts and
// sums over a full scan, a filtered average, GROUP BY an indexed and a plain
// column, ORDER BY ... LIMIT, joins (primary key to primary key in key order
// and in scattered order, to a secondary key of the inner table, three
// tables, LEFT JOIN with a WHERE on the inner table, a selective WHERE on the
// outer table), point selects by the primary key (as text and prepared), a
// range of the secondary key, and sysbench-like runs of short reads by the
// secondary key. With
// $TRELUN_BENCH_BASELINE_BIN a second service of other programs is timed
// beside the first (a change against the code before it; add
// --benchmark_enable_random_interleaving=true to alternate them). Before
// timing, every statement's rows from each server are compared with
// MariaDB's and a difference is printed. The load average is printed at the
// start and the end. Compare the medians of --benchmark_repetitions=5 (the
// default here) of each pair.
#include <mysql.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_client.h"
#include "bench/bench_servers.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 200000;
constexpr int64_t kRowsPerInsert = 1000;
constexpr int kPointSelects = 200;
constexpr int kShortRanges = 50;
RunningInstance* instance = nullptr;
// A second TrelunService of other programs (BaselineFolder()), timed beside
// the first in the same run: a change measured against the code before it.
RunningInstance* baseline_instance = nullptr;
MYSQL* subject = nullptr;
MYSQL* baseline = nullptr;
MYSQL* reference = nullptr;

bool Run(MYSQL* client, const std::string& statement) { return RunOrSay(client, statement); }

// t (id, k, s, d, f): k indexed, 1,000 values of k with 200 rows each, s one
// of 500 texts, d and f vary with id. u (id, w, g): the same ids, g one of 8
// values.
std::string RowOfT(int64_t id) {
  const int64_t k = (id * 7919) % 1000;
  char row[128];
  std::snprintf(row, sizeof row, "(%lld,%lld,'name-%lld-abcdefgh',%lld.%02lld,%.3f)", static_cast<long long>(id),
                static_cast<long long>(k), static_cast<long long>(id % 500),
                static_cast<long long>((id * 37) % 100000 / 100), static_cast<long long>(10 + id % 90),
                static_cast<double>((id * 104729) % 1000003) / 8.0);
  return row;
}

std::string RowOfU(int64_t id) {
  char row[64];
  std::snprintf(row, sizeof row, "(%lld,%lld,%lld)", static_cast<long long>(id), static_cast<long long>(id % 977),
                static_cast<long long>(id % 8));
  return row;
}

// v (id, k, x): every second id of t, so an outer join from t or u finds
// half its rows missing; k names a row of u (indexed, each value twice or
// not at all), x varies with id.
std::string RowOfV(int64_t n) {
  const int64_t id = 2 * n;
  char row[64];
  std::snprintf(row, sizeof row, "(%lld,%lld,%lld)", static_cast<long long>(id),
                static_cast<long long>((id * 7) % kRows + 1), static_cast<long long>(id % 1009));
  return row;
}

bool MakeTables(MYSQL* client, const std::string& table_options) {
  if (!Run(client, "DROP TABLE IF EXISTS t") || !Run(client, "DROP TABLE IF EXISTS u") ||
      !Run(client, "DROP TABLE IF EXISTS v") ||
      !Run(client, "CREATE TABLE t (id INT PRIMARY KEY, k INT, s VARCHAR(40), d DECIMAL(10,2), f DOUBLE)" +
                       table_options) ||
      !Run(client, "CREATE INDEX t_k ON t (k)") ||
      !Run(client, "CREATE TABLE u (id INT PRIMARY KEY, w INT, g INT)" + table_options) ||
      !Run(client, "CREATE TABLE v (id INT PRIMARY KEY, k INT, x INT)" + table_options) ||
      !Run(client, "CREATE INDEX v_k ON v (k)")) {
    return false;
  }
  const struct {
    const char* insert;
    std::string (*row)(int64_t);
    int64_t rows;
  } kTables[] = {{"INSERT INTO t VALUES ", RowOfT, kRows},
                 {"INSERT INTO u VALUES ", RowOfU, kRows},
                 {"INSERT INTO v VALUES ", RowOfV, kRows / 2}};
  for (const auto& table : kTables) {
    for (int64_t first = 1; first <= table.rows; first += kRowsPerInsert) {
      std::string insert = table.insert;
      for (int64_t id = first; id < first + kRowsPerInsert && id <= table.rows; ++id) {
        if (id != first) insert += ',';
        insert += table.row(id);
      }
      if (!Run(client, insert)) return false;
    }
  }
  return true;
}

struct Statement {
  const char* name;
  const char* text;
};

// ORDER BY adds the key wherever the asked order leaves ties, so both
// servers owe the same rows in the same order.
constexpr Statement kStatements[] = {
    {"CountAll", "SELECT COUNT(*) FROM t"},
    {"SumDecimal", "SELECT SUM(d) FROM t"},
    {"CountWhereInt", "SELECT COUNT(*) FROM u WHERE w > 400"},
    {"LikeInside", "SELECT id, k FROM t WHERE s LIKE '%-42-%' ORDER BY id"},
    {"AvgDoubleWhere", "SELECT COUNT(*), FLOOR(AVG(f)) FROM t WHERE d > 500.00"},
    {"GroupByIndexed", "SELECT k, COUNT(*), SUM(d) FROM t GROUP BY k ORDER BY k"},
    {"GroupByPlain", "SELECT s, COUNT(*), MAX(f) FROM t GROUP BY s ORDER BY s"},
    {"GroupBySmall", "SELECT g, COUNT(*), SUM(w) FROM u GROUP BY g ORDER BY g"},
    {"OrderByLimit", "SELECT * FROM t ORDER BY f DESC, id LIMIT 10"},
    {"JoinByKey", "SELECT COUNT(*), SUM(u.w) FROM t JOIN u ON t.id = u.id WHERE t.k < 500"},
    {"JoinKeyToKey", "SELECT COUNT(*), SUM(u.w) FROM t JOIN u ON t.id = u.id"},
    // The inner keys in no order (v.k spreads over u's ids), as most joins
    // meet them.
    {"JoinScatteredKey", "SELECT COUNT(*), SUM(u.w) FROM v JOIN u ON u.id = v.k"},
    {"JoinToSecondary", "SELECT COUNT(*), SUM(v.x) FROM u JOIN v ON v.k = u.id WHERE u.w < 500"},
    {"JoinThreeTables",
     "SELECT COUNT(*), SUM(v.x), SUM(u.w) FROM t JOIN u ON u.id = t.id JOIN v ON v.id = u.id WHERE t.k < 500"},
    {"LeftJoinWhereInner", "SELECT COUNT(*), SUM(u.w) FROM u LEFT JOIN v ON v.id = u.id WHERE v.x < 500"},
    {"LeftJoinMissing", "SELECT COUNT(*), SUM(u.w) FROM u LEFT JOIN v ON v.id = u.id WHERE v.id IS NULL"},
    {"JoinSelectiveOuter", "SELECT t.id, u.w FROM t JOIN u ON u.id = t.id WHERE t.k = 42 ORDER BY t.id"},
    {"RangeBySecondary", "SELECT id, s, d FROM t WHERE k BETWEEN 100 AND 109 ORDER BY id"},
};

// `count` short statements per iteration, each made by `next(i)`.
template <typename Next>
void TimeShortStatements(benchmark::State& state, MYSQL* client, int count, Next next) {
  if (client == nullptr) {
    state.SkipWithError("the server or its tables did not start");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      const std::string text = next(i);
      if (mysql_query(client, text.c_str()) != 0) {
        state.SkipWithError(mysql_error(client));
        return;
      }
      if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) mysql_free_result(rows);
    }
  }
}

// kPointSelects point selects by the primary key per iteration, keys spread
// over the table: `prefix` and the key.
void TimePointSelects(benchmark::State& state, MYSQL* client, const char* prefix) {
  int64_t key = 0;
  TimeShortStatements(state, client, kPointSelects, [&key, prefix](int) {
    key = (key + 7919) % kRows + 1;
    return prefix + std::to_string(key);
  });
}

// The same keys through one prepared statement (`text` with one marker,
// as sysbench's point select), executed with each key in turn and its
// binary row read.
void TimePreparedPointSelects(benchmark::State& state, MYSQL* client, const char* text) {
  if (client == nullptr) {
    state.SkipWithError("the server or its tables did not start");
    return;
  }
  MYSQL_STMT* statement = mysql_stmt_init(client);
  if (mysql_stmt_prepare(statement, text, static_cast<unsigned long>(std::strlen(text))) != 0) {
    state.SkipWithError(mysql_stmt_error(statement));
    mysql_stmt_close(statement);
    return;
  }
  int32_t key = 0;
  MYSQL_BIND bind{};
  bind.buffer_type = MYSQL_TYPE_LONG;
  bind.buffer = &key;
  for (auto _ : state) {
    for (int i = 0; i < kPointSelects; ++i) {
      key = static_cast<int32_t>((key + 7919) % kRows + 1);
      if (mysql_stmt_bind_param(statement, &bind) != 0 || mysql_stmt_execute(statement) != 0 ||
          mysql_stmt_store_result(statement) != 0) {
        state.SkipWithError(mysql_stmt_error(statement));
        mysql_stmt_close(statement);
        return;
      }
      mysql_stmt_free_result(statement);
    }
  }
  mysql_stmt_close(statement);
}

// kShortRanges short reads by the secondary key per iteration, as sysbench
// runs its ranges: the ids of one value of k, and a sum over five values.
void TimeShortRanges(benchmark::State& state, MYSQL* client) {
  int64_t key = 0;
  TimeShortStatements(state, client, kShortRanges, [&key](int i) {
    key = (key + 211) % 995;
    const std::string low = std::to_string(key);
    if (i % 2 == 0) return "SELECT id FROM t WHERE k = " + low;
    return "SELECT SUM(d) FROM t WHERE k BETWEEN " + low + " AND " + std::to_string(key + 4);
  });
}

void CompareResults(MYSQL* client, const char* label) {
  for (const Statement& statement : kStatements) {
    bool trelun_ok = false;
    bool reference_ok = false;
    const std::string ours = RowsText(client, statement.text, &trelun_ok);
    const std::string theirs = RowsText(reference, statement.text, &reference_ok);
    if (!trelun_ok || !reference_ok || ours != theirs) {
      std::printf("DIFFERS %s:\n %s: %.300s\n mariadb: %.300s\n", statement.name, label, ours.c_str(),
                  theirs.c_str());
    }
  }
}

// `name`/trelun, `name`/baseline (with a baseline service) and
// `name`/mariadb, each timing `time` on its server.
void RegisterPair(const std::string& name, void (*time)(benchmark::State&, MYSQL*, const char*),
                  const char* text) {
  const struct {
    const char* suffix;
    MYSQL** client;
  } kServers[] = {{"/trelun", &subject}, {"/baseline", &baseline}, {"/mariadb", &reference}};
  for (const auto& server : kServers) {
    if (server.client == &baseline && baseline_instance == nullptr) continue;
    MYSQL** client = server.client;
    benchmark::RegisterBenchmark((name + server.suffix).c_str(),
                                 [time, text, client](benchmark::State& state) { time(state, *client, text); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

void RegisterAll() {
  for (const Statement& statement : kStatements) RegisterPair(statement.name, TimeStatement, statement.text);
  RegisterPair("PointSelectsByKey", [](benchmark::State& state, MYSQL* client, const char* prefix) {
    TimePointSelects(state, client, prefix);
  }, "SELECT * FROM t WHERE id = ");
  // sysbench's point select, as text and prepared.
  RegisterPair("PointSelectsOneColumn", [](benchmark::State& state, MYSQL* client, const char* prefix) {
    TimePointSelects(state, client, prefix);
  }, "SELECT s FROM t WHERE id = ");
  RegisterPair("PointSelectsPrepared", TimePreparedPointSelects, "SELECT s FROM t WHERE id = ?");
  RegisterPair("ShortRangesBySecondary", [](benchmark::State& state, MYSQL* client, const char*) {
    TimeShortRanges(state, client);
  }, nullptr);
}

MYSQL* ConnectReference() {
  return trelun::bench::ConnectReference("scan", [](MYSQL* client) {
    return MakeTables(client, " ENGINE=InnoDB") && Run(client, "ANALYZE TABLE t, u, v");
  });
}

MYSQL* ConnectTrelun(const RunningInstance& running) {
  MYSQL* client = ConnectWithDataFiles(running);
  if (client == nullptr || !Run(client, "CREATE DATABASE b") || !Run(client, "USE b") || !MakeTables(client, "")) {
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
  const char* sizes = "--system-size 4 --cache-size 256 --table-size 256 --index-size 256";
  instance = new RunningInstance(TRELUN_BENCH_BIN_DIR, sizes);
  subject = ConnectTrelun(*instance);
  if (const char* folder = BaselineFolder(); folder != nullptr) {
    baseline_instance = new RunningInstance(folder, sizes);
    baseline = ConnectTrelun(*baseline_instance);
  }
  reference = ConnectReference();
  if (subject != nullptr && reference != nullptr) CompareResults(subject, "trelun");
  if (baseline != nullptr && reference != nullptr) CompareResults(baseline, "baseline");
  PrintLoadAverage("before");
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  PrintLoadAverage("after");
  benchmark::Shutdown();
  if (subject != nullptr) mysql_close(subject);
  if (baseline != nullptr) mysql_close(baseline);
  if (reference != nullptr) mysql_close(reference);
  delete baseline_instance;
  delete instance;
  return 0;
}
