// Commit latency: a 24-byte commit record written into the redo ring and
// waited for until the redo log writer has synced it, against a bare
// pwrite + fdatasync of 24 bytes on a file in the same folder; each with
// one committing thread, with eight and with sixteen. Two subjects: the
// writer thread in this process draining into real group files (the commit
// alone, and after 85 records of 24 bytes, the 2 KB of a one-row INSERT's
// statement record; waiting in its record's lane as the server does, and
// for comparison woken by every publish), and the real TrelunStorage of a
// new instance with the server's own WriteRedoControl and
// WaitRedoDurable (the system manager attached as the server attaches).
// The ratio is subject / baseline per commit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/locks/lock_pair.h"
#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/status_block_view.h"
#include "formats/system_parameter_table.h"
#include "platform/futex.h"
#include "platform/named_event.h"
#include "server/system/redo_writer.h"
#include "storage_service/redo/redo_file_layer.h"
#include "storage_service/redo/redo_group_files.h"
#include "storage_service/redo/redo_log_writer.h"
#include "bench/storage_instance.h"
#include "bench/temporary_instance.h"
#include "formats/system_file.h"
#include "platform/service/service_control.h"
#include "server/system/system_manage.h"
#include "server/system/tests/support/fake_seams.h"

namespace {

using namespace trelun;

// A private instance for the named events and the files (put the temporary
// folder on the file system to measure with TMPDIR).
using bench::TheInstance;

// The ring, the status block, the group files and the writer thread.
struct RedoPipeline {
  RedoPipeline()
      : ring_memory(static_cast<size_t>(formats::kRedoRingSize) / 8),
        status_memory(static_cast<size_t>(formats::kStatusHeaderSize) / 8 + 1),
        groups(files, storage_service::RedoGroupSetup{TheInstance().home + "/", 1, 3, 16 << 20}) {
    auto* ring_bytes = reinterpret_cast<std::byte*>(ring_memory.data());
    std::memcpy(ring_bytes, formats::NewLogRingImage(formats::RingKind::kRedo, formats::kRedoRingSize).data(),
                formats::kLogRingHeaderSize);
    ring = formats::LogRingView(ring_bytes, static_cast<size_t>(formats::kRedoRingSize));
    auto block = formats::NewStatusBlockImage(1);
    std::memcpy(status_memory.data(), block.data(), block.size());
    status = formats::StatusBlockView(reinterpret_cast<std::byte*>(status_memory.data()), block.size());
    (void)data.CreateOrOpen("Global\\BenchRedoData", platform::ResetMode::kAuto);
    (void)room.CreateOrOpen("Global\\BenchRedoRoom", platform::ResetMode::kAuto);
    if (groups.OpenAll(1) != 0) std::abort();
    storage_service::RedoLogWriterParts parts;
    parts.ring = ring;
    parts.data_event = &data;
    parts.room_event = &room;
    parts.status = status;
    parts.groups = &groups;
    parts.wait_ms = 100;
    drain = std::make_unique<storage_service::CRedoLogWriter>(parts);
    thread = std::thread([this] { drain->Run(stop); });
    for (int i = 0; i < 5000 && !status.RedoDrainRunning(); ++i) usleep(1000);
    writer = std::make_unique<RedoWriter>(ring, &data, &room, status, lock, RedoWriterOptions{});
  }
  ~RedoPipeline() {
    stop = true;
    data.Set();
    thread.join();
  }
  // The commit: the record, then the wait as the server's commit waits,
  // asleep in its record's lane, or, for comparison, woken by every
  // publish.
  // Returns how often the commit slept before its record was durable.
  int Commit(int64_t stamp, bool in_lane, int statement_records = 0) {
    // A statement's changes go into the ring before its commit record.
    for (int n = 0; n < statement_records; ++n) {
      if (writer->WriteRedoControl(11, 0, 0, stamp, 0, nullptr) != 0) std::abort();
    }
    uint64_t end = 0;
    if (writer->WriteRedoControl(11, 0, 0, stamp, 0, &end) != 0) std::abort();
    // As the server's commit waits: asleep on the durable count between checks.
    for (int sleeps = 0;; ++sleeps) {
      const uint64_t seen = status.RedoDurableBytes();
      if (writer->DurabilityOf(end) == RedoDurability::kDurable) return sleeps;
      writer->RequestFlush();
      const platform::WaitDeadline deadline = platform::WaitDeadline::AfterMs(100);
      if (in_lane) {
        status.WaitRedoDurableReach(seen, writer->StorageCountFor(end), deadline);
      } else {
        status.WaitRedoDurableChange(seen, deadline);
      }
    }
  }

