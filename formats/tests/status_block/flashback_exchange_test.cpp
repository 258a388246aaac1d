/*
 * Runs both ends of the head copy and ping exchange over one shared status block. The asking side
 * puts a command byte in the block and signals the request event; the serving side writes a
 * result, returns the command byte to zero and signals the answer event. Presence in the block
 * ties the tests together: it decides whether a request is sent at all, and both sides change it.
 * The server is a second process, a thread or the test's own thread, depending on how closely a
 * test must control the timing.
 */
#include "formats/flashback_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"

namespace trelun::formats {
namespace {

using testing::KillProgram;
using testing::StartProgram;
using testing::TestInstance;
using testing::TestStatusBlock;
using testing::WaitChild;

const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/status_peer";

class FlashbackExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { block_.Create(); }

  // Waits until the other process has marked itself attached.
  void AwaitPresence(ServerPresence presence) {
    // The limit of 5000 sleeps of a millisecond keeps a peer that never attaches from hanging the
    // test; the assertion after the loop then fails.
    for (int i = 0; i < 5000 && block_.view.Presence() != presence; ++i) platform::SleepMs(1);
    ASSERT_EQ(block_.view.Presence(), presence);
  }

  // Declared before the block, so it is constructed first and destroyed after it.
  TestInstance instance_;
  TestStatusBlock block_;
};

TEST_F(FlashbackExchangeTest, AServerInAnotherProcessCopiesTheHeadAndThenDetaches) {
  pid_t server = StartProgram(kPeer, {"server", "1500"});
  // A request made before the peer attaches would return kNoServer at once, so the test has to
  // wait here first.
  AwaitPresence(ServerPresence::kAttached);

  HeadCopyAnswer answer = RequestHeadCopy(block_.view, block_.events(), 7, 123456789);
  EXPECT_EQ(answer.outcome, HeadCopyOutcome::kAnswered);
  EXPECT_EQ(answer.result, 0);
  // The fifth byte is the requested file number, 7, so the match also shows that the number
  // reached the other process and that its copy landed in memory this one sees.
  EXPECT_EQ(std::memcmp(block_.view.CopyArea().data(), "HEAD\x07", 5), 0);
  EXPECT_EQ(block_.view.FlashbackCommandByte(), 0);
  EXPECT_EQ(block_.view.FlashbackStamp(), 123456789);

  answer = RequestHeadCopy(block_.view, block_.events(), 99, 1);
  EXPECT_EQ(answer.outcome, HeadCopyOutcome::kAnswered);
  // A refusal is still an answer: the outcome stays kAnswered and only the result tells that
  // nothing usable was copied.
  EXPECT_EQ(answer.result, kFlashbackAreaTooSmall);

  // The server answers pings while it runs, then detaches cleanly.
  EXPECT_EQ(WaitServerDetach(block_.view, block_.events(), {20, 30, 1}), ServerPresence::kNone);
  EXPECT_EQ(WaitChild(server), 0);
}

TEST_F(FlashbackExchangeTest, ARequestNeverSignalsWithoutAnAttachedServer) {
  for (ServerPresence presence : {ServerPresence::kNone, ServerPresence::kUnanswered}) {
    block_.view.SetPresence(presence);
    HeadCopyAnswer answer = RequestHeadCopy(block_.view, block_.events(), 2, 5);
    EXPECT_EQ(answer.outcome, HeadCopyOutcome::kNoServer);
    // A zero wait only polls, so this shows that the request event was left unset.
    EXPECT_FALSE(block_.request.Wait(0));
    EXPECT_EQ(block_.view.FlashbackCommandByte(), 0);
    EXPECT_EQ(block_.view.Presence(), presence);
  }
}

TEST_F(FlashbackExchangeTest, AnUnansweredRequestGives1610AndMarksTheServerUnanswered) {
  // Nobody serves in this test, so the short wait keeps the unanswered request from taking long.
  block_.view.SetWaitMillis(1);
  block_.view.SetPresence(ServerPresence::kAttached);
  HeadCopyAnswer answer = RequestHeadCopy(block_.view, block_.events(), 3, 9);
  EXPECT_EQ(answer.outcome, HeadCopyOutcome::kUnanswered);
  EXPECT_EQ(answer.result, kFlashbackUnanswered);
  EXPECT_EQ(block_.view.FlashbackResult(), kFlashbackUnanswered);
  // The asking side withdraws its own command, so a server that comes back later does not find a
  // stale request.
  EXPECT_EQ(block_.view.FlashbackCommandByte(), 0);
  EXPECT_EQ(block_.view.Presence(), ServerPresence::kUnanswered);
  EXPECT_TRUE(block_.request.Wait(0));  // the one request was signalled
  // Later requests skip the exchange until the server marks itself present again.
  EXPECT_EQ(RequestHeadCopy(block_.view, block_.events(), 3, 9).outcome, HeadCopyOutcome::kNoServer);
  // The command byte is back at zero, so this round has nothing to copy and an empty copier is
  // enough; running the round is what marks the server attached again.
  std::thread server([this] { ServeFlashbackRound(block_.view, block_.events(), {}); });
  server.join();
  EXPECT_EQ(block_.view.Presence(), ServerPresence::kAttached);
}

TEST_F(FlashbackExchangeTest, AServerThatStopsAnsweringIsGivenUpAfterOneUnansweredPing) {
  pid_t server = StartProgram(kPeer, {"silent-server"});
  AwaitPresence(ServerPresence::kAttached);
  EXPECT_EQ(WaitServerDetach(block_.view, block_.events(), {50, 30, 1}), ServerPresence::kUnanswered);
  EXPECT_EQ(block_.view.FlashbackResult(), kFlashbackUnanswered);
  EXPECT_EQ(block_.view.FlashbackCommandByte(), 0);
  EXPECT_EQ(block_.view.Presence(), ServerPresence::kUnanswered);
  KillProgram(server);
}

TEST_F(FlashbackExchangeTest, AServerThatDetachesDuringAPingIsNotMarkedUnanswered) {
  block_.view.SetPresence(ServerPresence::kAttached);
  // The detach waits until the ping command is visible, so it falls inside the ping's wait and not
  // before it.
  std::thread detach([this] {
    // The ping is out and unanswered; the server detaches instead of answering.
    while (block_.view.FlashbackCommandByte() != static_cast<uint8_t>(FlashbackCommand::kPing)) platform::SleepMs(1);
    MarkServerDetached(block_.view, block_.events());
  });
  // No round is served here, so the ping itself gets no answer. The detach must still win: kNone
  // is returned and stays in the block, where the silent server above left kUnanswered.
  EXPECT_EQ(WaitServerDetach(block_.view, block_.events(), {3, 1000, 1}), ServerPresence::kNone);
  detach.join();
  EXPECT_EQ(block_.view.Presence(), ServerPresence::kNone);
}

TEST_F(FlashbackExchangeTest, TheServerRoundAnswersEachRequestKind) {
  block_.view.SetWaitMillis(1);
  block_.view.SetPresence(ServerPresence::kUnanswered);
  // Makes both arguments visible in what comes out: file 4 with stamp 77 gives the result 40 and
  // leaves 77 at the start of the copy area.
  auto copier = [](uint8_t file, int64_t stamp, std::span<std::byte> area) {
    std::memcpy(area.data(), &stamp, sizeof stamp);
    return static_cast<int32_t>(file) * 10;
  };
  // Even an idle round marks the server attached, which is how one that was given up becomes
  // reachable again.
  EXPECT_EQ(ServeFlashbackRound(block_.view, block_.events(), copier), ServerRound::kIdle);
  EXPECT_EQ(block_.view.Presence(), ServerPresence::kAttached);

  // File and stamp go in before the command, and the signal comes last, so a server that sees the
  // command finds its arguments in place.
  block_.view.SetFlashbackFile(4);
  block_.view.SetFlashbackStamp(77);
  block_.view.SetFlashbackCommand(FlashbackCommand::kCopyHead);
  block_.request.Set();
  EXPECT_EQ(ServeFlashbackRound(block_.view, block_.events(), copier), ServerRound::kCopiedHead);
  EXPECT_EQ(block_.view.FlashbackResult(), 40);
  int64_t stamp = 0;
  std::memcpy(&stamp, block_.view.CopyArea().data(), sizeof stamp);
  EXPECT_EQ(stamp, 77);
  EXPECT_EQ(block_.view.FlashbackCommandByte(), 0);
  EXPECT_TRUE(block_.answer.Wait(0));

  block_.view.SetPresence(ServerPresence::kUnanswered);
  // The request event is not set again for this ping; the round recognises it by the command byte.
  block_.view.SetFlashbackCommand(FlashbackCommand::kPing);
  EXPECT_EQ(ServeFlashbackRound(block_.view, block_.events(), copier), ServerRound::kAnsweredPing);
  EXPECT_EQ(block_.view.Presence(), ServerPresence::kAttached);
  EXPECT_EQ(block_.view.FlashbackCommandByte(), 0);
  EXPECT_TRUE(block_.answer.Wait(0));
}

}  // namespace
}  // namespace trelun::formats
