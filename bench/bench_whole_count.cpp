// SELECT COUNT(*) of a whole table of 200,000 rows through libmariadb:
// counted from an index's keys (t, a primary key and a secondary key) and
// by reading every row (u, the same rows without any key), on this build's
// TrelunService, the TrelunService of another build (the baseline, which
// reads the rows for both: $TRELUN_BENCH_BASELINE_BIN names its bin folder,
// e.g. one built from main; left out when unset) and the MariaDB server of
// the machine (127.0.0.1:3320, InnoDB, database "count_bench" or
// $TRELUN_BENCH_REFERENCE_DB), in one program run on the same rows. Every
// statement's rows are compared between the servers first; the load
// average is printed at the start and the end. Compare the medians of
// --benchmark_repetitions=5 (the default here).
#include <mysql.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/server_comparison.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 200000;
constexpr int64_t kRowsPerInsert = 1000;

bool Run(MYSQL* client, const std::string& statement) { return RunQuiet(client, statement); }

// t (id, k, s): KEY k (k); u: the same rows, no key.
bool MakeTables(MYSQL* client, const std::string& table_options) {
  if (!Run(client, "DROP TABLE IF EXISTS t") || !Run(client, "DROP TABLE IF EXISTS u") ||
      !Run(client, "CREATE TABLE t (id INT PRIMARY KEY, k INT, s VARCHAR(40), KEY k (k))" + table_options) ||
      !Run(client, "CREATE TABLE u (id INT, k INT, s VARCHAR(40))" + table_options)) {
    return false;
  }
  for (int64_t first = 1; first <= kRows; first += kRowsPerInsert) {
    std::string values;
    for (int64_t id = first; id < first + kRowsPerInsert && id <= kRows; ++id) {
      char row[96];
      std::snprintf(row, sizeof row, "%s(%lld,%lld,'name-%lld')", id == first ? "" : ",", static_cast<long long>(id),
                    static_cast<long long>(id * 7919 % 200003), static_cast<long long>(id % 500));
      values += row;
    }
    if (!Run(client, "INSERT INTO t VALUES " + values) || !Run(client, "INSERT INTO u VALUES " + values)) return false;
  }
  return true;
}

const std::vector<ComparedStatement> kStatements = {
    {"CountKeyed", "SELECT COUNT(*) FROM t"},
    {"CountUnkeyed", "SELECT COUNT(*) FROM u"},
};

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  return RunServerComparison(argc, argv, "--system-size 4 --cache-size 256 --table-size 256 --index-size 256",
                             "count_bench", MakeTables, kStatements);
}
