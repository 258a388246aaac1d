#include "storage_service/storage_worker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "formats/storage_command.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_results.h"
#include "platform/clock.h"
#include "storage_service/tests/support/header_image.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using testing::HeaderImage;

constexpr uint64_t kSecond = 1'000'000'000;

// An environment over a header image and a status block in memory that
// records each command and what the header's command byte read at it.
class RecordingEnvironment final : public IStorageEnvironment {
 public:
  RecordingEnvironment() : block_bytes_(formats::kStatusBlockSize) {
    const auto image = formats::NewStatusBlockImage(1);
    std::memcpy(block_bytes_.data(), image.data(), image.size());
  }

  int32_t InitSysEnvironment(StorageThreadContext*, StorageModuleSettings*) override { return 0; }
  SystemFileImage header() const override { return with_header ? image_.image() : SystemFileImage(); }
  formats::StatusBlockView status_block() const override {
    return formats::StatusBlockView(const_cast<std::byte*>(block_bytes_.data()), block_bytes_.size());
  }
  CFlashbackManage* status_area() override { return nullptr; }
  bool InitRollback(StorageThreadContext*, int32_t) override { return true; }
  int32_t LoadFile(StorageThreadContext*) override { return 0; }
  int32_t StartCache(StorageThreadContext*) override { return 0; }
  int32_t SaveChange2File(StorageThreadContext*) override { return Record('S'); }
  int32_t FileCMD(StorageThreadContext*) override { return Record('F'); }
  int32_t FlushBlockFiles(StorageThreadContext*) override { return Record('B'); }
  void WriteCachedBlocks(StorageThreadContext*) override {}
  void FreeData(StorageThreadContext*, StorageModuleSettings*) override {}

  uint8_t Command() { return LoadHeaderFlag(image_.header(), HeaderFlag::kStorageCommand); }
  void Post(uint8_t command) { PublishHeaderFlag(image_.header(), HeaderFlag::kStorageCommand, command); }
  void Hold(uint8_t hold) { PublishHeaderFlag(image_.header(), HeaderFlag::kForbidSave, hold); }
  HeaderImage& image() { return image_; }

  // Each command as its letter followed by the command byte it saw.
  std::string calls;
  int32_t result = 0;
  bool with_header = true;

 private:
  int32_t Record(char what) {
    calls += what;
    calls += std::to_string(Command());
    calls += ' ';
    return result;
  }

  mutable HeaderImage image_;
  std::vector<std::byte> block_bytes_;
};

struct WorkerFixture {
  RecordingEnvironment environment;
  ClusterCommandTable slot_jobs;
  uint64_t now = 100 * kSecond;
  StorageWorker worker{&environment, &slot_jobs, nullptr, [this] { return now; }};
  StorageThreadContext context;
};

TEST(StorageWorker, CommandsAndWhenTheyAreAnswered) {
  struct Case {
    const char* name;
    uint8_t command;
    int32_t result;
    const char* calls;
    MessageCode logged;  // 0: nothing
  };
  const Case cases[] = {
      {"file commands are answered before their save", 1, 0, "F1 S32 ", 0},
      {"a failed file command is answered too", 1, 5, "F1 S32 ", 1001302},
      {"a save is answered after it", 2, 0, "S2 ", 0},
      {"a failed save is answered", 2, 5, "S2 ", 1001301},
      {"flush of the block files", 3, 0, "B3 ", 0},
      {"a failed flush of the block files is answered", 3, 5, "B3 ", 1001305},
      {"a done command is no command", 32, 0, "", 0},
      {"an unknown command is none", 9, 0, "", 0},
  };
  for (const Case& c : cases) {
    WorkerFixture f;
    testing::LogCapture log;
    f.worker.Begin();
    f.environment.result = c.result;
    f.environment.Post(c.command);
    f.worker.Turn(&f.context);
    EXPECT_EQ(f.environment.calls, c.calls) << c.name;
    EXPECT_EQ(f.environment.Command(), c.command == 9 ? 9 : 32) << c.name;
    for (MessageCode code : {1001301, 1001302, 1001305}) {
      EXPECT_EQ(log.Count(code), code == c.logged ? 1 : 0) << c.name << " " << code;
    }
  }
}

TEST(StorageWorker, HoldStopsCommandsAndSavesButNotTheSlot) {
  WorkerFixture f;
  int jobs = 0;
  ASSERT_EQ(f.slot_jobs.Register(40, [&](const SlotJob&) {
    ++jobs;
    return SlotJobOutcome{};
  }), 0);
  f.worker.Begin();
  f.environment.Hold(1);
  f.environment.Post(storage_command::kSave);
  f.environment.status_block().SetSlotCommand(40);
  f.now += 1000 * kSecond;  // a periodic save would be due
  f.worker.Turn(&f.context);
  EXPECT_EQ(jobs, 1);
  EXPECT_EQ(f.environment.calls, "");
  EXPECT_EQ(f.environment.Command(), storage_command::kSave);

  f.environment.Hold(0);
  f.worker.Turn(&f.context);
  EXPECT_EQ(f.environment.calls, "S2 ");
}

