// What an index answers without the rest of the table, over tables of
// 200,000 rows through libmariadb: SELECT COUNT(*) of a whole table
// counted from an index's keys (t) against the same count read from the
// rows (u, the same rows without a key), and ORDER BY ... LIMIT over a
// join whose order is the first table's index order (t joined to j), read
// in that order up to the LIMIT. On this build's TrelunService, the
// TrelunService of another build (the baseline, which reads and sorts
// every row: $TRELUN_BENCH_BASELINE_BIN names its bin folder, e.g. one
// built from main; left out when unset) and the MariaDB server of the
// machine (127.0.0.1:3320, InnoDB, database "index_answers_bench" or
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

// t (id, k, s): k unique (id * 7919 mod 200003), KEY k (k); u: the rows of
// t without a key; j (id, t_id, w): one row for each row of t, KEY tid.
bool MakeTables(MYSQL* client, const std::string& options) {
  for (const char* table : {"t", "u", "j"}) {
    if (!Run(client, std::string("DROP TABLE IF EXISTS ") + table)) return false;
  }
  if (!Run(client, "CREATE TABLE t (id INT PRIMARY KEY, k INT NOT NULL, s VARCHAR(40), KEY k (k))" + options) ||
      !Run(client, "CREATE TABLE u (id INT, k INT NOT NULL, s VARCHAR(40))" + options) ||
      !Run(client, "CREATE TABLE j (id INT PRIMARY KEY, t_id INT NOT NULL, w INT, KEY tid (t_id))" + options)) {
    return false;
  }
  for (int64_t first = 1; first <= kRows; first += kRowsPerInsert) {
    std::string rows_t;
    std::string rows_j;
    for (int64_t id = first; id < first + kRowsPerInsert && id <= kRows; ++id) {
      char row[96];
      const char* comma = id == first ? "" : ",";
      std::snprintf(row, sizeof row, "%s(%lld,%lld,'name-%lld')", comma, static_cast<long long>(id),
                    static_cast<long long>(id * 7919 % 200003), static_cast<long long>(id % 500));
      rows_t += row;
      std::snprintf(row, sizeof row, "%s(%lld,%lld,%lld)", comma, static_cast<long long>(id),
                    static_cast<long long>(kRows + 1 - id), static_cast<long long>(id % 97));
      rows_j += row;
    }
    if (!Run(client, "INSERT INTO t VALUES " + rows_t) || !Run(client, "INSERT INTO u VALUES " + rows_t) ||
        !Run(client, "INSERT INTO j VALUES " + rows_j)) {
      return false;
    }
  }
  return options.empty() || (Run(client, "ANALYZE TABLE t") && Run(client, "ANALYZE TABLE j"));
}

const std::vector<ComparedStatement> kStatements = {
    {"CountKeyed", "SELECT COUNT(*) FROM t"},
    {"CountUnkeyed", "SELECT COUNT(*) FROM u"},
    {"JoinOrderIdLimit10", "SELECT t.id, t.s, j.w FROM t JOIN j ON j.t_id = t.id ORDER BY t.id LIMIT 10"},
    {"JoinOrderIdDescLimit10", "SELECT t.id, t.s, j.w FROM t JOIN j ON j.t_id = t.id ORDER BY t.id DESC LIMIT 10"},
    {"JoinOrderKLimit10", "SELECT t.k, t.s, j.w FROM t JOIN j ON j.t_id = t.id ORDER BY t.k LIMIT 10"},
    {"JoinOrderIdLimit1000", "SELECT t.id, j.w FROM t JOIN j ON j.t_id = t.id ORDER BY t.id LIMIT 1000"},
    // The first table of an outer join, without a condition on it.
    {"LeftJoinOrderIdLimit10", "SELECT t.id, j.w FROM t LEFT JOIN j ON j.t_id = t.id ORDER BY t.id LIMIT 10"},
};

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  return RunServerComparison(argc, argv, "--system-size 4 --cache-size 256 --table-size 256 --index-size 256",
                             "index_answers_bench", MakeTables, kStatements);
}
