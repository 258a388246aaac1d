// Reads of a cached table twice the size of the block cache, against the
// disk's own speed for the same bytes, in one run: a whole read of the
// table's rows (COUNT(*) with a condition every row meets, so the rows and
// not a key are read) beside `dd` of the table file to /dev/null, and point
// selects of rows the cache no longer holds beside one pread of a 16 KB
// block each. The file is read once before both sides, so both read from
// the page cache. Each case is timed 5 times (medians reported with the
// load average); the instance has a 32 MB cache and about 64 MB of rows.
// With $TRELUN_BENCH_BASELINE_BIN the instance runs those programs instead.
#include <fcntl.h>
#include <mysql.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_client.h"
#include "bench/bench_instance.h"
#include "bench/bench_servers.h"

namespace trelun::bench {
namespace {

constexpr int kRows = 160000;
constexpr int kRowsPerInsert = 1000;
constexpr int kPointReads = 20;
constexpr int kRowsApart = 2000;  // rows between two point reads: each in a block of its own
constexpr int64_t kBlockSize = 16384;
MYSQL* client = nullptr;
std::string table_file;

bool Fill() {
  if (!RunOrSay(client, "CREATE DATABASE b") || !RunOrSay(client, "USE b") ||
      !RunOrSay(client, "CREATE TABLE t (id INT PRIMARY KEY, pad VARCHAR(400))")) {
    return false;
  }
  const std::string pad(380, 'p');
  for (int first = 0; first < kRows; first += kRowsPerInsert) {
    std::string insert = "INSERT INTO t VALUES ";
    for (int i = first; i < first + kRowsPerInsert; ++i) {
      insert += (i > first ? ",(" : "(") + std::to_string(i) + ",'" + pad + std::to_string(i) + "')";
    }
    if (!RunOrSay(client, insert)) return false;
  }
  return true;
}

int64_t FileSize() {
  std::error_code error;
  const auto size = std::filesystem::file_size(table_file, error);
  return error ? 0 : static_cast<int64_t>(size);
}

void ReadWholeTable(benchmark::State& state) {
  if (client == nullptr) return state.SkipWithError("no instance");
  for (auto _ : state) {
    if (!RunStatement(client, "SELECT COUNT(*) FROM t WHERE pad <> ''")) return state.SkipWithError("count failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
}
BENCHMARK(ReadWholeTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void DdTableFile(benchmark::State& state) {
  if (client == nullptr) return state.SkipWithError("no instance");
  const std::string command = "dd if=" + table_file + " of=/dev/null bs=1M status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("dd failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
}
BENCHMARK(DdTableFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Before each timed round the rows of the second half are read, so that
// those of the first half, where the point selects go, are out of the cache.
void PointSelectsOfUncachedRows(benchmark::State& state) {
  if (client == nullptr) return state.SkipWithError("no instance");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool evicted = RunStatement(client, "SELECT COUNT(*) FROM t WHERE id >= " + std::to_string(kRows / 2) +
                                                  " AND pad <> ''");
    const int offset = (round++ * 97) % kRowsApart;
    state.ResumeTiming();
    if (!evicted) return state.SkipWithError("eviction read failed");
    for (int i = 0; i < kPointReads; ++i) {
      const int id = offset + i * kRowsApart;
      if (!RunStatement(client, "SELECT pad FROM t WHERE id = " + std::to_string(id))) {
        return state.SkipWithError("select failed");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kPointReads);
}
BENCHMARK(PointSelectsOfUncachedRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void PreadOfOneBlockEach(benchmark::State& state) {
  const int fd = open(table_file.c_str(), O_RDONLY);
  if (fd < 0) return state.SkipWithError("no table file");
  alignas(4096) static char block[kBlockSize];
  const int64_t blocks = FileSize() / kBlockSize;
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPointReads; ++i) {
      const int64_t at = ((round * 7 + i * 211) % (blocks > 0 ? blocks : 1)) * kBlockSize;
      if (pread(fd, block, kBlockSize, at) != kBlockSize) {
        close(fd);
        return state.SkipWithError("pread failed");
      }
    }
    ++round;
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kPointReads);
}
BENCHMARK(PreadOfOneBlockEach)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  InitializeWithFiveRepetitions(argc, argv);
  {
    // $TRELUN_BENCH_BASELINE_BIN runs the same on other programs (the code
    // before a change), for a run of its own.
    const char* bin = BaselineFolder() != nullptr ? BaselineFolder() : TRELUN_BENCH_BIN_DIR;
    std::printf("programs: %s\n", bin);
    const RunningInstance instance(bin, "--system-size 4 --cache-size 32 --table-size 64 --index-size 64");
    client = ConnectWithDataFiles(instance);
    table_file = instance.home + "Data/Trelun/tables.dbf";
    if (client != nullptr && !Fill()) {
      mysql_close(client);
      client = nullptr;
    }
    // The file read once, so that both sides read it from the page cache.
    if (client != nullptr) (void)std::system(("cat " + table_file + " > /dev/null").c_str());
    PrintLoadAverage("before");
    benchmark::RunSpecifiedBenchmarks();
    PrintLoadAverage("after");
    benchmark::Shutdown();
    if (client != nullptr) mysql_close(client);
    client = nullptr;
  }
  return 0;
}
