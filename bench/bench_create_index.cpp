// CREATE INDEX over 1,000,000 rows of sysbench's table: the key built by the
// schema operation on the real cached files of an instance whose
// TrelunStorage runs (this process attached as its server), against SQLite
// building the same index over the same rows in memory. Each iteration
// builds the key once; the drop that makes room for the next one is not
// timed. Run with --benchmark_repetitions=5.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/storage_instance.h"
#include "bench/temporary_instance.h"
#include "core/config/config_access.h"
#include "platform/service/service_control.h"
#include "server/catalog/schema/drop_index.h"
#include "server/host/shell/service_manager.h"
#include "tests/service_host/sbtest_rows.h"

namespace trelun {
namespace {

constexpr int kRows = 1000000;

// The instance, the server attached to it, and the table with its rows.
class IndexBench {
 public:
  IndexBench() {
    const std::string bin = TRELUN_BENCH_BIN_DIR;
    const std::string home = bench::TheInstance().home + "/inst";
    std::ofstream(bench::TheInstance().home + "/password") << "Bench-Password-1\n";
    if (std::system((bin + "/trelun-config create " + home + " --preset single --system-size 4 --cache-size 1024" +
                     " --table-size 16 --index-size 16 --log-groups 3 --mysql-port " + bench::FreeMySqlPort() +
                     " --password-file " + bench::TheInstance().home +
                     "/password --yes >/dev/null 2>&1")
                        .c_str()) != 0) {
      return;
    }
    setenv("TRELUN_HOME", (home + "/").c_str(), 1);
    if (std::system((bin + "/TrelunStorage /RegServer >/dev/null 2>&1").c_str()) != 0) return;
    if (platform::StartService("TrelunStorage", 60000) != platform::ServiceResult::kOk) return;
    if (!GlobalConfig().Load(ConfigFilePath())) return;
    if (runtime_.CreateMainSession() != kOk || manager_.LoadConfiguration({}) != kOk ||
        manager_.InitializeSystem() != kOk) {
      return;
    }
    started_ = true;
    ready_ = sbtest::MakeTable(runtime_, kRows, int64_t{1} << 30, int64_t{256} << 20, &table_) == kOk;
  }
  ~IndexBench() {
    if (started_) {
      runtime_.RaiseStopping();
      manager_.Stop();
      manager_.Release();
    }
    (void)platform::StopService("TrelunStorage", 60000);
  }
  bool ready() const { return ready_; }

  int32_t Add() { return sbtest::AddKey(runtime_, *table_); }
  int32_t Drop() {
    const IndexInfo* key = sbtest::IndexNamed(*table_, "k_1");
    if (key == nullptr) return kDropIndexNotFound;
    IndexDefinition index{};
    index.object_id = table_->m_nObjectID;
    index.index_id = key->m_nIndexID;
    return sbtest::RunAsStatement(runtime_, [&](const SchemaCall& call) {
      return DropIndex(runtime_.schema_services(), call, index);
    });
  }

 private:
  ServerRuntime runtime_;
  CGreshMemServiceManage manager_{runtime_};
  ObjectInfo* table_ = nullptr;
  bool started_ = false;
  bool ready_ = false;
};

void BM_CreateIndexCachedFiles(benchmark::State& state) {
  static IndexBench bench;
  if (!bench.ready()) {
    state.SkipWithError("the instance or its table could not be made");
    return;
  }
  for (auto _ : state) {
    if (bench.Add() != kOk) {
      state.SkipWithError("CREATE INDEX failed");
      return;
    }
    state.PauseTiming();
    if (bench.Drop() != kOk) state.SkipWithError("DROP INDEX failed");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The same rows in an in-memory SQLite database.
sqlite3* SqliteRows() {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return nullptr;
  const char* create =
      "CREATE TABLE sbtest1 (id INTEGER PRIMARY KEY, k INT NOT NULL DEFAULT 0, c CHAR(120) NOT NULL DEFAULT '', "
      "pad CHAR(60) NOT NULL DEFAULT '')";
  if (sqlite3_exec(db, create, nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO sbtest1 VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
  const std::string c(120, 'c');
  const std::string pad(60, 'p');
  for (int id = 1; id <= kRows; ++id) {
    sqlite3_bind_int(insert, 1, id);
    sqlite3_bind_int(insert, 2, id % sbtest::kDistinctK);
    sqlite3_bind_text(insert, 3, c.data(), static_cast<int>(c.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, pad.data(), static_cast<int>(pad.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) return nullptr;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

void BM_CreateIndexSqliteMemory(benchmark::State& state) {
  static sqlite3* db = SqliteRows();
  if (db == nullptr) {
    state.SkipWithError("SQLite could not hold the rows");
    return;
  }
  for (auto _ : state) {
    if (sqlite3_exec(db, "CREATE INDEX k_1 ON sbtest1(k)", nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError("CREATE INDEX failed");
      return;
    }
    state.PauseTiming();
    sqlite3_exec(db, "DROP INDEX k_1", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_CreateIndexCachedFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CreateIndexSqliteMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