  std::vector<uint64_t> ring_memory;
  std::vector<uint64_t> status_memory;
  formats::LogRingView ring;
  formats::StatusBlockView status;
  platform::NamedEvent data;
  platform::NamedEvent room;
  storage_service::PlatformRedoFiles files;
  storage_service::RedoGroupFiles groups;
  std::unique_ptr<storage_service::CRedoLogWriter> drain;
  std::atomic<bool> stop{false};
  std::thread thread;
  LockPair lock;
  std::unique_ptr<RedoWriter> writer;
};

std::atomic<int64_t>& NextStamp() {
  static std::atomic<int64_t> stamp{1};
  return stamp;
}

RedoPipeline& ThePipeline() {
  static RedoPipeline pipeline;  // made once, by whichever thread comes first
  return pipeline;
}

// Commits after range(0) statement records each, with how often each slept.
void RunCommits(benchmark::State& state, bool in_lane) {
  RedoPipeline& pipeline = ThePipeline();
  int64_t stamp = 1;
  int64_t sleeps = 0;
  for (auto _ : state) sleeps += pipeline.Commit(stamp++, in_lane, static_cast<int>(state.range(0)));
  state.SetItemsProcessed(state.iterations());
  state.counters["sleeps_per_commit"] = benchmark::Counter(static_cast<double>(sleeps) / state.iterations());
}

void BM_RedoCommit(benchmark::State& state) { RunCommits(state, true); }
// Every waiter woken by every publish, whatever its record.
void BM_RedoCommitEveryWaiterWoken(benchmark::State& state) { RunCommits(state, false); }
BENCHMARK(BM_RedoCommit)->Arg(0)->Arg(85)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_RedoCommitEveryWaiterWoken)->Arg(0)->Arg(85)->ThreadRange(1, 16)->UseRealTime();

// A new instance (trelun-config create, redo groups of 16 MiB) in which only
// TrelunStorage runs, and this process attached as its server.
struct StoragePipeline {
  StoragePipeline() : storage(SetGroupSize) {}
  static bool SetGroupSize(const std::string& home) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
      if (entry.path().filename() != "System.dbf") continue;
      std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
      const int32_t size = 16 << 20;
      file.seekp(SystemParameterOffset(kParamRedoMaxSize));
      file.write(reinterpret_cast<const char*>(&size), sizeof size);
      return static_cast<bool>(file);
    }
    return false;
  }
  void Commit(int64_t stamp) {
    uint64_t end = 0;
    if (storage.manage->WriteRedoControl(11, 0, 0, stamp, 0, &end) != 0 ||
        storage.manage->WaitRedoDurable(end, 60000) != 0) {
      std::abort();
    }
  }

  bench::StorageInstance storage;
};

StoragePipeline& TheStoragePipeline() {
  static StoragePipeline pipeline;
  return pipeline;
}

void BM_RedoCommitTrelunStorage(benchmark::State& state) {
  StoragePipeline& pipeline = TheStoragePipeline();
  if (!pipeline.storage.ready) {
    state.SkipWithError("TrelunStorage did not start or could not be attached");
    return;
  }
  std::atomic<int64_t>& next = NextStamp();
  for (auto _ : state) pipeline.Commit(next.fetch_add(1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedoCommitTrelunStorage)->Threads(1)->UseRealTime();
BENCHMARK(BM_RedoCommitTrelunStorage)->Threads(8)->UseRealTime();

void BM_PwriteFdatasync(benchmark::State& state) { bench::PwriteFdatasyncLoop(state); }
BENCHMARK(BM_PwriteFdatasync)->Threads(1)->UseRealTime();
BENCHMARK(BM_PwriteFdatasync)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
