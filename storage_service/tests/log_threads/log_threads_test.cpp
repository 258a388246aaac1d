#include "storage_service/log_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/trace_file.h"
#include "formats/log_ring.h"
#include "formats/tests/support/test_objects.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "storage_service/tests/support/log_capture.h"
#include "storage_service/tests/support/ring_entries.h"

namespace trelun::storage_service {
namespace {

namespace fs = std::filesystem;
using formats::testing::StartProgram;
using formats::testing::TestInstance;
using formats::testing::WaitChild;
using testing::CountEntries;
using testing::LogCapture;
using testing::MakeEntry;

const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/storage_peer";

class LogThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_folder_ = platform::JoinPath(instance_.home(), "Log");
    fs::create_directories(log_folder_);
  }

  LogThreadSettings Settings() {
    LogThreadSettings settings;
    settings.drain.log_folder = log_folder_;
    settings.drain_first_sleep_ms = 0;
    return settings;
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(log_folder_)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::string content;
    EXPECT_EQ(platform::ReadWholeFile(path, &content), 0) << path;
    return content;
  }
  // The entries of the one log file, after its preamble.
  std::string_view EntriesOf(const std::string& content) {
    size_t header = content.find(kTraceHeaderLine);
    EXPECT_NE(header, std::string::npos);
    return std::string_view(content).substr(header + std::string_view(kTraceHeaderLine).size());
  }

  TestInstance instance_;
  std::string log_folder_;
};

TEST_F(LogThreadsTest, NewRingsHaveTheirSizesKindsAndPositions) {
  LogRings rings;
  ASSERT_TRUE(rings.InitLogEnvironment());
  struct Expected {
    formats::LogRingView view;
    formats::RingKind kind;
    int32_t size;
  };
  for (const Expected& ring : {Expected{rings.trace(), formats::RingKind::kTrace, 0x100000},
                               Expected{rings.redo(), formats::RingKind::kRedo, 0x400000}}) {
    EXPECT_TRUE(ring.view.LooksLike(ring.kind));
    EXPECT_EQ(ring.view.mapping_size(), static_cast<size_t>(ring.size));
    EXPECT_EQ(ring.view.Bounds().total, ring.size);
    EXPECT_EQ(ring.view.Bounds().header, 68);
    EXPECT_EQ(ring.view.LoadWritePos(), 68);
    EXPECT_EQ(ring.view.LoadReadPos(), 68);
  }
  platform::NamedEvent event;
  for (const char* name : {formats::kTraceEventName, formats::kRedoDataEventName, formats::kRedoRoomEventName}) {
    EXPECT_EQ(event.Open(name), 0) << name;
  }
}

TEST_F(LogThreadsTest, AnExistingRingKeepsItsUnreadDataAndTheDrainWritesThemOut) {
  {
    LogRings first_run;
    ASSERT_TRUE(first_run.InitLogEnvironment());
    const std::string entry = MakeEntry(0, 50);
    ASSERT_TRUE(formats::TryAppendTraceEntry(first_run.trace(), first_run.trace().Bounds(),
                                             {std::as_bytes(std::span(entry))})
                    .fits);
  }
  CLogManager manager;
  ASSERT_TRUE(manager.InitLogEnvironment());
  EXPECT_EQ(manager.rings().trace().LoadWritePos(), 68 + static_cast<int32_t>(MakeEntry(0, 50).size()));
  ASSERT_TRUE(manager.StartLogThreads(Settings()));
  manager.StopLogThreads();
  ASSERT_EQ(Files().size(), 1u);
  std::string content = Read(Files()[0]);
  std::string_view rest;
  EXPECT_EQ(CountEntries(EntriesOf(content), &rest), 1);
  EXPECT_TRUE(rest.empty());
}

TEST_F(LogThreadsTest, TheStopFlagWakesTheDrainAtOnce) {
  CLogManager manager;
  LogThreadSettings settings = Settings();
  settings.drain_wake_ms = 600000;
  ASSERT_TRUE(manager.StartLogThreads(settings));
  platform::SleepMs(50);  // the drain sleeps on the event by now
  const uint64_t start = platform::MonotonicMs();
  manager.StopLogThreads();
  // Without the wake-up the drain would sleep out its ten minutes.
  EXPECT_LT(platform::MonotonicMs() - start, 60000u);
  EXPECT_TRUE(Files().empty());
}

TEST_F(LogThreadsTest, TheThreadsHandedInRunUntilTheirStopFlag) {
  std::atomic<int> running{0};
  auto body = [&running](const std::atomic<bool>& stop) {
    ++running;
    while (!stop.load()) platform::SleepMs(1);
    --running;
  };
  LogThreadSettings settings = Settings();
  settings.own_log_writer = body;
  settings.redo_writer = body;
  settings.archiver = body;
  CLogManager manager;
  ASSERT_TRUE(manager.StartLogThreads(settings));
  for (int i = 0; i < 5000 && running.load() != 3; ++i) platform::SleepMs(1);
  EXPECT_EQ(running.load(), 3);
  manager.StopLogThreads();
  EXPECT_EQ(running.load(), 0);
}

