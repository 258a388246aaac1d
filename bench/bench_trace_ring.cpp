// The trace ring's hand-over: a writer thread appends 200-byte entries by
// the server's rule while the drain, woken as in the service, empties the
// ring (its file writes replaced by a copy into memory), against a plain
// memcpy of the same bytes into a buffer of the ring's size. Both report bytes per second; the ratio
// is the cost of the positions, the room arithmetic and the second copy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "platform/event.h"
#include "storage_service/trace_drain.h"
#include "storage_service/trace_sink.h"

namespace {

using namespace trelun;

constexpr size_t kEntryBytes = 200;
constexpr int kEntriesPerRound = 100000;  // 20 MB per iteration

struct Ring {
  Ring() : memory(formats::kTraceRingSize / sizeof(uint64_t)) {
    auto* bytes = reinterpret_cast<std::byte*>(memory.data());
    std::memcpy(bytes, formats::NewLogRingImage(formats::RingKind::kTrace, formats::kTraceRingSize).data(),
                formats::kLogRingHeaderSize);
    view = formats::LogRingView(bytes, formats::kTraceRingSize);
  }
  std::vector<uint64_t> memory;
  formats::LogRingView view;
};

void BM_RingHandOver(benchmark::State& state) {
  Ring ring;
  const formats::RingBounds bounds = ring.view.Bounds();
  storage_service::TraceDrainSettings settings;
  settings.machine_info = "bench";
  settings.os_info = "bench";
  settings.size_limit = UINT64_MAX;
  storage_service::TraceDrain drain(ring.view, std::make_unique<storage_service::MemoryTraceSink>(), settings);
  const std::string entry = "\r\n" + std::string(kEntryBytes - 2, 'e');
  const auto bytes = std::as_bytes(std::span(entry));
  // The drain sleeps on its event as in the service; the writer wakes it
  // when the ring passes half full or has no room, as the server does.
  platform::Event wake(platform::ResetMode::kAuto);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int i = 0; i < kEntriesPerRound; ++i) {
        for (;;) {
          formats::EntryPlacement placement = formats::TryAppendTraceEntry(ring.view, bounds, {bytes});
          if (placement.copy.signal) wake.Set();
          if (placement.fits) break;
          std::this_thread::yield();
        }
      }
      done.store(true, std::memory_order_release);
      wake.Set();
    });
    while (!done.load(std::memory_order_acquire)) {
      wake.Wait(3000);
      drain.DrainOnce();
    }
    writer.join();
    drain.DrainOnce();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntriesPerRound * kEntryBytes);
}
BENCHMARK(BM_RingHandOver)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
  std::vector<std::byte> target(formats::kTraceRingSize);
  const std::string entry = "\r\n" + std::string(kEntryBytes - 2, 'e');
  for (auto _ : state) {
    size_t at = 0;
    for (int i = 0; i < kEntriesPerRound; ++i) {
      if (at + kEntryBytes > target.size()) at = 0;
      std::memcpy(target.data() + at, entry.data(), kEntryBytes);
      at += kEntryBytes;
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntriesPerRound * kEntryBytes);
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
