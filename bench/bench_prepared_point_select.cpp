// A point select through libmariadb against the running TrelunService of
// a new instance: the same statement as a prepared statement executed with
// a new parameter value each time (binary rows) and as COM_QUERY text
// (text rows), plus SELECT ?+1 against SELECT n+1. The table is empty
// (rows come by INSERT, which the server does not run yet) and the select
// compares a column outside the key (an equality on the key with a literal
// takes the key's access path, which answers "under development" today),
// so the figures are the per-statement cost: parse, bind, plan, protocol.
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_instance.h"

namespace trelun::mysql {
namespace {

bench::RunningInstance* instance = nullptr;
MYSQL* client = nullptr;

bool RunText(const std::string& text) {
  if (mysql_query(client, text.c_str()) != 0) return false;
  if (MYSQL_RES* result = mysql_store_result(client); result != nullptr) mysql_free_result(result);
  return true;
}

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
  int32_t key = 0;
  MYSQL_BIND bind{};
  bind.buffer_type = MYSQL_TYPE_LONG;
  bind.buffer = &key;
  for (auto _ : state) {
    ++key;
    if (mysql_stmt_bind_param(statement, &bind) != 0 || mysql_stmt_execute(statement) != 0 ||
        mysql_stmt_store_result(statement) != 0) {
      state.SkipWithError(mysql_stmt_error(statement));
      break;
    }
    mysql_stmt_free_result(statement);
  }
  mysql_stmt_close(statement);
}

void Text(benchmark::State& state, const std::string& prefix, const std::string& suffix) {
  if (client == nullptr) {
    state.SkipWithError("the instance did not start");
    return;
  }
  int key = 0;
  for (auto _ : state) {
    ++key;
    if (!RunText(prefix + std::to_string(key) + suffix)) {
      state.SkipWithError(mysql_error(client));
      break;
    }
  }
}

void BM_PointSelectPrepared(benchmark::State& state) { Prepared(state, "SELECT NAME FROM BT WHERE A = ?"); }
BENCHMARK(BM_PointSelectPrepared)->UseRealTime();

void BM_PointSelectText(benchmark::State& state) { Text(state, "SELECT NAME FROM BT WHERE A = ", ""); }
BENCHMARK(BM_PointSelectText)->UseRealTime();

void BM_ExpressionPrepared(benchmark::State& state) { Prepared(state, "SELECT ?+1"); }
BENCHMARK(BM_ExpressionPrepared)->UseRealTime();

void BM_ExpressionText(benchmark::State& state) { Text(state, "SELECT ", "+1"); }
BENCHMARK(BM_ExpressionText)->UseRealTime();

}  // namespace
}  // namespace trelun::mysql

int main(int argc, char** argv) {
  using namespace trelun::mysql;
  benchmark::Initialize(&argc, argv);
  instance = new bench::RunningInstance(TRELUN_BENCH_BIN_DIR, "--system-size 4 --cache-size 32 --table-size 16 --index-size 16");
  if (instance->running) {
    client = mysql_init(nullptr);
    if (mysql_real_connect(client, "127.0.0.1", "root", bench::kInstancePassword, nullptr, instance->port, nullptr, 0) == nullptr ||
        !RunText("ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M") ||
        !RunText("ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M") ||
        !RunText("CREATE TABLE BT (ID INT PRIMARY KEY, NAME VARCHAR(20), A INT)")) {
      std::fprintf(stderr, "set-up failed: %s\n", mysql_error(client));
      mysql_close(client);
      client = nullptr;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (client != nullptr) mysql_close(client);
  delete instance;
  return 0;
}
