#pragma once
// What several benchmarks share: a throw-away instance for the run (its own
// TRELUN_HOME, removed at exit) and the wake-up round trip of two threads
// through two auto-reset named events, a baseline for anything that wakes
// another thread across the instance's objects.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/named_event.h"
#include "platform/paths.h"

namespace trelun::bench {

class BenchInstance {
 public:
  BenchInstance() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-bench-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", home_.c_str(), 1);
    folder_ = platform::InstanceObjectFolder();
  }
  ~BenchInstance() {
    std::filesystem::remove_all(folder_);
    std::filesystem::remove_all(home_);
  }

 private:
  std::string home_;
  std::string folder_;
};

inline BenchInstance& Instance() {
  static BenchInstance instance;
  return instance;
}

inline void NamedEventPingPong(benchmark::State& state) {
  Instance();
  platform::NamedEvent ping;
  platform::NamedEvent pong;
  if (ping.CreateOrOpen("BenchPing", platform::ResetMode::kAuto) != 0 ||
      pong.CreateOrOpen("BenchPong", platform::ResetMode::kAuto) != 0) {
    return state.SkipWithError("create");
  }
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    platform::NamedEvent in;
    platform::NamedEvent out;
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

}  // namespace trelun::bench