TEST_F(LogThreadsTest, TheRedoThreadsStopAndRestartAroundAReloadWhileTheDrainRuns) {
  LogCapture log;
  std::atomic<int> redo_runs{0};
  std::atomic<int> running{0};
  auto body = [&](const std::atomic<bool>& stop) {
    ++redo_runs;
    ++running;
    while (!stop.load()) platform::SleepMs(1);
    --running;
  };
  LogThreadSettings settings = Settings();
  settings.redo_writer = body;
  settings.archiver = body;
  CLogManager manager;
  ASSERT_TRUE(manager.StartLogThreads(settings));
  manager.StopRedoLogThreads();
  EXPECT_EQ(running.load(), 0);
  EXPECT_EQ(log.Count(20020000), 1);

  manager.RestartRedoLogThreads(body, body);
  for (int i = 0; i < 5000 && redo_runs.load() != 4; ++i) platform::SleepMs(1);
  EXPECT_EQ(redo_runs.load(), 4);
  EXPECT_EQ(log.Count(20030000), 1);
  // The drain kept running through it.
  const std::string entry = MakeEntry(0, 10);
  ASSERT_TRUE(formats::TryAppendTraceEntry(manager.rings().trace(), manager.rings().trace().Bounds(),
                                           {std::as_bytes(std::span(entry))})
                  .fits);
  manager.rings().trace_event().Set();
  for (int i = 0; i < 5000 && Files().empty(); ++i) platform::SleepMs(1);
  EXPECT_EQ(Files().size(), 1u);
  manager.StopLogThreads();
  EXPECT_EQ(running.load(), 0);
}

TEST_F(LogThreadsTest, AThreadThatOutlivesTheStopBoundIsReportedAndLeftWithWhatItUses) {
  LogCapture log;
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  LogThreadSettings settings = Settings();
  settings.stop_bound_ms = 50;
  settings.redo_writer = [release, finished](const std::atomic<bool>& stop) {
    while (!release->load()) platform::SleepMs(1);
    finished->store(stop.load());  // the flag it was handed is still there
  };
  {
    CLogManager manager;
    ASSERT_TRUE(manager.StartLogThreads(settings));
    manager.StopLogThreads();
    EXPECT_EQ(log.Count(20010098), 1);
  }
  release->store(true);
  for (int i = 0; i < 5000 && !finished->load(); ++i) platform::SleepMs(1);
  EXPECT_TRUE(finished->load());
}

// A writer in another process follows the server's rule with entries of
// random sizes, some ending exactly at the end of the data area, while the
// drain runs: the file holds every entry once and in order.
TEST_F(LogThreadsTest, EveryEntryOfAWriterInAnotherProcessReachesTheFileOnceAndInOrder) {
  CLogManager manager;
  LogThreadSettings settings = Settings();
  settings.drain.size_limit = uint64_t{1} << 40;  // one file
  ASSERT_TRUE(manager.StartLogThreads(settings));
  constexpr int kEntries = 6000;
  pid_t writer = StartProgram(kPeer, {"ring-writer", "11", std::to_string(kEntries)});
  EXPECT_EQ(WaitChild(writer), 0);
  manager.StopLogThreads();
  ASSERT_EQ(Files().size(), 1u);
  std::string content = Read(Files()[0]);
  EXPECT_EQ(content.rfind("Service processid:" + std::to_string(writer) + "\r\n", 0), 0u);
  std::string_view rest;
  EXPECT_EQ(CountEntries(EntriesOf(content), &rest), kEntries);
  EXPECT_TRUE(rest.empty()) << rest.substr(0, 100);
}

TEST_F(LogThreadsTest, AWriterKilledInTheMiddleOfAnEntryPublishesNothingOfIt) {
  CLogManager manager;
  ASSERT_TRUE(manager.StartLogThreads(Settings()));
  pid_t writer = StartProgram(kPeer, {"ring-writer", "5", "300", "kill-mid"});
  EXPECT_EQ(WaitChild(writer), 128 + SIGKILL);
  manager.StopLogThreads();
  ASSERT_EQ(Files().size(), 1u);
  std::string content = Read(Files()[0]);
  std::string_view rest;
  EXPECT_EQ(CountEntries(EntriesOf(content), &rest), 300);
  EXPECT_TRUE(rest.empty()) << rest.substr(0, 100);
}

}  // namespace
}  // namespace trelun::storage_service
