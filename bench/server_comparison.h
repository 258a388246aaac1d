#pragma once
// The same statements timed on this build's TrelunService, on another
// build's (the baseline: $TRELUN_BENCH_BASELINE_BIN names its bin folder,
// e.g. one built from main; left out when unset) and on the MariaDB server
// of the machine (bench_servers.h: 127.0.0.1:3320 or
// $TRELUN_BENCH_REFERENCE_PORT, InnoDB, in the database the benchmark
// names or $TRELUN_BENCH_REFERENCE_DB), in one program run over the same
// rows. Every statement's rows are compared between the servers first; the
// load average is printed at the start and the end; five repetitions by
// default, reported as aggregates: compare the medians.
#include <mysql.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_client.h"
#include "bench/bench_servers.h"

namespace trelun::bench {

struct ComparedServer {
  const char* name;
  MYSQL* client = nullptr;
};

struct ComparedStatement {
  const char* name;
  const char* text;
};

// Makes the rows on one server; the text is added to every CREATE TABLE
// (" ENGINE=InnoDB" on the reference).
using MakeRows = bool (*)(MYSQL* client, const std::string& table_options);

inline bool RunQuiet(MYSQL* client, const std::string& statement) { return RunOrSay(client, statement); }

inline void CompareServerResults(const std::vector<ComparedServer>& servers,
                                 const std::vector<ComparedStatement>& statements) {
  for (const ComparedStatement& statement : statements) {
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

inline MYSQL* ConnectComparedTrelun(const RunningInstance& instance, MakeRows make) {
  MYSQL* client = ConnectWithDataFiles(instance);
  if (client == nullptr || !RunQuiet(client, "CREATE DATABASE b") || !RunQuiet(client, "USE b") ||
      !make(client, "")) {
    if (client != nullptr) mysql_close(client);
    return nullptr;
  }
  return client;
}

inline MYSQL* ConnectComparedReference(const std::string& database, MakeRows make) {
  return ConnectReference(database.c_str(), [make](MYSQL* client) { return make(client, " ENGINE=InnoDB"); });
}

// The whole program: the servers, the comparison, then every statement on
// every server in turn.
inline int RunServerComparison(int argc, char** argv, const std::string& sizes, const std::string& database,
                               MakeRows make, const std::vector<ComparedStatement>& statements) {
  InitializeWithRepetitions(argc, argv);
  std::vector<ComparedServer> servers;
  auto subject = std::make_unique<RunningInstance>(TRELUN_BENCH_BIN_DIR, sizes);
  servers.push_back({"trelun", ConnectComparedTrelun(*subject, make)});
  std::unique_ptr<RunningInstance> baseline;
  if (const char* bin = BaselineFolder(); bin != nullptr) {
    baseline = std::make_unique<RunningInstance>(bin, sizes);
    servers.push_back({"baseline", ConnectComparedTrelun(*baseline, make)});
  }
  servers.push_back({"mariadb", ConnectComparedReference(database, make)});
  bool all = true;
  for (const ComparedServer& server : servers) all = all && server.client != nullptr;
  if (all) CompareServerResults(servers, statements);
  PrintLoadAverage("before");
  for (const ComparedStatement& statement : statements) {
    for (const ComparedServer& server : servers) {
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
  for (const ComparedServer& server : servers) {
    if (server.client != nullptr) mysql_close(server.client);
  }
  return 0;
}

}  // namespace trelun::bench
