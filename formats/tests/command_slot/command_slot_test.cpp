#include "formats/command_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/common/result_codes.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"

namespace trelun::formats {
namespace {

using testing::KillProgram;
using testing::StartProgram;
using testing::TestInstance;
using testing::TestStatusBlock;

const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/status_peer";

class CommandSlotTest : public ::testing::Test {
 protected:
  void SetUp() override { block_.Create(); }

  SlotPostOptions Options(uint32_t deadline_ms) {
    SlotPostOptions options;
    options.deadline_ms = deadline_ms;
    options.release_pause = [this] { ++pause_releases_; };
    return options;
  }

  // Waits until the slot service of another process has claimed the block.
  void AwaitSlotService(pid_t pid) {
    for (int i = 0; i < 5000 && block_.view.ProcessId() != pid; ++i) platform::SleepMs(1);
    ASSERT_EQ(block_.view.ProcessId(), pid);
  }

  TestInstance instance_;
  TestStatusBlock block_;
  int pause_releases_ = 0;
};

TEST_F(CommandSlotTest, AJobInAnotherProcessPassesItsCheckpointAndEndsWithItsResult) {
  pid_t service = StartProgram(kPeer, {"slot-service"});
  AwaitSlotService(service);
  SlotArguments arguments;
  arguments.peer_port = 8000;  // 8000 % 251 = 219
  arguments.file = 3;
  uint8_t result = 0;
  ASSERT_EQ(PostSlotJob(block_.view, 40, arguments, Options(20000), &result), kOk);
  EXPECT_EQ(result, 222);
  EXPECT_EQ(pause_releases_, 1);
  EXPECT_EQ(block_.view.SlotCommand(), kSlotFree);

  // A job that consumes itself ends the wait too; the result byte keeps what it held.
  ASSERT_EQ(PostSlotJob(block_.view, 41, arguments, Options(20000), &result), kOk);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pause_releases_, 1);

  // A job that never ends: the service dies, the poster stops waiting.
  std::thread killer([service] {
    platform::SleepMs(100);
    KillProgram(service);
  });
  EXPECT_EQ(PostSlotJob(block_.view, 42, arguments, Options(600000), &result), kServiceNotRunning);
  killer.join();
  EXPECT_EQ(block_.view.SlotCommand(), 42);  // left for the next run to settle
}

TEST_F(CommandSlotTest, TheArgumentsArriveAsPostedAndTheResultByteIsClearedFirst) {
  block_.view.SetSlotResult(99);
  block_.view.SetSlotFlag(5);
  SlotArguments posted{0x0A000001, 77, -5, int64_t{1} << 40, -3, 4, 9000, 250};
  std::thread service([this, posted] {
    while (PendingSlotJob(block_.view) == 0) platform::SleepMs(1);
    SlotArguments seen = ReadSlotArguments(block_.view);
    StorageCommandSlot slot = block_.view.ReadSlot();
    const bool same = seen.peer_address == posted.peer_address && seen.peer_value == posted.peer_value &&
                      seen.stamp == posted.stamp && seen.value2 == posted.value2 && seen.value3 == posted.value3 &&
                      seen.value4 == posted.value4 && seen.peer_port == posted.peer_port &&
                      seen.file == posted.file && slot.SlotResult == 0 && slot.SlotFlag == 0;
    CompleteSlotJob(block_.view, same ? 1 : 2);
  });
  uint8_t result = 0;
  ASSERT_EQ(PostSlotJob(block_.view, 250, posted, Options(20000), &result), kOk);
  service.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pause_releases_, 0);
}

TEST_F(CommandSlotTest, MarksAreNoJobs) {
  uint8_t result = 0;
  for (uint8_t mark : {kSlotFree, kSlotDone, kSlotCheckpoint}) {
    EXPECT_EQ(PostSlotJob(block_.view, mark, {}, Options(100), &result), kBadArgument);
    block_.view.SetSlotCommand(mark);
    EXPECT_EQ(PendingSlotJob(block_.view), 0);
  }
  EXPECT_EQ(PostSlotJob(StatusBlockView(), 10, {}, Options(100), &result), kNullArgument);
}

TEST_F(CommandSlotTest, ADoneMarkLeftByAPosterThatGaveUpIsClearedByTheNext) {
  block_.view.SetSlotCommand(kSlotDone);
  std::thread service([this] {
    while (PendingSlotJob(block_.view) != 47) platform::SleepMs(1);
    CompleteSlotJob(block_.view, 0);
  });
  uint8_t result = 9;
  EXPECT_EQ(PostSlotJob(block_.view, 47, {}, Options(20000), &result), kOk);
  service.join();
  EXPECT_EQ(result, 0);
}

TEST_F(CommandSlotTest, TheWaitEndsAtItsDeadlineOrWhenThePersistenceServiceIsGone) {
  uint8_t result = 0;
  // A slot taken by a job nobody serves.
  block_.view.SetSlotCommand(10);
  EXPECT_EQ(PostSlotJob(block_.view, 11, {}, Options(50), &result), kServiceWaitTimedOut);
  EXPECT_EQ(block_.view.SlotCommand(), 10);
  SlotPostOptions gone = Options(600000);
  gone.storage_running = [] { return false; };
  EXPECT_EQ(PostSlotJob(block_.view, 11, {}, gone, &result), kServiceNotRunning);

  // A free slot, a job nobody answers.
  block_.view.SetSlotCommand(kSlotFree);
  EXPECT_EQ(PostSlotJob(block_.view, 11, {}, Options(50), &result), kServiceWaitTimedOut);
  EXPECT_EQ(block_.view.SlotCommand(), 11);
}

TEST_F(CommandSlotTest, TheServerClearsTheSlotWhenItAttaches) {
  block_.view.SetSlotCommand(16);
  block_.view.SetSlotBusy(true);
  ResetSlotAtAttach(block_.view);
  EXPECT_EQ(block_.view.SlotCommand(), kSlotFree);
  EXPECT_EQ(block_.view.SlotBusy(), 0);
}

}  // namespace
}  // namespace trelun::formats
