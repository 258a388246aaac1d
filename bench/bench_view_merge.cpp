// Views and derived tables over a 200,000-row table, through libmariadb:
// this build's TrelunService, another build's (the baseline) and the
// MariaDB server of the machine (database "merge_bench"), in one program
// run on the same rows (bench/server_comparison.h). A view or derived table
// that merges into its reader is read through the base table's keys; one
// read whole first makes all its rows for every statement. Each form is
// set beside the same question asked of the table directly.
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
constexpr int64_t kProbes = 100;

bool Run(MYSQL* client, const std::string& statement) { return RunQuiet(client, statement); }

// t (id, k, a, s): k unique (id * 7919 mod 200003) under KEY k, a = id mod
// 100; j (id, x): 100 rows whose x names rows of t spread over it. Views vt
// (all of t) and vf (the rows with a < 50).
bool MakeTables(MYSQL* client, const std::string& table_options) {
  for (const char* statement : {"DROP VIEW IF EXISTS vt", "DROP VIEW IF EXISTS vf", "DROP TABLE IF EXISTS t",
                                "DROP TABLE IF EXISTS j"}) {
    if (!Run(client, statement)) return false;
  }
  if (!Run(client, "CREATE TABLE t (id INT PRIMARY KEY, k INT NOT NULL, a INT NOT NULL, s VARCHAR(40), KEY k (k))" +
                       table_options) ||
      !Run(client, "CREATE TABLE j (id INT PRIMARY KEY, x INT NOT NULL)" + table_options)) {
    return false;
  }
  for (int64_t first = 1; first <= kRows; first += kRowsPerInsert) {
    std::string insert = "INSERT INTO t VALUES ";
    for (int64_t id = first; id < first + kRowsPerInsert && id <= kRows; ++id) {
      char row[96];
      std::snprintf(row, sizeof row, "%s(%lld,%lld,%lld,'name-%lld')", id == first ? "" : ",",
                    static_cast<long long>(id), static_cast<long long>(id * 7919 % 200003),
                    static_cast<long long>(id % 100), static_cast<long long>(id % 500));
      insert += row;
    }
    if (!Run(client, insert)) return false;
  }
  std::string probes = "INSERT INTO j VALUES ";
  for (int64_t id = 1; id <= kProbes; ++id) {
    probes += (id == 1 ? "(" : ",(") + std::to_string(id) + "," + std::to_string(id * 1999 % kRows + 1) + ")";
  }
  return Run(client, probes) && Run(client, "CREATE VIEW vt AS SELECT * FROM t") &&
         Run(client, "CREATE VIEW vf AS SELECT id, k, a, s FROM t WHERE a < 50") &&
         (table_options.empty() || (Run(client, "ANALYZE TABLE t") && Run(client, "ANALYZE TABLE j")));
}

const std::vector<ComparedStatement> kStatements = {
    {"ViewByKey", "SELECT * FROM vt WHERE id = 777"},
    {"TableByKey", "SELECT * FROM t WHERE id = 777"},
    {"FilteredViewBySecondKey", "SELECT s FROM vf WHERE k = 7919 * 40 % 200003"},
    {"TableBySecondKey", "SELECT s FROM t WHERE k = 7919 * 40 % 200003 AND a < 50"},
    // A filter no key serves: every row is read either way.
    {"DerivedTableByExpression", "SELECT COUNT(*) FROM (SELECT id, a FROM t) d WHERE d.id + 0 < 1000"},
    {"TableByExpression", "SELECT COUNT(*) FROM t WHERE id + 0 < 1000"},
    // Joined: 100 rows of j reach their partners through t's key.
    {"JoinFilteredView", "SELECT COUNT(*), SUM(vf.k) FROM j JOIN vf ON vf.id = j.x"},
    {"JoinDerivedTable", "SELECT COUNT(*), SUM(d.k) FROM j JOIN (SELECT id AS n, k FROM t) d ON d.n = j.x"},
    {"JoinTable", "SELECT COUNT(*), SUM(t.k) FROM j JOIN t ON t.id = j.x AND t.a < 50"},
    {"CountFilteredView", "SELECT COUNT(*) FROM vf"},
    {"CountTable", "SELECT COUNT(*) FROM t WHERE a < 50"},
};

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  return RunServerComparison(argc, argv, "--system-size 4 --cache-size 256 --table-size 256 --index-size 256",
                             "merge_bench", MakeTables, kStatements);
}
