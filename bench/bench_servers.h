#pragma once
// What the client benchmarks that time one statement on several servers
// share: the MariaDB reference of the machine (its port and database), a
// second TrelunService of another build (the baseline), the set-up
// statement that says why it failed, and the start of main that asks for
// five repetitions and their aggregates unless the command line says else.
#include <mysql.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_client.h"

namespace trelun::bench {

inline constexpr const char* kReferenceHost = "127.0.0.1";

// The reference server's port: $TRELUN_BENCH_REFERENCE_PORT, else 3320.
inline unsigned ReferencePort() {
  const char* port = std::getenv("TRELUN_BENCH_REFERENCE_PORT");
  return port != nullptr && *port != '\0' ? static_cast<unsigned>(std::strtoul(port, nullptr, 10)) : 3320u;
}

// The reference server's database: $TRELUN_BENCH_REFERENCE_DB when two
// runs share the server, else `fallback`.
inline std::string ReferenceDatabase(const char* fallback) {
  const char* name = std::getenv("TRELUN_BENCH_REFERENCE_DB");
  return name != nullptr && *name != '\0' ? name : fallback;
}

// The bin folder of the baseline's programs ($TRELUN_BENCH_BASELINE_BIN,
// e.g. build-bench/bin of a build of main), null when unset.
inline const char* BaselineFolder() {
  const char* folder = std::getenv("TRELUN_BENCH_BASELINE_BIN");
  return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

// A set-up statement run to its end; a failure is printed with the
// statement's start.
inline bool RunOrSay(MYSQL* client, const std::string& statement) {
  if (RunStatement(client, statement)) return true;
  std::fprintf(stderr, "%s: %s\n", statement.substr(0, 80).c_str(), mysql_error(client));
  return false;
}

// A client of the reference server in its own database (made when
// missing), `setup(client)` run; null, the reason printed, when any of it
// fails.
template <typename Setup>
MYSQL* ConnectReference(const char* database_fallback, Setup setup) {
  const std::string database = ReferenceDatabase(database_fallback);
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, kReferenceHost, "root", nullptr, nullptr, ReferencePort(), nullptr, 0) == nullptr ||
      !RunOrSay(client, "CREATE DATABASE IF NOT EXISTS " + database) || !RunOrSay(client, "USE " + database) ||
      !setup(client)) {
    std::fprintf(stderr, "the reference server: %s\n", mysql_error(client));
    mysql_close(client);
    return nullptr;
  }
  return client;
}

// The command line with --benchmark_repetitions=5 and
// --benchmark_report_aggregates_only=true before its own arguments, which
// win.
inline std::vector<char*>& WithRepetitions(int argc, char** argv) {
  static std::string repetitions = "--benchmark_repetitions=5";
  static std::string aggregates = "--benchmark_report_aggregates_only=true";
  static std::vector<char*> arguments;
  arguments.assign(argv, argv + argc);
  arguments.insert(arguments.begin() + 1, {repetitions.data(), aggregates.data()});
  return arguments;
}

// benchmark::Initialize with those arguments.
inline void InitializeWithRepetitions(int argc, char** argv) {
  std::vector<char*>& arguments = WithRepetitions(argc, argv);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
}

}  // namespace trelun::bench
