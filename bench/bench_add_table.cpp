// CREATE TABLE of 20 columns and 4 keys on in-memory files: both phases
// (ProcessAddTable, AddTable: records, key and table storage, descriptors,
// registration) against the start-up load building the same descriptors
// from the same records, in the same run. Each iteration handles kBatch
// tables; the system file is set back between iterations, outside the
// timing. The definition is parsed once; each table gets a name of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "server/sql/tests/support/parsed_create_table.h"

namespace {

using namespace trelun;

constexpr int kBatch = 50;

std::string Statement() {
  static const char* const kTypes[] = {"INT UNSIGNED NOT NULL", "BIGINT", "VARCHAR(64)", "DECIMAL(12, 2)",
                                       "DATETIME", "CHAR(8)", "DOUBLE", "TEXT",
                                       "ENUM('new', 'open', 'closed')", "SMALLINT"};
  std::string s = "CREATE TABLE t0000 (";
  for (int i = 0; i < 20; ++i) s += "c" + std::to_string(i) + " " + kTypes[i % 10] + ", ";
  return s + "PRIMARY KEY (c0), UNIQUE KEY (c1, c2), KEY (c3, c4, c5), KEY (c2(10)))";
}

class Stand {
 public:
  Stand() : pristine_(scratch.bytes) { ok = scratch.setup_result == kOk && parsed.Parse(Statement()) == kOk; }

  // Back to the file with no table; the dictionary loaded from it.
  bool Reset() {
    scratch.bytes = pristine_;
    scratch.files.objects.clear();
    scratch.files.indexes.clear();
    return scratch.Load() == kOk;
  }
  // The definition's table name, "t" and four digits.
  void Name(int n) {
    auto* record = reinterpret_cast<CreateTableRecord*>(parsed.arena().ConvertOffset2Addr(call().table));
    char name[8];
    std::snprintf(name, sizeof name, "t%04d", n);
    std::memcpy(record->name, name, 5);
  }
  AddTableCall call() const { return parsed.call(0x2000); }

  testing::SchemaScratch scratch;
  testing::ParsedCreateTable parsed{0};
  bool ok = false;

 private:
  std::vector<uint8_t> pristine_;
};

bool CreateBatch(Stand& stand) {
  for (int n = 0; n < kBatch; ++n) {
    stand.Name(n);
    if (stand.scratch.Create(stand.call()) != kOk) return false;
  }
  return true;
}

void BM_CreateTable(benchmark::State& state) {
  Stand stand;
  if (!stand.ok) return state.SkipWithError("no stand");
  for (auto _ : state) {
    state.PauseTiming();
    const bool reset = stand.Reset();
    state.ResumeTiming();
    if (!reset || !CreateBatch(stand)) return state.SkipWithError("create failed");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CreateTable)->Unit(benchmark::kMicrosecond);

void BM_LoadCreatedTables(benchmark::State& state) {
  Stand stand;
  if (!stand.ok || !stand.Reset() || !CreateBatch(stand)) return state.SkipWithError("create failed");
  for (auto _ : state) {
    state.PauseTiming();
    stand.scratch.dictionary.ClearDictionary();
    DrainRetired();
    const SystemFileImage image = stand.scratch.image();
    state.ResumeTiming();
    if (stand.scratch.dictionary.LoadDictionary(image, &stand.scratch.blocks.block_map(), nullptr) != kOk) {
      return state.SkipWithError("load failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LoadCreatedTables)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
