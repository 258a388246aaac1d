// An uncorrelated IN sub-query over 1,000,000 outer rows and a 1,000-row
// result, sent by the client library to the running TrelunService of a new
// instance, against a loop probing a std::unordered_set of the same 1,000
// values with the same 1,000,000 (the fair floor of the work), and against
// the same question written as a join. The sub-query runs once for the
// statement and every outer row probes its kept set; the same as a
// correlated EXISTS, its answers kept by outer value or run for each row.
// Then a derived table
// against the same query written without it, for a range and for one key.
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_client.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 1000000;
constexpr int64_t kInnerRows = 1000;
constexpr int64_t kRowsPerInsert = 500;
// o.v runs through 0 .. kCycle - 1; i.k is every even value of them.
constexpr int64_t kCycle = 2 * kInnerRows;

MYSQL* client = nullptr;

bool Run(const std::string& statement) { return RunStatement(client, statement); }

// o (id, v) with v = id % 2000; i (id, k) with k = 2 * id for 1,000 ids:
// half of o matches.
bool Fill(const char* table, int64_t rows) {
  for (int64_t first = 0; first < rows; first += kRowsPerInsert) {
    std::string insert = std::string("INSERT INTO ") + table + " VALUES ";
    for (int64_t id = first; id < first + kRowsPerInsert && id < rows; ++id) {
      const int64_t value = table[0] == 'o' ? id % kCycle : 2 * id;
      insert += (id == first ? "(" : ",(") + std::to_string(id) + "," + std::to_string(value) + ")";
    }
    if (!Run(insert)) return false;
  }
  return true;
}

bool MakeTables() {
  if (!Run("CREATE DATABASE b") || !Run("USE b") || !Run("CREATE TABLE o (id INT PRIMARY KEY, v INT)") ||
      !Run("CREATE TABLE i (id INT PRIMARY KEY, k INT)") || !Run("CREATE INDEX i_k ON i (k)")) {
    return false;
  }
  return Fill("o", kRows) && Fill("i", kInnerRows);
}

void Query(benchmark::State& state, const char* statement, int64_t expected = kRows / 2) {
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
    const bool right = row != nullptr && row[0] != nullptr && std::to_string(expected) == row[0];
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

// The same question as a correlated EXISTS: 1,000,000 outer rows of 2,000
// values. The statement keeps the sub-query's answer by the outer value, so
// it runs 2,000 times; with RAND() in it (a condition always true) it may
// not keep them and runs for every outer row, as every statement did before.
void BM_CorrelatedExists(benchmark::State& state) {
  Query(state, "SELECT COUNT(*) FROM o WHERE EXISTS (SELECT 1 FROM i WHERE i.k = o.v)");
}
BENCHMARK(BM_CorrelatedExists)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_CorrelatedExistsRunForEachRow(benchmark::State& state) {
  Query(state, "SELECT COUNT(*) FROM o WHERE EXISTS (SELECT 1 FROM i WHERE i.k = o.v AND RAND() < 2)");
}
BENCHMARK(BM_CorrelatedExistsRunForEachRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// The same count in the program itself: every outer value probes a set of
// the inner values.
void BM_UnorderedSetProbe(benchmark::State& state) {
  std::unordered_set<int64_t> inner;
  for (int64_t id = 0; id < kInnerRows; ++id) inner.insert(2 * id);
  std::vector<int64_t> outer(kRows);
  for (int64_t id = 0; id < kRows; ++id) outer[id] = id % kCycle;
  for (auto _ : state) {
    int64_t found = 0;
    for (const int64_t value : outer) found += inner.count(value);
    benchmark::DoNotOptimize(found);
    if (found != kRows / 2) state.SkipWithError("a wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_UnorderedSetProbe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// A derived table whose rows the outer WHERE filters again, against the
// same conditions on the table itself: 250,000 rows either way.
void BM_DerivedTable(benchmark::State& state) {
  Query(state, "SELECT COUNT(*) FROM (SELECT id, v FROM o WHERE v < 1000) d WHERE id < 500000", kRows / 4);
}
BENCHMARK(BM_DerivedTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_WithoutDerivedTable(benchmark::State& state) {
  Query(state, "SELECT COUNT(*) FROM o WHERE v < 1000 AND id < 500000", kRows / 4);
}
BENCHMARK(BM_WithoutDerivedTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// One row by its key through a derived table, against the table itself:
// the outer filter reaches the derived table's block, so its primary key
// finds the row instead of the whole table being made first.
void BM_DerivedTableKeyLookup(benchmark::State& state) {
  Query(state, "SELECT COUNT(*) FROM (SELECT id, v FROM o) d WHERE d.id = 77", 1);
}
BENCHMARK(BM_DerivedTableKeyLookup)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200)->Repetitions(5);

void BM_TableKeyLookup(benchmark::State& state) { Query(state, "SELECT COUNT(*) FROM o WHERE id = 77", 1); }
BENCHMARK(BM_TableKeyLookup)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200)->Repetitions(5);

// The same row where the filter cannot reach the block (an expression over
// the column stays outside): the whole derived table is made first.
void BM_DerivedTableKeyLookupOutside(benchmark::State& state) {
  Query(state, "SELECT COUNT(*) FROM (SELECT id, v FROM o) d WHERE d.id + 0 = 77", 1);
}
BENCHMARK(BM_DerivedTableKeyLookupOutside)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  return RunOverInstance(&argc, argv, TRELUN_BENCH_BIN_DIR,
                         "--system-size 4 --cache-size 128 --table-size 256 --index-size 128", "64M", client,
                         MakeTables);
}
