// Reads through libmariadb against the running TrelunService of a new
// instance, each as a prepared statement executed with new parameter values
// each time (binary rows) and as the same statement sent as COM_QUERY text
// (text rows), in the same run: a point select on the primary key of a
// table of kRows rows, a range of 100 keys (sysbench's simple range), and
// SELECT ?+1 against SELECT n+1 (no table: the per-statement cost alone).
// The keys run through the table, so every point select finds its row.
// Compare the medians: --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true.
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_client.h"
#include "bench/bench_instance.h"

namespace trelun::mysql {
namespace {

constexpr int32_t kRows = 10000;
constexpr int32_t kRangeSize = 100;

MYSQL* client = nullptr;

// The next key of a walk through the table's keys 1..kRows.
int32_t NextKey(int32_t key) { return key % kRows + 1; }

bool RunText(const std::string& text) {
  if (mysql_query(client, text.c_str()) != 0) return false;
  if (MYSQL_RES* result = mysql_store_result(client); result != nullptr) mysql_free_result(result);
  return true;
}

// `text` has one marker (the key) or two (the key and the key + kRangeSize - 1).
void Prepared(benchmark::State& state, const char* text) {
  if (client == nullptr) {
    state.SkipWithError("the instance did not start");
    return;
  }
  MYSQL_STMT* statement = mysql_stmt_init(client);
  if (mysql_stmt_prepare(statement, text, static_cast<unsigned long>(std::string(text).size())) != 0) {
    state.SkipWithError(mysql_stmt_error(statement));
    mysql_stmt_close(statement);
    return;
  }
  int32_t keys[2] = {0, 0};
  MYSQL_BIND binds[2]{};
  for (int k = 0; k < 2; ++k) {
    binds[k].buffer_type = MYSQL_TYPE_LONG;
    binds[k].buffer = &keys[k];
  }
  for (auto _ : state) {
    keys[0] = NextKey(keys[0]);
    keys[1] = keys[0] + kRangeSize - 1;
    if (mysql_stmt_bind_param(statement, binds) != 0 || mysql_stmt_execute(statement) != 0 ||
        mysql_stmt_store_result(statement) != 0) {
      state.SkipWithError(mysql_stmt_error(statement));
      break;
    }
    mysql_stmt_free_result(statement);
  }
  mysql_stmt_close(statement);
}

// The key follows `prefix`, then `middle`; for a range the key +
// kRangeSize - 1 follows.
void Text(benchmark::State& state, const std::string& prefix, const std::string& middle = "", bool range = false) {
  if (client == nullptr) {
    state.SkipWithError("the instance did not start");
    return;
  }
  int32_t key = 0;
  for (auto _ : state) {
    key = NextKey(key);
    std::string text = prefix + std::to_string(key) + middle;
    if (range) text += std::to_string(key + kRangeSize - 1);
    if (!RunText(text)) {
      state.SkipWithError(mysql_error(client));
      break;
    }
  }
}

void BM_PointSelectPrepared(benchmark::State& state) { Prepared(state, "SELECT NAME FROM BT WHERE ID = ?"); }
BENCHMARK(BM_PointSelectPrepared)->UseRealTime();

void BM_PointSelectText(benchmark::State& state) { Text(state, "SELECT NAME FROM BT WHERE ID = "); }
BENCHMARK(BM_PointSelectText)->UseRealTime();

void BM_RangePrepared(benchmark::State& state) { Prepared(state, "SELECT NAME FROM BT WHERE ID BETWEEN ? AND ?"); }
BENCHMARK(BM_RangePrepared)->UseRealTime();

void BM_RangeText(benchmark::State& state) { Text(state, "SELECT NAME FROM BT WHERE ID BETWEEN ", " AND ", true); }
BENCHMARK(BM_RangeText)->UseRealTime();

void BM_ExpressionPrepared(benchmark::State& state) { Prepared(state, "SELECT ?+1"); }
BENCHMARK(BM_ExpressionPrepared)->UseRealTime();

void BM_ExpressionText(benchmark::State& state) { Text(state, "SELECT ", "+1"); }
BENCHMARK(BM_ExpressionText)->UseRealTime();

// The table's rows, through one prepared INSERT.
bool FillTable() {
  MYSQL_STMT* insert = mysql_stmt_init(client);
  const std::string text = "INSERT INTO BT VALUES (?, ?, ?)";
  bool ok = mysql_stmt_prepare(insert, text.c_str(), static_cast<unsigned long>(text.size())) == 0;
  int32_t id = 0;
  int32_t a = 0;
  char name[20] = {};
  unsigned long name_length = 0;
  MYSQL_BIND binds[3]{};
  binds[0].buffer_type = MYSQL_TYPE_LONG;
  binds[0].buffer = &id;
  binds[1].buffer_type = MYSQL_TYPE_STRING;
  binds[1].buffer = name;
  binds[1].length = &name_length;
  binds[2].buffer_type = MYSQL_TYPE_LONG;
  binds[2].buffer = &a;
  for (id = 1; ok && id <= kRows; ++id) {
    a = id % 97;
    name_length = static_cast<unsigned long>(std::snprintf(name, sizeof name, "name-%d", id));
    ok = mysql_stmt_bind_param(insert, binds) == 0 && mysql_stmt_execute(insert) == 0;
  }
  if (!ok) std::fprintf(stderr, "filling the table failed: %s\n", mysql_stmt_error(insert));
  mysql_stmt_close(insert);
  return ok;
}

}  // namespace
}  // namespace trelun::mysql

int main(int argc, char** argv) {
  using namespace trelun::mysql;
  return trelun::bench::RunOverInstance(&argc, argv, TRELUN_BENCH_BIN_DIR,
                                        "--system-size 4 --cache-size 64 --table-size 16 --index-size 16", "64M",
                                        client, [] {
                                          const bool made =
                                              RunText("CREATE TABLE BT (ID INT PRIMARY KEY, NAME VARCHAR(20), A INT)") &&
                                              FillTable();
                                          if (!made) std::fprintf(stderr, "set-up failed: %s\n", mysql_error(client));
                                          return made;
                                        });
}
