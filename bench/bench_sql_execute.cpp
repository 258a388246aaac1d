// SQL-level prepared point selects through libmariadb, in one program run
// over the same rows: "SET @a = k; EXECUTE s USING @a" (s prepared once by
// SQL PREPARE from "SELECT NAME FROM BT WHERE ID = ?") against the same
// loop with the literal statement ("SET @a = k; SELECT NAME FROM BT WHERE
// ID = k": the same two statements in one round trip, the key written in),
// on this build's TrelunService, on another build's when
// $TRELUN_BENCH_BASELINE_BIN names its bin folder (e.g. one built from
// main), and on the MariaDB server of the machine (127.0.0.1:3320 or
// $TRELUN_BENCH_REFERENCE_PORT, InnoDB, database "sql_execute_bench" or
// $TRELUN_BENCH_REFERENCE_DB). The keys walk the table, so every select
// finds its row; each server's answers to both loops are compared first.
// A second pair runs one statement per round trip, the key fixed (@a set
// once): "EXECUTE s USING @a" against "SELECT NAME FROM BT WHERE ID = 77",
// where parsing and binding are a larger share of the statement's cost.
// The load average is printed at the start and the end; five repetitions
// by default: compare the medians.
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_client.h"
#include "bench/bench_servers.h"

namespace trelun::bench {
namespace {

constexpr int32_t kRows = 10000;
constexpr int32_t kRowsPerInsert = 500;
constexpr int32_t kFixedKey = 77;
constexpr const char* kPrepare = "PREPARE s FROM 'SELECT NAME FROM BT WHERE ID = ?'";

int32_t NextKey(int32_t key) { return key % kRows + 1; }

bool MakeRows(MYSQL* client, const std::string& options) {
  if (!RunOrSay(client, "DROP TABLE IF EXISTS BT") ||
      !RunOrSay(client, "CREATE TABLE BT (ID INT PRIMARY KEY, NAME VARCHAR(20), A INT)" + options)) {
    return false;
  }
  for (int32_t first = 1; first <= kRows; first += kRowsPerInsert) {
    std::string rows;
    for (int32_t id = first; id < first + kRowsPerInsert && id <= kRows; ++id) {
      rows += (id == first ? "(" : ",(") + std::to_string(id) + ",'name-" + std::to_string(id) + "'," +
              std::to_string(id % 97) + ")";
    }
    if (!RunOrSay(client, "INSERT INTO BT VALUES " + rows)) return false;
  }
  return RunOrSay(client, kPrepare) && RunOrSay(client, "SET @f = " + std::to_string(kFixedKey)) &&
         mysql_set_server_option(client, MYSQL_OPTION_MULTI_STATEMENTS_ON) == 0;
}

enum class Loop { kExecute, kLiteral, kExecuteAlone, kLiteralAlone };

std::string LoopText(Loop loop, int32_t key) {
  const std::string k = std::to_string(key);
  switch (loop) {
    case Loop::kExecute: return "SET @a = " + k + "; EXECUTE s USING @a";
    case Loop::kLiteral: return "SET @a = " + k + "; SELECT NAME FROM BT WHERE ID = " + k;
    case Loop::kExecuteAlone: return "EXECUTE s USING @f";
    case Loop::kLiteralAlone: return "SELECT NAME FROM BT WHERE ID = " + std::to_string(kFixedKey);
  }
  return {};
}

const char* LoopName(Loop loop) {
  switch (loop) {
    case Loop::kExecute: return "ExecuteUsing";
    case Loop::kLiteral: return "LiteralSelect";
    case Loop::kExecuteAlone: return "ExecuteAlone";
    case Loop::kLiteralAlone: return "LiteralAlone";
  }
  return "";
}

// Every result of a multi-statement text read; the rows of its last one
// as text, "!" and the error when a statement failed.
std::string RunAll(MYSQL* client, const std::string& text) {
  if (mysql_query(client, text.c_str()) != 0) return std::string("!") + mysql_error(client);
  std::string last;
  int status = 0;
  do {
    if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) {
      last.clear();
      while (MYSQL_ROW row = mysql_fetch_row(rows)) last += row[0] != nullptr ? row[0] : "NULL";
      mysql_free_result(rows);
    }
    status = mysql_next_result(client);
  } while (status == 0);
  return status > 0 ? std::string("!") + mysql_error(client) : last;
}

void TimeLoop(benchmark::State& state, MYSQL* client, Loop loop) {
  if (client == nullptr) {
    state.SkipWithError("the server or its tables did not start");
    return;
  }
  int32_t key = 0;
  for (auto _ : state) {
    key = NextKey(key);
    if (const std::string got = RunAll(client, LoopText(loop, key)); !got.empty() && got[0] == '!') {
      state.SkipWithError(got.c_str());
      break;
    }
  }
}

struct Server {
  const char* name;
  MYSQL* client = nullptr;
};

// Both loops answer the same rows on every server, for a few keys.
void CompareAnswers(const std::vector<Server>& servers) {
  for (const int32_t key : {1, 77, kRows}) {
    const std::string expected = "name-" + std::to_string(key);
    for (const Server& server : servers) {
      for (const Loop loop : {Loop::kExecute, Loop::kLiteral}) {
        const std::string got = server.client != nullptr ? RunAll(server.client, LoopText(loop, key)) : "!no server";
        if (got != expected) std::printf("DIFFERS %s key %d: %s\n", server.name, key, got.c_str());
      }
    }
  }
  for (const Server& server : servers) {
    for (const Loop loop : {Loop::kExecuteAlone, Loop::kLiteralAlone}) {
      const std::string got = server.client != nullptr ? RunAll(server.client, LoopText(loop, 0)) : "!no server";
      if (got != "name-" + std::to_string(kFixedKey)) std::printf("DIFFERS %s %s: %s\n", server.name, LoopName(loop), got.c_str());
    }
  }
}

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  InitializeWithRepetitions(argc, argv);
  const std::string sizes = "--system-size 4 --cache-size 64 --table-size 16 --index-size 16";
  std::vector<Server> servers;
  auto subject = std::make_unique<RunningInstance>(TRELUN_BENCH_BIN_DIR, sizes);
  MYSQL* client = ConnectWithDataFiles(*subject);
  servers.push_back({"trelun", client != nullptr && MakeRows(client, "") ? client : nullptr});
  std::unique_ptr<RunningInstance> baseline;
  if (const char* bin = BaselineFolder(); bin != nullptr) {
    baseline = std::make_unique<RunningInstance>(bin, sizes);
    MYSQL* other = ConnectWithDataFiles(*baseline);
    servers.push_back({"baseline", other != nullptr && MakeRows(other, "") ? other : nullptr});
  }
  servers.push_back({"mariadb", ConnectReference("sql_execute_bench",
                                                 [](MYSQL* c) { return MakeRows(c, " ENGINE=InnoDB"); })});
  CompareAnswers(servers);
  PrintLoadAverage("before");
  for (const Loop loop : {Loop::kExecute, Loop::kLiteral, Loop::kExecuteAlone, Loop::kLiteralAlone}) {
    for (const Server& server : servers) {
      MYSQL* c = server.client;
      const std::string name = std::string(LoopName(loop)) + "/" + server.name;
      benchmark::RegisterBenchmark(name.c_str(), [c, loop](benchmark::State& state) { TimeLoop(state, c, loop); })
          ->Unit(benchmark::kMicrosecond)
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
