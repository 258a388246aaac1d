// The storage command: the persistence side's answer ends the wait, silence
// ends it at the bound.
#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <thread>

#include "formats/storage_command.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_results.h"
#include "formats/tests/system_file/system_image_fixture.h"
#include "platform/clock.h"

namespace trelun::testing {
namespace {

// A clock that only moves when the waiter sleeps.
class FakeClockPort : public StorageCommandPort {
 public:
  void Signal() override { ++signals; }
  uint64_t NowMs() override { return now; }
  void Sleep(uint32_t ms) override { now += ms; ++sleeps; }

  int signals = 0;
  int sleeps = 0;
  uint64_t now = 1'000'000;
};

TEST(StorageCommand, BoundGrowsWithTheFile) {
  EXPECT_EQ(StorageCommandBoundMs(0), 30'000u);
  EXPECT_EQ(StorageCommandBoundMs((20 << 20) - 1), 30'000u);
  EXPECT_EQ(StorageCommandBoundMs(100ll << 20), 35'000u);
  EXPECT_EQ(StorageCommandBoundMs(-5), 30'000u);
}

TEST(StorageCommand, SilenceEndsTheWaitAtTheBound) {
  SystemImage file(1);
  FakeClockPort port;
  EXPECT_EQ(RunStorageCommand(file.image(), storage_command::kSave, 100ll << 20, port), kStorageCommandTimedOut);
  EXPECT_EQ(port.now - 1'000'000, 35'000u);
  EXPECT_EQ(port.sleeps, 35'000);
  EXPECT_EQ(port.signals, 1);
  // The command stays posted for the persistence service to find.
  EXPECT_EQ(LoadHeaderFlag(file.header(), HeaderFlag::kStorageCommand), storage_command::kSave);
}

// A persistence service that is gone answers nothing: the wait ends at the
// first look after it went (once a second), not at the bound, and the
// command stays posted.
TEST(StorageCommand, AServiceThatIsGoneEndsTheWaitAtOnce) {
  SystemImage file(1);
  struct GoingPort : FakeClockPort {
    bool StorageRunning() override {
      ++looks;
      return now - 1'000'000 < 2'500;
    }
    int looks = 0;
  } port;
  EXPECT_EQ(RunStorageCommand(file.image(), storage_command::kSave, 0, port), kServiceNotRunning);
  EXPECT_EQ(port.looks, 3);
  EXPECT_EQ(port.now - 1'000'000, 3'000u);
  EXPECT_EQ(LoadHeaderFlag(file.header(), HeaderFlag::kStorageCommand), storage_command::kSave);
  // Also with a wait that would go on while the bytes done move.
  GoingPort moving;
  int64_t bytes = 0;
  StorageCommandWait wait;
  wait.limit_ms = 600'000;
  wait.stall_ms = 600'000;
  wait.progress = [&bytes] { return ++bytes; };
  EXPECT_EQ(RunStorageCommand(file.image(), storage_command::kFlushBlockFiles, wait, moving), kServiceNotRunning);
  EXPECT_EQ(moving.now - 1'000'000, 3'000u);
}

TEST(StorageCommand, ClockGoingBackDoesNotEndTheWaitEarly) {
  SystemImage file(1);
  struct BackwardsPort : FakeClockPort {
    void Sleep(uint32_t ms) override {
      FakeClockPort::Sleep(ms);
      if (sleeps == 10) now -= 500'000;
    }
  } port;
  EXPECT_EQ(RunStorageCommand(file.image(), storage_command::kSave, 0, port), kStorageCommandTimedOut);
  EXPECT_EQ(port.sleeps, 30'000 + 10);
}

// A persistence side on another thread: it waits for the signal, sees the
// command and answers 32.
class FakePersistence : public StorageCommandPort {
 public:
  // With a file record, the persistence side runs its file command and
  // leaves `outcome` in it before it answers.
  explicit FakePersistence(uint8_t* header, uint8_t* file_record = nullptr, uint8_t outcome = 0)
      : header_(header), file_record_(file_record), outcome_(outcome), thread_([this] { Serve(); }) {}
  ~FakePersistence() override { thread_.join(); }
  void Signal() override { signal_.release(); }
  uint64_t NowMs() override { return platform::MonotonicMs(); }
  void Sleep(uint32_t ms) override { platform::SleepMs(ms); }
  uint8_t seen = 0;
  uint8_t seen_file_command = 0;

 private:
  void Serve() {
    signal_.acquire();
    seen = LoadHeaderFlag(header_, HeaderFlag::kStorageCommand);
    if (file_record_ != nullptr) {
      seen_file_command = LoadFileCommand(file_record_);
      PostFileCommand(file_record_, outcome_);
    }
    platform::SleepMs(5);
    PublishHeaderFlag(header_, HeaderFlag::kStorageCommand, storage_command::kDone);
  }
  uint8_t* header_;
  uint8_t* file_record_;
  uint8_t outcome_;
  std::binary_semaphore signal_{0};
  std::thread thread_;
};

TEST(StorageCommand, AnswerOf32EndsTheWait) {
  for (uint8_t command : {storage_command::kRunFileCommands, storage_command::kSave, storage_command::kFlushBlockFiles}) {
    SCOPED_TRACE(int{command});
    SystemImage file(1);
    uint8_t seen = 0;
    {
      FakePersistence persistence(file.header());
      EXPECT_EQ(RunStorageCommand(file.image(), command, 0, persistence), kOk);
      seen = persistence.seen;
    }
    EXPECT_EQ(seen, command);
    EXPECT_EQ(LoadHeaderFlag(file.header(), HeaderFlag::kStorageCommand), storage_command::kNone);
  }
}

// The server posts a file command in the record, then storage command 1;
// after the answer it reads the outcome from the record.
TEST(StorageCommand, FileCommandOutcomeIsReadFromTheRecord) {
  SystemImage file(1);
  QuoltFileRecord record{};
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  PostFileCommand(bytes, 1);
  uint8_t seen = 0;
  {
    FakePersistence persistence(file.header(), bytes, 252);
    ASSERT_EQ(RunStorageCommand(file.image(), storage_command::kRunFileCommands, 64 << 20, persistence), kOk);
    seen = persistence.seen_file_command;
  }
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(LoadFileCommand(bytes), 252);
}

// The server's sleep on the answer: an answer already there is not slept
// on (a sleep would run out its minute and report so), and with no answer
// the sleep ends at its bound and says it ran out.
TEST(StorageCommand, TheSleepOnTheAnswerLooksBeforeItSleeps) {
  SystemImage file(1);
  PublishHeaderFlag(file.header(), HeaderFlag::kStorageCommand, storage_command::kSave);
  EXPECT_FALSE(AwaitStorageAnswer(file.header(), 1));
  AnswerStorageCommand(file.header());
  EXPECT_EQ(LoadHeaderFlag(file.header(), HeaderFlag::kStorageCommand), storage_command::kDone);
  EXPECT_TRUE(AwaitStorageAnswer(file.header(), 60'000));
}

TEST(StorageCommand, RefusesOtherCommandsAndMissingImages) {
  SystemImage file(1);
  FakeClockPort port;
  for (uint8_t command : {0, 4, 32, 255}) {
    EXPECT_EQ(RunStorageCommand(file.image(), command, 0, port), kBadArgument) << int{command};
  }
  EXPECT_EQ(RunStorageCommand(SystemFileImage{}, storage_command::kSave, 0, port), kSystemImageDamaged);
  EXPECT_EQ(port.signals, 0);
}

}  // namespace
}  // namespace trelun::testing
