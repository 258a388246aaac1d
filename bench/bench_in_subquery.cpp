// An uncorrelated IN sub-query over 10,000 outer rows against the same
// question written as a join, both sent by the client library to the
// running TrelunService of a new instance. The sub-query runs once for the
// statement and every outer row probes its kept set; the join reads the
// inner table by key once per outer row (or builds a hash table).
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_client.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 10000;
constexpr int64_t kRowsPerInsert = 500;

RunningInstance* instance = nullptr;
MYSQL* client = nullptr;

bool Run(const std::string& statement) { return RunStatement(client, statement); }

// o (id, v) with v = id; i (id, k) with k = 2 * id: half of o matches.
bool MakeTables() {
  if (!Run("CREATE DATABASE b") || !Run("USE b") || !Run("CREATE TABLE o (id INT PRIMARY KEY, v INT)") ||
      !Run("CREATE TABLE i (id INT PRIMARY KEY, k INT)") || !Run("CREATE INDEX i_k ON i (k)")) {
    return false;
  }
  for (const char* table : {"o", "i"}) {
    for (int64_t first = 0; first < kRows; first += kRowsPerInsert) {
      std::string insert = std::string("INSERT INTO ") + table + " VALUES ";
      for (int64_t id = first; id < first + kRowsPerInsert; ++id) {
        const int64_t value = table[0] == 'o' ? id : 2 * id;
        insert += (id == first ? "(" : ",(") + std::to_string(id) + "," + std::to_string(value) + ")";
      }
      if (!Run(insert)) return false;
    }
  }
  return true;
}

void Query(benchmark::State& state, const char* statement) {
  if (client == nullptr) {
    state.SkipWithError("the instance or its tables did not start");
    return;
  }
  for (auto _ : state) {
    if (mysql_query(client, statement) != 0) {
      state.SkipWithError(mysql_error(client));
      break;
    }
    MYSQL_RES* rows = mysql_store_result(client);
    MYSQL_ROW row = rows != nullptr ? mysql_fetch_row(rows) : nullptr;
    const bool right = row != nullptr && row[0] != nullptr && std::to_string(kRows / 2) == row[0];
    if (rows != nullptr) mysql_free_result(rows);
    if (!right) {
      state.SkipWithError("a wrong count");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InSubquery(benchmark::State& state) { Query(state, "SELECT COUNT(*) FROM o WHERE v IN (SELECT k FROM i)"); }
BENCHMARK(BM_InSubquery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_SameAsJoin(benchmark::State& state) { Query(state, "SELECT COUNT(*) FROM o JOIN i ON o.v = i.k"); }
BENCHMARK(BM_SameAsJoin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  benchmark::Initialize(&argc, argv);
  instance = new RunningInstance(TRELUN_BENCH_BIN_DIR, "--system-size 4 --cache-size 64 --table-size 64 --index-size 64");
  client = ConnectWithDataFiles(*instance);
  if (client != nullptr && !MakeTables()) {
    mysql_close(client);
    client = nullptr;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (client != nullptr) mysql_close(client);
  delete instance;
  return 0;
}
