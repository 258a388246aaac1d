#pragma once
// A root client of a running benchmark instance, its files for tables and
// keys added (a new instance has none).
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_instance.h"

namespace trelun::bench {

// Null when the instance does not run, the login or a file fails; `size`
// is each file's.
inline MYSQL* ConnectWithDataFiles(const RunningInstance& instance, const std::string& size = "64M") {
  if (!instance.running) return nullptr;
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, "127.0.0.1", "root", kInstancePassword, nullptr, instance.port, nullptr, 0) ==
          nullptr ||
      mysql_query(client, ("ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' " + size).c_str()) != 0 ||
      mysql_query(client, ("ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' " + size).c_str()) != 0) {
    mysql_close(client);
    return nullptr;
  }
  return client;
}

// A statement run to its end, its rows (if any) read and freed: false when
// it failed.
inline bool RunStatement(MYSQL* client, const std::string& statement) {
  if (mysql_query(client, statement.c_str()) != 0) return false;
  if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) mysql_free_result(rows);
  return true;
}

// All rows of a statement as one text (cells split by tabs, rows by
// newlines, NULL as "NULL"): what two servers' answers are compared by.
// On an error `ok` is false and the text is the error's.
inline std::string RowsText(MYSQL* client, const std::string& statement, bool* ok) {
  *ok = mysql_query(client, statement.c_str()) == 0;
  std::string text;
  if (!*ok) return mysql_error(client);
  MYSQL_RES* rows = mysql_store_result(client);
  if (rows == nullptr) return text;
  const unsigned columns = mysql_num_fields(rows);
  while (MYSQL_ROW row = mysql_fetch_row(rows)) {
    for (unsigned c = 0; c < columns; ++c) {
      text += row[c] != nullptr ? row[c] : "NULL";
      text += c + 1 < columns ? '\t' : '\n';
    }
  }
  mysql_free_result(rows);
  return text;
}

// Times one statement per iteration on `client` (null: the benchmark
// skips, its server or tables did not start).
inline void TimeStatement(benchmark::State& state, MYSQL* client, const char* text) {
  if (client == nullptr) {
    state.SkipWithError("the server or its tables did not start");
    return;
  }
  for (auto _ : state) {
    if (mysql_query(client, text) != 0) {
      state.SkipWithError(mysql_error(client));
      break;
    }
    if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) mysql_free_result(rows);
  }
}

// Times `statement` once per iteration, and `undo` (which makes room for
// the next one) after each outside the timing; each counts `items`.
inline void TimeUndoneStatement(benchmark::State& state, MYSQL* client, const std::string& statement,
                                const std::string& undo, int64_t items = 1) {
  if (client == nullptr) {
    state.SkipWithError("the server or its tables did not start");
    return;
  }
  for (auto _ : state) {
    if (!RunStatement(client, statement)) {
      state.SkipWithError(mysql_error(client));
      return;
    }
    state.PauseTiming();
    const bool undone = RunStatement(client, undo);
    state.ResumeTiming();
    if (!undone) {
      state.SkipWithError(mysql_error(client));
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * items);
}

// benchmark::Initialize with 5 repetitions of each benchmark and only
// their aggregates reported, unless the command line says otherwise.
inline void InitializeWithFiveRepetitions(int argc, char** argv) {
  static std::string repetitions = "--benchmark_repetitions=5";
  static std::string aggregates = "--benchmark_report_aggregates_only=true";
  static std::vector<char*> arguments;
  arguments.assign(argv, argv + argc);
  arguments.insert(arguments.begin() + 1, {repetitions.data(), aggregates.data()});
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
}

// The load average, printed with `when` (the figures of a run are read
// with it).
inline void PrintLoadAverage(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
  std::fflush(stdout);
}

// The main of a benchmark over one instance: the instance started with
// `sizes` in `bin_folder`, `client` connected with files of `file_size`,
// `setup()` run (false: `client` goes back to null, so every benchmark
// skips), the benchmarks run, and all taken down again.
template <typename Setup>
int RunOverInstance(int* argc, char** argv, const char* bin_folder, const std::string& sizes,
                    const std::string& file_size, MYSQL*& client, Setup setup) {
  benchmark::Initialize(argc, argv);
  {
    const RunningInstance instance(bin_folder, sizes);
    client = ConnectWithDataFiles(instance, file_size);
    if (client != nullptr && !setup()) {
      mysql_close(client);
      client = nullptr;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (client != nullptr) mysql_close(client);
    client = nullptr;
  }
  return 0;
}

}  // namespace trelun::bench
