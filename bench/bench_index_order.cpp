// MIN/MAX (alone, both together, inside an expression, under an IN list)
// and ORDER BY ... LIMIT (also after an equality on the key's first
// column) answered by reading an index from one end,
// through libmariadb, over 200,000 rows: this build's TrelunService, the
// TrelunService of another build (the baseline: $TRELUN_BENCH_BASELINE_BIN
// names its bin folder, e.g. one built from main; left out when unset) and
// the MariaDB server of the machine (127.0.0.1:3320, InnoDB, database
// "minmax_bench" or $TRELUN_BENCH_REFERENCE_DB), in one program run on the
// same rows. Every statement's rows are compared between the servers
// first; the load average is printed at the start and the end. Compare
// the medians of --benchmark_repetitions=5 (the default here).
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
  return table_options.empty() || Run(client, "ANALYZE TABLE t");
}

const std::vector<ComparedStatement> kStatements = {
    {"MaxId", "SELECT MAX(id) FROM t"},
    {"MinKWhere", "SELECT MIN(k) FROM t WHERE k > 5000"},
    {"MaxBOfA", "SELECT MAX(b) FROM t WHERE a = 3"},
    {"OrderIdDescLimit10", "SELECT * FROM t ORDER BY id DESC LIMIT 10"},
    {"OrderKLimit10", "SELECT * FROM t ORDER BY k LIMIT 10"},
    {"RangeKDescLimit10", "SELECT * FROM t WHERE k < 100000 ORDER BY k DESC LIMIT 10"},
    {"OrderABLimit10", "SELECT * FROM t ORDER BY a, b LIMIT 10"},
    // A key that takes NULL: the rows read are still sorted.
    {"OrderNullableDescLimit10", "SELECT * FROM t ORDER BY n DESC LIMIT 10"},
    // Both ends, calls inside expressions, an IN list on the key's first column.
    {"MinMaxId", "SELECT MIN(id), MAX(id) FROM t"},
    {"MaxIdPlusOne", "SELECT IFNULL(MAX(id), 0) + 1 FROM t"},
    {"MinMaxBOfA", "SELECT MIN(b), MAX(b) FROM t WHERE a = 3"},
    {"MaxBOfAIn", "SELECT MAX(b) FROM t WHERE a IN (3, 5, 7)"},
    {"OrderBOfADescLimit10", "SELECT * FROM t WHERE a = 3 ORDER BY b DESC LIMIT 10"},
};

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  return RunServerComparison(argc, argv, "--system-size 4 --cache-size 256 --table-size 256 --index-size 256",
                             "minmax_bench", MakeTable, kStatements);
}
