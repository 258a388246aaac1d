// The server's log and redo writers against their baselines, each pair in
// one run:
//   - the trace-ring writer (200-byte entries, the drain running as in the
//     persistence service, its file writes replaced by a copy into memory)
//     against WriteTraceToFile of the same entries;
//   - WriteRedoControl and a 4 KiB WriteLog (a reader thread emptying the
//     ring) against memcpy of the same bytes into a plain ring buffer.
// Every figure is per entry or record; the ratio is subject / baseline.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/document/base_bson.h"
#include "core/log/trace_file.h"
#include "formats/log_ring.h"
#include "formats/log_ring_room.h"
#include "formats/log_ring_view.h"
#include "formats/redo_record.h"
#include "formats/status_block_view.h"
#include "platform/named_event.h"
#include "server/system/redo_writer.h"
#include "server/system/trace_ring_writer.h"
#include "storage_service/trace_drain.h"
#include "storage_service/trace_sink.h"
#include "bench/temporary_instance.h"

namespace {

using namespace trelun;

constexpr size_t kEntryText = 200;
constexpr size_t kLogRecord = 4096;

// A private instance for the named events and the log file.
using bench::TheInstance;

struct Ring {
  Ring(formats::RingKind kind, int32_t total) : memory(static_cast<size_t>(total) / 8) {
    auto* bytes = reinterpret_cast<std::byte*>(memory.data());
    std::memcpy(bytes, formats::NewLogRingImage(kind, total).data(), formats::kLogRingHeaderSize);
    view = formats::LogRingView(bytes, static_cast<size_t>(total));
  }
  std::vector<uint64_t> memory;
  formats::LogRingView view;
};

// Empties a ring on its event (or every millisecond) until stopped, as the
// persistence service's threads do; `take` reads once.
template <typename Take>
class Reader {
 public:
  Reader(platform::NamedEvent* data, platform::NamedEvent* room, Take take)
      : thread_([=, this] {
          while (!stop_.load(std::memory_order_acquire)) {
            data->Wait(1);
            take();
            if (room != nullptr) room->Set();
          }
        }) {}
  ~Reader() {
    stop_.store(true, std::memory_order_release);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_TraceRingWriter(benchmark::State& state) {
  TheInstance();
  Ring ring(formats::RingKind::kTrace, formats::kTraceRingSize);
  platform::NamedEvent event;
  if (event.CreateOrOpen("Global\\BenchTraceEvent", platform::ResetMode::kAuto) != 0) {
    state.SkipWithError("no event");
    return;
  }
  storage_service::TraceDrainSettings settings;
  settings.machine_info = "bench";
  settings.os_info = "bench";
  settings.size_limit = UINT64_MAX;
  storage_service::TraceDrain drain(ring.view, std::make_unique<storage_service::MemoryTraceSink>(), settings);
  LockPair lock;
  TraceRingWriter writer(ring.view, &event, lock, nullptr, {});
  const std::string text(kEntryText, 'e');
  {
    Reader reader(&event, nullptr, [&drain] { drain.DrainOnce(); });
    for (auto _ : state) {
      if (writer.WriteEntry("Bench", 1, 1, 1, text.c_str()) != 1) state.SkipWithError("entry went to the file");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceRingWriter);

void BM_WriteTraceToFile(benchmark::State& state) {
  TheInstance();
  const std::string text(kEntryText, 'e');
  for (auto _ : state) WriteTraceToFile("Bench", 1, 1, 1, text.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteTraceToFile);

// The redo ring with a reader that only moves its position.
struct RedoBench {
  RedoBench() : ring(formats::RingKind::kRedo, formats::kRedoRingSize) {
    TheInstance();
    (void)data.CreateOrOpen("Global\\BenchRedoData", platform::ResetMode::kAuto);
    (void)room.CreateOrOpen("Global\\BenchRedoRoom", platform::ResetMode::kAuto);
  }
  Ring ring;
  platform::NamedEvent data;
  platform::NamedEvent room;
  LockPair lock;
};

template <typename Write>
void RunRedo(benchmark::State& state, Write write) {
  RedoBench bench;
  RedoWriter writer(bench.ring.view, &bench.data, &bench.room, formats::StatusBlockView(), bench.lock, {});
  const formats::LogRingView view = bench.ring.view;
  {
    Reader reader(&bench.data, &bench.room, [view] {
      const formats::RingRead read = formats::PlanRingRead(view.Bounds(), view.LoadWritePos(), view.LoadReadPos());
      if (read.first + read.second > 0) view.StoreReadPos(read.new_read);
    });
    for (auto _ : state) {
      if (write(writer) != 0) state.SkipWithError("redo write failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteRedoControl(benchmark::State& state) {
  int64_t stamp = 0;
  RunRedo(state, [&stamp](RedoWriter& writer) { return writer.WriteRedoControl(11, 0, 0, ++stamp, 0); });
}
BENCHMARK(BM_WriteRedoControl);

void BM_WriteLog4K(benchmark::State& state) {
  CBaseBson document;
  uint32_t offset = 0;
  uint8_t* head = nullptr;
  if (document.AllocBuffer(kLogRecord - formats::kRedoEndTagSize, offset, head) != 0) return;
  const uint32_t tag = formats::kRedoRecordTag;
  std::memcpy(head + offsetof(formats::RedoRecordHead, tag), &tag, sizeof tag);
  RunRedo(state, [&document](RedoWriter& writer) { return writer.WriteLog(document); });
}
BENCHMARK(BM_WriteLog4K);

// memcpy of `size` bytes into a plain ring of the redo ring's size.
void PlainRing(benchmark::State& state, size_t size) {
  std::vector<std::byte> ring(formats::kRedoRingSize);
  std::vector<std::byte> record(size, std::byte{7});
  size_t at = 0;
  for (auto _ : state) {
    const size_t first = std::min(size, ring.size() - at);
    std::memcpy(ring.data() + at, record.data(), first);
    std::memcpy(ring.data(), record.data() + first, size - first);
    at = (at + size) % ring.size();
    benchmark::DoNotOptimize(ring.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_MemcpyControlRecord(benchmark::State& state) { PlainRing(state, formats::kRedoControlRecordSize); }
BENCHMARK(BM_MemcpyControlRecord);
void BM_Memcpy4K(benchmark::State& state) { PlainRing(state, kLogRecord); }
BENCHMARK(BM_Memcpy4K);

}  // namespace

BENCHMARK_MAIN();
