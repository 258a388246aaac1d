// Reading the redo for a recovery: 100,000 committed single-row
// statements (a 200-byte statement record and a commit record each) in one
// open group file, loaded by the redo reader into its lists and turned
// into the recovery plan, against a bare sequential read of the same file
// in 4 MiB pieces (the page cache warm in both). The ratio is load and
// plan / bare read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/storage/tests/support/redo_group_images.h"
#include "server/storage/transaction/redo_parse.h"
#include "server/storage/transaction/redo_recovery_plan.h"

namespace {

using namespace trelun;

constexpr int64_t kStatements = 100000;
constexpr uint32_t kPayload = 200 - 28;  // a 200-byte statement record
constexpr int32_t kGroupSize = 64 << 20;

struct RedoFolder {
  std::string folder;
  RedoFolder() {
    folder = (std::filesystem::temp_directory_path() / ("bench_redo_read_" + std::to_string(getpid()))).string() + "/";
    std::filesystem::create_directories(folder);
    testing::RedoGroupImage open = testing::RedoGroupImage::Make(formats::RedoGroupState::kOpen, 1);
    for (int64_t stamp = 1; stamp <= kStatements; ++stamp) {
      open.Data(stamp, 1, kPayload).Control(kRedoKindCommit, stamp);
    }
    open.PadTo(kGroupSize);
    open.WriteGroupFile(folder, 0);
    testing::RedoGroupImage::Make(formats::RedoGroupState::kUnused, 0).WriteGroupFile(folder, 1);
    testing::RedoGroupImage::Make(formats::RedoGroupState::kUnused, 0).WriteGroupFile(folder, 2);
  }
  ~RedoFolder() { std::filesystem::remove_all(folder); }
};

RedoFolder& TheFolder() {
  static RedoFolder folder;
  return folder;
}

RedoReadSetup Setup() { return testing::ThreeGroupSetup(kGroupSize); }

void BM_LoadAndPlan(benchmark::State& state) {
  RedoFolder& folder = TheFolder();
  for (auto _ : state) {
    RedoFolderSource source(folder.folder, {});
    CTrelunRedoParse parse(Setup(), source);
    if (parse.LoadEntries(0) != kOk) state.SkipWithError("load failed");
    RedoRecoveryPlan plan;
    if (BuildRedoRecoveryPlan(parse, 0, &plan) != kOk || plan.apply.size() != static_cast<size_t>(kStatements)) {
      state.SkipWithError("plan failed");
    }
    benchmark::DoNotOptimize(plan.apply.data());
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_LoadAndPlan)->Unit(benchmark::kMillisecond);

void BM_BareSequentialRead(benchmark::State& state) {
  RedoFolder& folder = TheFolder();
  const int64_t data = formats::kRedoLogHeaderSize + kStatements * (200 + 24);
  std::vector<uint8_t> buffer(kRedoReadBufferSize);
  for (auto _ : state) {
    const int fd = open((folder.folder + "Redo0.log").c_str(), O_RDONLY);
    for (int64_t at = 0; at < data;) {
      const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
      if (got <= 0) break;
      at += got;
    }
    close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_BareSequentialRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
