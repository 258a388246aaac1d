// A storage command's round trip through the persistence service's main
// loop: the server posts command 2 (a save with nothing to save) into the
// header, signals the storage event and waits for 32, while a thread runs
// the loop's turns. Measured with the server's own wait (asleep on the
// answer's word, woken by the answer), with the wait it replaced (a look at
// the byte every millisecond), and with a client that spins on the byte,
// which shows the loop's own pick-up time. The baseline is a wake-up round
// trip of two threads through two named events.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/named_event_bench.h"
#include "formats/status_block.h"
#include "formats/storage_command.h"
#include "formats/system_file.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/paths.h"
#include "storage_service/storage_worker.h"

namespace {

using namespace trelun;
using platform::NamedEvent;
using platform::ResetMode;

using trelun::bench::Instance;

// The environment of a running service whose data hold no change: a
// header image, a status block, and saves with nothing to write.
class IdleEnvironment final : public storage_service::IStorageEnvironment {
 public:
  IdleEnvironment() : header_(kSystemFirstBlockOffset), block_(formats::kStatusBlockSize) {
    WriteSystemFileGeometry(header(), kSystemFirstBlockOffset, 1);
    const auto image = formats::NewStatusBlockImage(1);
    std::memcpy(block_.data(), image.data(), image.size());
  }
  int32_t InitSysEnvironment(storage_service::StorageThreadContext*, storage_service::StorageModuleSettings*) override {
    return 0;
  }
  SystemFileImage header() const override {
    return SystemFileImage(const_cast<uint8_t*>(header_.data()), header_.size());
  }
  formats::StatusBlockView status_block() const override {
    return formats::StatusBlockView(const_cast<std::byte*>(block_.data()), block_.size());
  }
  storage_service::CFlashbackManage* status_area() override { return nullptr; }
  bool InitRollback(storage_service::StorageThreadContext*, int32_t) override { return true; }
  int32_t LoadFile(storage_service::StorageThreadContext*) override { return 0; }
  int32_t StartCache(storage_service::StorageThreadContext*) override { return 0; }
  int32_t SaveChange2File(storage_service::StorageThreadContext*) override { return 0; }
  int32_t FileCMD(storage_service::StorageThreadContext*) override { return 0; }
  int32_t FlushBlockFiles(storage_service::StorageThreadContext*) override { return 0; }
  void WriteCachedBlocks(storage_service::StorageThreadContext*) override {}
  void FreeData(storage_service::StorageThreadContext*, storage_service::StorageModuleSettings*) override {}

 private:
  std::vector<uint8_t> header_;
  std::vector<std::byte> block_;
};

// The persistence service's loop on its own thread for the life of the object.
class RunningLoop {
 public:
  RunningLoop() {
    if (event_.CreateOrOpen(kStorageEventName, ResetMode::kAuto) != 0) return;
    ready_ = true;
    thread_ = std::thread([this] {
      NamedEvent event;
      if (event.Open(kStorageEventName) != 0) return;
      storage_service::StorageWorker worker(&environment_, nullptr, &event);
      storage_service::StorageThreadContext context;
      worker.Begin();
      while (!stop_.load(std::memory_order_acquire)) worker.Turn(&context);
    });
  }
  ~RunningLoop() {
    stop_ = true;
    event_.Set();
    if (thread_.joinable()) thread_.join();
  }
  bool ready() const { return ready_; }
  SystemFileImage header() { return environment_.header(); }
  NamedEvent& event() { return event_; }

 private:
  IdleEnvironment environment_;
  NamedEvent event_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  bool ready_ = false;
};

// The port's plain wait: a look at the byte every millisecond.
class PollingPort final : public StorageCommandPort {
 public:
  explicit PollingPort(NamedEvent& event) : event_(event) {}
  void Signal() override { event_.Set(); }
  uint64_t NowMs() override { return platform::MonotonicMs(); }
  void Sleep(uint32_t ms) override { platform::SleepMs(ms); }

 private:
  NamedEvent& event_;
};

// Command 2 after command 2 through the server's wait with the given port.
template <typename Port>
void RunCommands(benchmark::State& state) {
  Instance();
  RunningLoop loop;
  if (!loop.ready()) return state.SkipWithError("event");
  Port port(loop.event());
  for (auto _ : state) {
    if (RunStorageCommand(loop.header(), storage_command::kSave, 0, port) != 0) {
      return state.SkipWithError("no answer");
    }
  }
}

void BM_StorageCommandServerWait(benchmark::State& state) { RunCommands<NamedEventStoragePort>(state); }
BENCHMARK(BM_StorageCommandServerWait)->UseRealTime();

void BM_StorageCommandPollingWait(benchmark::State& state) { RunCommands<PollingPort>(state); }
BENCHMARK(BM_StorageCommandPollingWait)->UseRealTime();

void BM_StorageCommandSpinningClient(benchmark::State& state) {
  Instance();
  RunningLoop loop;
  if (!loop.ready()) return state.SkipWithError("event");
  uint8_t* header = loop.header().header();
  for (auto _ : state) {
    PublishHeaderFlag(header, HeaderFlag::kStorageCommand, storage_command::kSave);
    loop.event().Set();
    while (LoadHeaderFlag(header, HeaderFlag::kStorageCommand) != storage_command::kDone) std::this_thread::yield();
    PublishHeaderFlag(header, HeaderFlag::kStorageCommand, storage_command::kNone);
  }
}
BENCHMARK(BM_StorageCommandSpinningClient)->UseRealTime();

void BM_NamedEventPingPong(benchmark::State& state) { trelun::bench::NamedEventPingPong(state); }
BENCHMARK(BM_NamedEventPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