TEST(StorageWorker, ABusySlotKeepsTheTurnToTheSlot) {
  WorkerFixture f;
  ASSERT_EQ(f.slot_jobs.Register(40, [](const SlotJob&) { return SlotJobOutcome{SlotJobEnd::kRetryLater, {}}; }), 0);
  f.worker.Begin();
  f.environment.status_block().SetSlotCommand(40);
  f.environment.status_block().SetSlotBusy(true);
  f.environment.Post(storage_command::kSave);
  f.worker.Turn(&f.context);
  EXPECT_EQ(f.environment.calls, "");
  f.environment.status_block().SetSlotBusy(false);
  f.worker.Turn(&f.context);
  EXPECT_EQ(f.environment.calls, "S2 ");
}

TEST(StorageWorker, SaveIntervals) {
  const std::pair<int32_t, uint64_t> cases[] = {{0, 3}, {-1, 3}, {301, 3}, {300, 300}, {1, 1}, {45, 45}};
  for (auto [parameter, seconds] : cases) {
    EXPECT_EQ(SaveIntervalSeconds(parameter), seconds) << parameter;
    WorkerFixture f;
    f.environment.image().SetParameter(18, parameter);
    f.worker.Begin();
    EXPECT_EQ(f.worker.interval_ns(), seconds * kSecond) << parameter;
    f.now += seconds * kSecond - 1;
    f.worker.Turn(&f.context);
    EXPECT_EQ(f.environment.calls, "") << parameter;
    f.now += 1;
    f.worker.Turn(&f.context);
    EXPECT_EQ(f.environment.calls, "S0 ") << parameter;
  }
}

TEST(StorageWorker, CommandSavesRestartTheIntervalAndAClockThatWentBackToo) {
  WorkerFixture f;
  f.worker.Begin();
  f.now += 2 * kSecond;
  f.environment.Post(storage_command::kSave);
  f.worker.Turn(&f.context);
  f.now += 2 * kSecond;  // 4 s after Begin, 2 s after the commanded save
  f.worker.Turn(&f.context);
  EXPECT_EQ(f.environment.calls, "S2 ");

  f.now -= 50 * kSecond;  // back: counts from here
  f.worker.Turn(&f.context);
  f.now += 3 * kSecond - 1;
  f.worker.Turn(&f.context);
  EXPECT_EQ(f.environment.calls, "S2 ");
  f.now += 1;
  f.worker.Turn(&f.context);
  EXPECT_EQ(f.environment.calls, "S2 S32 ");
}

TEST(StorageWorker, WithoutAHeaderOnlyTheSlotIsServed) {
  WorkerFixture f;
  f.environment.with_header = false;
  int jobs = 0;
  ASSERT_EQ(f.slot_jobs.Register(40, [&](const SlotJob&) {
    ++jobs;
    return SlotJobOutcome{};
  }), 0);
  f.worker.Begin();
  f.environment.status_block().SetSlotCommand(40);
  f.now += 1000 * kSecond;
  f.worker.Turn(&f.context);
  EXPECT_EQ(jobs, 1);
  EXPECT_EQ(f.environment.calls, "");
}

// The server's side of a command, asleep on the answer for up to a minute
// at a time: an answer that wakes it ends every sleep by the wake, one that
// does not leaves it asleep until its minute runs out.
class SleepingServerPort final : public StorageCommandPort {
 public:
  void Signal() override { posted.release(); }
  uint64_t NowMs() override { return platform::MonotonicMs(); }
  void Sleep(uint32_t ms) override { platform::SleepMs(ms); }
  void AwaitAnswer(uint8_t* header, uint32_t) override {
    sleeper.store(static_cast<int>(gettid()), std::memory_order_release);
    if (!AwaitStorageAnswer(header, 60'000)) sleeps_that_ran_out.fetch_add(1);
  }

  std::binary_semaphore posted{0};
  std::atomic<int> sleeper{0};
  std::atomic<int> sleeps_that_ran_out{0};
};

// Whether the thread is asleep in the kernel (state S in its stat line).
bool ThreadSleeps(int tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < line.size() && line[end_of_name + 2] == 'S';
}

TEST(StorageWorker, TheAnswerWakesTheServerAsleepOnIt) {
  for (uint8_t command : {storage_command::kRunFileCommands, storage_command::kSave, storage_command::kFlushBlockFiles}) {
    SCOPED_TRACE(int{command});
    WorkerFixture f;
    f.worker.Begin();
    SleepingServerPort port;
    int32_t rc = -1;
    std::thread server([&] { rc = RunStorageCommand(f.environment.image().image(), command, 0, port); });
    port.posted.acquire();
    // The answer comes only once the server sleeps on it.
    int tid = 0;
    while ((tid = port.sleeper.load(std::memory_order_acquire)) == 0 || !ThreadSleeps(tid)) std::this_thread::yield();
    f.worker.Turn(&f.context);
    server.join();
    EXPECT_EQ(rc, kOk);
    EXPECT_EQ(port.sleeps_that_ran_out.load(), 0);
    EXPECT_EQ(f.environment.Command(), storage_command::kNone);
  }
}

}  // namespace
}  // namespace trelun::storage_service
