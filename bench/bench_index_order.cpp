// MIN/MAX and ORDER BY ... LIMIT answered by reading an index from one end,
// through libmariadb, over 200,000 rows: this build's TrelunService, the
// TrelunService of another build (the baseline: $TRELUN_BENCH_BASELINE_BIN
// names its bin folder, e.g. one built from main; left out when unset) and
// the MariaDB server of the machine (127.0.0.1:3320 or
// $TRELUN_BENCH_REFERENCE_PORT, InnoDB, database "minmax_bench" or
// $TRELUN_BENCH_REFERENCE_DB), in one program run on the
// same rows. Every statement's rows are compared between the servers
// first; the load average is printed at the start and the end. Compare
// the medians of --benchmark_repetitions=5 (the default here).
#include <mysql.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_client.h"
#include "bench/bench_servers.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 200000;
constexpr int64_t kRowsPerInsert = 1000;

struct Server {
  const char* name;
  MYSQL* client = nullptr;
};

std::vector<Server> servers;

bool Run(MYSQL* client, const std::string& statement) { return RunOrSay(client, statement); }

// t (id, k, a, b, s, n): k unique (id * 7919 mod 200003), KEY k (k); a and
// b NOT NULL under KEY ab (a, b), 100 values of a; n takes NULL (every 50th
// row, else unique), KEY n (n).
bool MakeTable(MYSQL* client, const std::string& table_options) {
  if (!Run(client, "DROP TABLE IF EXISTS t") ||
      !Run(client, "CREATE TABLE t (id INT PRIMARY KEY, k INT NOT NULL, a INT NOT NULL, b INT NOT NULL, "
                   "s VARCHAR(40), n INT, KEY k (k), KEY ab (a, b), KEY n (n))" + table_options)) {
    return false;
  }
  for (int64_t first = 1; first <= kRows; first += kRowsPerInsert) {
    std::string insert = "INSERT INTO t VALUES ";
    for (int64_t id = first; id < first + kRowsPerInsert && id <= kRows; ++id) {
      char row[160];
      const std::string n = id % 50 == 0 ? "NULL" : std::to_string(id * 13 % 200003);
      std::snprintf(row, sizeof row, "%s(%lld,%lld,%lld,%lld,'name-%lld',%s)", id == first ? "" : ",",
                    static_cast<long long>(id), static_cast<long long>(id * 7919 % 200003),
                    static_cast<long long>(id % 100), static_cast<long long>(id * 31 % 100003),
                    static_cast<long long>(id % 500), n.c_str());
      insert += row;
    }
    if (!Run(client, insert)) return false;
  }
  return true;
}

struct Statement {
  const char* name;
  const char* text;
};

constexpr Statement kStatements[] = {
    {"MaxId", "SELECT MAX(id) FROM t"},
    {"MinKWhere", "SELECT MIN(k) FROM t WHERE k > 5000"},
    {"MaxBOfA", "SELECT MAX(b) FROM t WHERE a = 3"},
    {"OrderIdDescLimit10", "SELECT * FROM t ORDER BY id DESC LIMIT 10"},
    {"OrderKLimit10", "SELECT * FROM t ORDER BY k LIMIT 10"},
    {"RangeKDescLimit10", "SELECT * FROM t WHERE k < 100000 ORDER BY k DESC LIMIT 10"},
    {"OrderABLimit10", "SELECT * FROM t ORDER BY a, b LIMIT 10"},
    // A key that takes NULL: the rows read are still sorted.
    {"OrderNullableDescLimit10", "SELECT * FROM t ORDER BY n DESC LIMIT 10"},
};

void CompareResults() {
  for (const Statement& statement : kStatements) {
    bool first_ok = false;
    const std::string first = RowsText(servers.front().client, statement.text, &first_ok);
    for (size_t s = 1; s < servers.size(); ++s) {
      bool ok = false;
      const std::string other = RowsText(servers[s].client, statement.text, &ok);
      if (!first_ok || !ok || other != first) {
        std::printf("DIFFERS %s: %s %.200s, %s %.200s\n", statement.name, servers.front().name, first.c_str(),
                    servers[s].name, other.c_str());
      }
    }
  }
}

MYSQL* ConnectTrelun(const RunningInstance& instance) {
  MYSQL* client = ConnectWithDataFiles(instance);
  if (client == nullptr || !Run(client, "CREATE DATABASE b") || !Run(client, "USE b") || !MakeTable(client, "")) {
    if (client != nullptr) mysql_close(client);
    return nullptr;
  }
  return client;
}

MYSQL* ConnectReference() {
  return trelun::bench::ConnectReference("minmax_bench", [](MYSQL* client) {
    return MakeTable(client, " ENGINE=InnoDB") && Run(client, "ANALYZE TABLE t");
  });
}

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  InitializeWithRepetitions(argc, argv);
  const std::string sizes = "--system-size 4 --cache-size 256 --table-size 256 --index-size 256";
  auto subject = std::make_unique<RunningInstance>(TRELUN_BENCH_BIN_DIR, sizes);
  servers.push_back({"trelun", ConnectTrelun(*subject)});
  std::unique_ptr<RunningInstance> baseline;
  if (const char* bin = BaselineFolder(); bin != nullptr) {
    baseline = std::make_unique<RunningInstance>(bin, sizes);
    servers.push_back({"baseline", ConnectTrelun(*baseline)});
  }
  servers.push_back({"mariadb", ConnectReference()});
  bool all = true;
  for (const Server& server : servers) all = all && server.client != nullptr;
  if (all) CompareResults();
  PrintLoadAverage("before");
  for (const Statement& statement : kStatements) {
    for (const Server& server : servers) {
      MYSQL* client = server.client;
      const char* text = statement.text;
      benchmark::RegisterBenchmark((std::string(statement.name) + "/" + server.name).c_str(),
                                   [client, text](benchmark::State& state) { TimeStatement(state, client, text); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  PrintLoadAverage("after");
  benchmark::Shutdown();
  for (const Server& server : servers) {
    if (server.client != nullptr) mysql_close(server.client);
  }
  return 0;
}
