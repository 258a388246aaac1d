// Commit latency: a 24-byte commit record written into the redo ring and
// waited for until the redo log writer has synced it (the writer thread
// draining into real group files, as the persistence service runs it),
// against a bare pwrite + fdatasync of 24 bytes on a file in the same
// folder; each with one committing thread and with eight. The ratio is
// subject / baseline per commit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/locks/lock_pair.h"
#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/status_block_view.h"
#include "platform/futex.h"
#include "platform/named_event.h"
#include "server/system/redo_writer.h"
#include "storage_service/redo/redo_file_layer.h"
#include "storage_service/redo/redo_group_files.h"
#include "storage_service/redo/redo_log_writer.h"
#include "bench/temporary_instance.h"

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
  // The commit: the record, then the wait as the server's commit waits.
  void Commit(int64_t stamp) {
    uint64_t end = 0;
    if (writer->WriteRedoControl(11, 0, 0, stamp, 0, &end) != 0) std::abort();
    // As the server's commit waits: asleep on the durable count between checks.
    for (;;) {
      const uint64_t seen = status.RedoDurableBytes();
      if (writer->DurabilityOf(end) == RedoDurability::kDurable) return;
      writer->RequestFlush();
      status.WaitRedoDurableChange(seen, platform::WaitDeadline::AfterMs(100));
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

RedoPipeline& ThePipeline() {
  static RedoPipeline pipeline;  // made once, by whichever thread comes first
  return pipeline;
}

void BM_RedoCommit(benchmark::State& state) {
  RedoPipeline& pipeline = ThePipeline();
  int64_t stamp = 1;
  for (auto _ : state) pipeline.Commit(stamp++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedoCommit)->Threads(1)->UseRealTime();
BENCHMARK(BM_RedoCommit)->Threads(8)->UseRealTime();

void BM_PwriteFdatasync(benchmark::State& state) {
  const std::string path = TheInstance().home + "/bare" + std::to_string(state.thread_index()) + ".bin";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  char bytes[24] = {};
  off_t at = 0;
  for (auto _ : state) {
    if (pwrite(fd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes)) std::abort();
    if (fdatasync(fd) != 0) std::abort();
    at += sizeof bytes;
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PwriteFdatasync)->Threads(1)->UseRealTime();
BENCHMARK(BM_PwriteFdatasync)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
