#include "storage_service/flashback_manage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/status_block.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "storage_service/shared_object_adoption.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using formats::testing::KillProgram;
using formats::testing::RunProgram;
using formats::testing::StartProgram;
using formats::testing::TestInstance;
using formats::testing::WaitChild;
using testing::LogCapture;

const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/storage_peer";

std::vector<std::byte> FixedPart(const formats::StatusBlockView& view) {
  const std::byte* bytes = view.CopyArea().data() - formats::kStatusHeaderSize;
  return std::vector<std::byte>(bytes, bytes + formats::kStatusHeaderSize);
}

TEST(FlashbackManage, ANewBlockGetsItsFixedFieldsAndReadsLoading) {
  TestInstance instance;
  LogCapture log;
  CFlashbackManage manage;
  ASSERT_EQ(manage.Initialize(), 0);
  EXPECT_FALSE(manage.adopted_existing_block());
  EXPECT_EQ(log.Count(50001003), 0);
  formats::StatusBlockView block = manage.status_block();
  ASSERT_TRUE(block.valid());
  EXPECT_EQ(block.mapping_size(), static_cast<size_t>(formats::kStatusBlockSize));
  std::vector<std::byte> expected(formats::kStatusHeaderSize);
  std::memcpy(expected.data(), formats::NewStatusBlockImage(getpid()).data(), expected.size());
  EXPECT_EQ(FixedPart(block), expected);
  EXPECT_EQ(block.StateByte(), static_cast<uint8_t>(formats::StorageState::kLoading));
  platform::NamedEvent event;
  EXPECT_EQ(event.Open(formats::kFlashbackRequestEventName), 0);
  EXPECT_EQ(event.Open(formats::kFlashbackAnswerEventName), 0);
}

TEST(FlashbackManage, ASecondProcessKeepsEveryFieldAndRenewsOnlyTheProcessId) {
  TestInstance instance;
  CFlashbackManage manage;
  ASSERT_EQ(manage.Initialize(), 0);
  formats::StatusBlockView block = manage.status_block();
  block.SetState(formats::StorageState::kServerRunning);
  block.SetPresence(formats::ServerPresence::kAttached);
  block.SetWaitMillis(40);
  block.SetRedoDrainRunning(true);
  block.SetSlotCommand(16);
  block.SetProgressText("Loading...");
  block.SetProgressFigures(300, 120);
  block.SetLastBackupNumber(1234567);
  block.SetFlashbackResult(1612);
  std::vector<std::byte> before = FixedPart(block);

  pid_t second = StartProgram(kPeer, {"initialize"});
  EXPECT_EQ(WaitChild(second), 1);  // result 0, adopted
  std::vector<std::byte> after = FixedPart(block);
  const size_t pid_at = offsetof(formats::StorageMemFile, ProcessId);
  int32_t pid = 0;
  std::memcpy(&pid, after.data() + pid_at, sizeof pid);
  EXPECT_EQ(pid, second);
  std::memcpy(after.data() + pid_at, before.data() + pid_at, sizeof pid);
  EXPECT_EQ(after, before);

  std::ifstream log(platform::JoinPath(instance.home(), "TrelunService.log"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" 50001003 "), std::string::npos);
}

TEST(FlashbackManage, TheLastBackupNumberIsTakenOnce) {
  TestInstance instance;
  CFlashbackManage manage;
  ASSERT_EQ(manage.Initialize(), 0);
  EXPECT_EQ(manage.TakeLastBackupNumber(), 0);
  manage.status_block().SetLastBackupNumber(88);
  EXPECT_EQ(manage.TakeLastBackupNumber(), 88);
  EXPECT_EQ(manage.TakeLastBackupNumber(), 0);
  manage.CloseStatusBlock();
  EXPECT_FALSE(manage.status_block().valid());
  EXPECT_EQ(manage.TakeLastBackupNumber(), 0);
  EXPECT_EQ(manage.RequestHeadCopy(1, 1).outcome, formats::HeadCopyOutcome::kNoServer);
  EXPECT_EQ(manage.WaitServerDetach(), formats::ServerPresence::kNone);
}

TEST(FlashbackManage, WaitServerDetachEndsAtOnceWithoutAnAttachedServer) {
  TestInstance instance;
  CFlashbackManage manage;
  ASSERT_EQ(manage.Initialize(), 0);
  EXPECT_EQ(manage.WaitServerDetach(), formats::ServerPresence::kNone);
  manage.status_block().SetPresence(formats::ServerPresence::kUnanswered);
  EXPECT_EQ(manage.WaitServerDetach(), formats::ServerPresence::kUnanswered);
}

class AdoptionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lock_.Acquire("Global\\TrelunSvc"), 0); }

  // The objects a run leaves: the status block and the trace ring naming
  // server process `server`.
  void LeaveObjects(uint32_t server) {
    CFlashbackManage manage;
    ASSERT_EQ(manage.Initialize(), 0);
    platform::SharedMemory ring;
    ASSERT_EQ(ring.CreateOrOpen(formats::kTraceRingName, formats::kTraceRingSize,
                                formats::NewLogRingImage(formats::RingKind::kTrace, formats::kTraceRingSize)),
              0);
    formats::LogRingView(static_cast<std::byte*>(ring.data()), ring.size()).SetServerProcessId(server);
  }
  static bool Exists(const char* name) {
    platform::SharedMemory memory;
    return memory.Open(name) == 0;
  }

  TestInstance instance_;
  platform::InstanceLock lock_;
};

TEST_F(AdoptionTest, NothingToAdoptInAFreshInstance) {
  bool adopted = true;
  EXPECT_EQ(PrepareSharedObjects(lock_, &adopted), 0);
  EXPECT_FALSE(adopted);
}

TEST_F(AdoptionTest, ObjectsOfADeadServerAreRemoved) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  WaitChild(gone);
  LeaveObjects(static_cast<uint32_t>(gone));
  EXPECT_FALSE(LiveServerAttached());
  bool adopted = true;
  EXPECT_EQ(PrepareSharedObjects(lock_, &adopted), 0);
  EXPECT_FALSE(adopted);
  EXPECT_FALSE(Exists(formats::kStatusBlockName));
  EXPECT_FALSE(Exists(formats::kTraceRingName));
}

TEST_F(AdoptionTest, ObjectsOfAnAttachedLiveServerAreKept) {
  LeaveObjects(0);
  pid_t server = StartProgram(kPeer, {"attach-server"});
  for (int i = 0; i < 5000 && !LiveServerAttached(); ++i) platform::SleepMs(1);
  EXPECT_TRUE(LiveServerAttached());
  bool adopted = false;
  EXPECT_EQ(PrepareSharedObjects(lock_, &adopted), 0);
  EXPECT_TRUE(adopted);
  EXPECT_TRUE(Exists(formats::kStatusBlockName));
  EXPECT_TRUE(Exists(formats::kTraceRingName));
  KillProgram(server);
  EXPECT_FALSE(LiveServerAttached());
}

TEST_F(AdoptionTest, OurOwnProcessIdIsNoAttachedServer) {
  LeaveObjects(static_cast<uint32_t>(getpid()));
  EXPECT_FALSE(LiveServerAttached());
}

TEST(Adoption, NothingIsRemovedWithoutTheInstanceLock) {
  TestInstance instance;
  platform::InstanceLock not_held;
  bool adopted = true;
  EXPECT_EQ(PrepareSharedObjects(not_held, &adopted), EPERM);
  EXPECT_FALSE(adopted);
}

}  // namespace
}  // namespace trelun::storage_service
