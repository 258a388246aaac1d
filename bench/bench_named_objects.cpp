// Costs of the named objects on their hot paths: signalling an event that
// nobody waits for, an uncontended semaphore used as a lock, and a wake-up
// round trip between two threads through two auto-reset events.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/named_event.h"
#include "platform/named_semaphore.h"
#include "platform/paths.h"

namespace {

using trelun::platform::AcquireResult;
using trelun::platform::NamedEvent;
using trelun::platform::NamedSemaphore;
using trelun::platform::ResetMode;

// A throw-away instance for the run, removed at exit.
class BenchInstance {
 public:
  BenchInstance() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-bench-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", home_.c_str(), 1);
    folder_ = trelun::platform::InstanceObjectFolder();
  }
  ~BenchInstance() {
    std::filesystem::remove_all(folder_);
    std::filesystem::remove_all(home_);
  }

 private:
  std::string home_;
  std::string folder_;
};

BenchInstance& Instance() {
  static BenchInstance instance;
  return instance;
}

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

void BM_NamedEventPingPong(benchmark::State& state) {
  Instance();
  NamedEvent ping;
  NamedEvent pong;
  if (ping.CreateOrOpen("BenchPing", ResetMode::kAuto) != 0 || pong.CreateOrOpen("BenchPong", ResetMode::kAuto) != 0) {
    return state.SkipWithError("create");
  }
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    NamedEvent in;
    NamedEvent out;
    if (in.Open("BenchPing") != 0 || out.Open("BenchPong") != 0) return;
    while (in.Wait() && !stop.load()) out.Set();
  });
  for (auto _ : state) {
    ping.Set();
    pong.Wait();
  }
  stop = true;
  ping.Set();
  echo.join();
}
BENCHMARK(BM_NamedEventPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
