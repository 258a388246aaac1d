// Costs of the named objects on their hot paths: signalling an event that
// nobody waits for, an uncontended semaphore used as a lock, and a wake-up
// round trip between two threads through two auto-reset events.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/named_event_bench.h"
#include "platform/named_event.h"
#include "platform/named_semaphore.h"
#include "platform/paths.h"

namespace {

using trelun::platform::AcquireResult;
using trelun::platform::NamedEvent;
using trelun::platform::NamedSemaphore;
using trelun::platform::ResetMode;

using trelun::bench::Instance;

void BM_NamedEventSetThenTake(benchmark::State& state) {
  Instance();
  NamedEvent event;
  if (event.CreateOrOpen("BenchSet", ResetMode::kAuto) != 0) return state.SkipWithError("create");
  for (auto _ : state) {
    event.Set();
    benchmark::DoNotOptimize(event.Wait(0));
  }
}
BENCHMARK(BM_NamedEventSetThenTake);

void BM_NamedSemaphoreUncontendedLock(benchmark::State& state) {
  Instance();
  NamedSemaphore lock;
  if (lock.CreateOrOpen("BenchLock", 1, 1) != 0) return state.SkipWithError("create");
  for (auto _ : state) {
    benchmark::DoNotOptimize(lock.Acquire(0));
    benchmark::DoNotOptimize(lock.Release());
  }
}
BENCHMARK(BM_NamedSemaphoreUncontendedLock);

void BM_NamedEventPingPong(benchmark::State& state) { trelun::bench::NamedEventPingPong(state); }
BENCHMARK(BM_NamedEventPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
