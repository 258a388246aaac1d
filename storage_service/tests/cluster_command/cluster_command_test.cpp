/*
 * Tests how the service answers jobs left in the command slot of a shared status block. A handler
 * is registered per job code, ClusterCommand looks at the slot once, and the command and result it
 * leaves there tell the poster what happened. Most tests play both sides in one thread by setting
 * the slot directly. The last one posts to a service loop in a second process, including the case
 * where that process dies during a job.
 */
#include "storage_service/cluster_command.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/common/result_codes.h"
#include "formats/command_slot.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using formats::testing::KillProgram;
using formats::testing::StartProgram;
using formats::testing::TestInstance;
using formats::testing::TestStatusBlock;
using testing::LogCapture;

const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/storage_peer";

class ClusterCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { block_.Create(); }

  TestInstance instance_;
  TestStatusBlock block_;
  ClusterCommandTable table_;
};

TEST_F(ClusterCommandTest, OnlyJobCodesTakeOneHandlerEach) {
  auto handler = [](const SlotJob&) { return SlotJobOutcome{}; };
  // These three codes are states of the slot itself, so a handler under one of them would be run
  // for a slot that holds no job.
  for (uint8_t mark : {formats::kSlotFree, formats::kSlotDone, formats::kSlotCheckpoint}) {
    EXPECT_EQ(table_.Register(mark, handler), kBadArgument);
  }
  // The refused empty handler must not occupy code 10, which is why the next registration still
  // succeeds and only the one after it fails.
  EXPECT_EQ(table_.Register(10, SlotJobHandler()), kBadArgument);
  EXPECT_EQ(table_.Register(10, handler), kOk);
  EXPECT_EQ(table_.Register(10, handler), kBadArgument);
}

TEST_F(ClusterCommandTest, MarksAndAFreeSlotAreLeftAlone) {
  int runs = 0;
  // The handler counts its calls, so the 0 expected at the end proves that none of the marks
  // started a job.
  ASSERT_EQ(table_.Register(40, [&runs](const SlotJob&) { return ++runs, SlotJobOutcome{}; }), kOk);
  for (uint8_t mark : {formats::kSlotFree, formats::kSlotDone, formats::kSlotCheckpoint}) {
    block_.view.SetSlotCommand(mark);
    EXPECT_EQ(table_.ClusterCommand(block_.view), kOk);
    EXPECT_EQ(block_.view.SlotCommand(), mark);
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(ClusterCommandTest, EachEndOfAJobLeavesTheSlotAsThePosterExpects) {
  struct Case {
    const char* what;
    SlotJobOutcome outcome;
    int32_t returned;
    uint8_t command;
    uint8_t result;
  };
  // A done job leaves its result for the poster to collect, while a consumed one frees the slot at
  // once. An outcome without a result keeps the 77 put there before. A job that cannot run now
  // returns 1 and leaves code 40 in place, so a later call finds it again.
  const Case cases[] = {
      {"done", {SlotJobEnd::kDone, 3}, kOk, formats::kSlotDone, 3},
      {"consumed with a result", {SlotJobEnd::kConsumed, 0}, kOk, formats::kSlotFree, 0},
      {"consumed, result kept", {SlotJobEnd::kConsumed, std::nullopt}, kOk, formats::kSlotFree, 77},
      {"cannot run now", {SlotJobEnd::kRetryLater, std::nullopt}, 1, 40, 77},
  };
  SlotJobOutcome next;
  formats::SlotArguments seen;
  ASSERT_EQ(table_.Register(40,
                            [&](const SlotJob& job) {
                              seen = job.arguments;
                              return next;
                            }),
            kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    next = c.outcome;
    // 77 differs from both results the handler can give, 3 and 0, so a kept result cannot be
    // mistaken for a written one.
    block_.view.SetSlotResult(77);
    block_.view.SetSlotFile(9);
    block_.view.SetSlotCommand(40);
    EXPECT_EQ(table_.ClusterCommand(block_.view), c.returned);
    EXPECT_EQ(block_.view.SlotCommand(), c.command);
    EXPECT_EQ(block_.view.ReadSlot().SlotResult, c.result);
    EXPECT_EQ(seen.file, 9);
  }
}

TEST_F(ClusterCommandTest, AJobWithoutAHandlerIsAnsweredAndLoggedOnce) {
  LogCapture log;
  block_.view.SetSlotCommand(99);
  // An unknown job counts as handled: the call returns kOk and the poster gets a result of its own
  // kind instead of waiting for an answer.
  EXPECT_EQ(table_.ClusterCommand(block_.view), kOk);
  EXPECT_EQ(block_.view.SlotCommand(), formats::kSlotDone);
  EXPECT_EQ(block_.view.ReadSlot().SlotResult, kUnknownSlotJobResult);
  EXPECT_EQ(table_.ClusterCommand(block_.view), kOk);  // the done mark is the poster's
  EXPECT_EQ(log.Count(10012098), 1);
}

// The persistence service's loop in another process, a poster here.
TEST_F(ClusterCommandTest, APosterAndTheServiceInAnotherProcessHandAJobOver) {
  pid_t service = StartProgram(kPeer, {"slot-service"});
  // Waits in up to 5000 steps of 1 ms until the started process has entered its id in the status
  // block. Posting earlier would find no service there.
  for (int i = 0; i < 5000 && block_.view.ProcessId() != service; ++i) platform::SleepMs(1);
  ASSERT_EQ(block_.view.ProcessId(), service);

  int releases = 0;
  formats::SlotPostOptions options;
  options.deadline_ms = 20000;
  options.release_pause = [&releases] { ++releases; };
  uint8_t result = 0;
  ASSERT_EQ(formats::PostSlotJob(block_.view, 40, {}, options, &result), kOk);
  EXPECT_EQ(result, 7);
  // The first job runs the release_pause callback once. The count is still 1 after the unknown job
  // below, so that answer does not run it.
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(block_.view.SlotCommand(), formats::kSlotFree);

  ASSERT_EQ(formats::PostSlotJob(block_.view, 99, {}, options, &result), kOk);
  EXPECT_EQ(result, kUnknownSlotJobResult);
  EXPECT_EQ(releases, 1);

  // The pause of 100 ms gives the main thread time to post job 42 and start waiting before the
  // service is killed.
  std::thread killer([service] {
    platform::SleepMs(100);
    KillProgram(service);
  });
  // With ten minutes to wait, the error has to come from noticing that the process is gone, not
  // from the deadline.
  options.deadline_ms = 600000;
  EXPECT_EQ(formats::PostSlotJob(block_.view, 42, {}, options, &result), kServiceNotRunning);
  killer.join();
}

}  // namespace
}  // namespace trelun::storage_service
