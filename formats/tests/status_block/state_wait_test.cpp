/*
 * Checks how WaitForStorageReady and WaitForServerReady turn the state in the shared status block
 * into a result code. Neither is handed a block; they look it up themselves, so the tests steer
 * them by creating the block or leaving it out and by writing states through their own view. A
 * wait ends with kOk at a state it accepts, with kServiceNotRunning when the caller's check says
 * so, and otherwise by timing out.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/common/result_codes.h"
#include "formats/status_block.h"
#include "formats/storage_state_wait.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"

namespace trelun::formats {
namespace {

using testing::StartProgram;
using testing::TestInstance;
using testing::TestStatusBlock;
using testing::WaitChild;

const std::string kPeer = TRELUN_TEST_PROGRAM_DIR "/status_peer";

TEST(StateWait, StorageReadyReturnsAtLoadedAttachingOrRunningAndWaitsWhileLoading) {
  TestInstance instance;
  TestStatusBlock block;
  block.Create();
  struct Case {
    StorageState state;
    int32_t storage_ready;
    int32_t server_ready;
  };
  // The two waits part at kLoaded and kServerAttaching, which are enough for storage but not for
  // the server.
  const Case cases[] = {
      {StorageState::kLoading, kServiceWaitTimedOut, kServiceWaitTimedOut},
      {StorageState::kLoaded, kOk, kServiceWaitTimedOut},
      {StorageState::kServerAttaching, kOk, kServiceWaitTimedOut},
      {StorageState::kServerRunning, kOk, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    block.view.SetState(c.state);
    EXPECT_EQ(WaitForStorageReady({40, 16, {}}), c.storage_ready);
    EXPECT_EQ(WaitForServerReady({40, 16, {}}), c.server_ready);
  }
}

TEST(StateWait, AStoppedServiceEndsTheWaitAtOnce) {
  TestInstance instance;
  TestStatusBlock block;
  block.Create();
  int asked = 0;
  auto stopped = [&asked] {
    ++asked;
    return false;
  };
  EXPECT_EQ(WaitForStorageReady({600000, 16, stopped}), kServiceNotRunning);
  // A single call shows that the wait ended at the first check, without another round.
  EXPECT_EQ(asked, 1);
  block.view.SetState(StorageState::kLoaded);
  EXPECT_EQ(WaitForServerReady({600000, 16, stopped}), kServiceNotRunning);
  // A state already reached wins over the service check.
  EXPECT_EQ(WaitForStorageReady({600000, 16, stopped}), kOk);
}

TEST(StateWait, AMissingBlockIsWaitedForAndNeverCreated) {
  TestInstance instance;
  EXPECT_EQ(WaitForStorageReady({40, 16, {}}), kServiceWaitTimedOut);
  platform::SharedMemory absent;
  // ENOENT shows that the wait above did not create the block it was looking for.
  EXPECT_EQ(absent.Open(kStatusBlockName), ENOENT);

  std::atomic<int32_t> result{-1};
  std::thread waiter([&result] { result = WaitForStorageReady({60000, 16, {}}); });
  platform::SleepMs(50);
  TestStatusBlock block;
  block.Create();  // a new block reads loading from its first byte on
  platform::SleepMs(50);
  // Still -1 means the waiter has stored no result, although the block now exists: loading is not
  // ready.
  EXPECT_EQ(result.load(), -1);
  block.view.SetState(StorageState::kLoaded);
  waiter.join();
  EXPECT_EQ(result.load(), kOk);
}

TEST(StateWait, ABlockLeftByADeadPersistenceServiceIsNeverReady) {
  TestInstance instance;
  TestStatusBlock block;
  block.Create();
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Reaping the child matters: until then its process id would still exist, and the block would
  // not look abandoned.
  WaitChild(gone);
  block.view.SetProcessId(gone);
  // This state would satisfy both waits if the process named in the block were alive.
  block.view.SetState(StorageState::kServerRunning);
  EXPECT_EQ(WaitForStorageReady({40, 16, {}}), kServiceWaitTimedOut);
  EXPECT_EQ(WaitForServerReady({40, 16, {}}), kServiceWaitTimedOut);
}

TEST(StateWait, AnotherProcessSeesTheStatesThisOneWrites) {
  TestInstance instance;
  TestStatusBlock block;
  block.Create();
  pid_t storage_waiter = StartProgram(kPeer, {"wait-storage", "20000"});
  pid_t server_waiter = StartProgram(kPeer, {"wait-server", "20000"});
  // Gives both peers time to be asleep before the state changes. A slow one still passes, because
  // each awaited state stays until its waiter has exited.
  platform::SleepMs(100);
  block.view.SetState(StorageState::kLoaded);
  EXPECT_EQ(WaitChild(storage_waiter), 0);
  block.view.SetState(StorageState::kServerAttaching);
  platform::SleepMs(50);
  block.view.SetState(StorageState::kServerRunning);
  EXPECT_EQ(WaitChild(server_waiter), 0);
  // A peer started now must not profit from the earlier states, so it exits with 1.
  block.view.SetState(StorageState::kLoading);
  EXPECT_EQ(WaitChild(StartProgram(kPeer, {"wait-storage", "50"})), 1);
}

}  // namespace
}  // namespace trelun::formats
