#include "platform/service/service_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/service/service_control.h"
#include "platform/tests/service/service_test_instance.h"
#include "platform/tests/support/wait_until.h"

namespace trelun::platform {
namespace {

namespace fs = std::filesystem;

using ServiceStatusFile = ServiceTestInstance;

// A process that has ended: forked, exited and (when reap) reaped.
pid_t EndedChild(bool reap) {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (reap) {
    waitpid(pid, nullptr, 0);
  } else {
    siginfo_t info;
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // ended, left a zombie
  }
  return pid;
}

TEST(ProcessIdentity, TellsLiveProcessesFromEndedAndReusedOnes) {
  ProcessIdentity self = CurrentProcessIdentity();
  EXPECT_EQ(self.pid, getpid());
  EXPECT_NE(self.start_time, 0u);
  EXPECT_TRUE(IsProcessAlive(self));

  ProcessIdentity reused = self;
  reused.start_time += 1;  // same pid, another process
  EXPECT_FALSE(IsProcessAlive(reused));

  pid_t zombie = EndedChild(false);
  ProcessIdentity identity;
  EXPECT_FALSE(ReadProcessIdentity(zombie, &identity));
  waitpid(zombie, nullptr, 0);
  EXPECT_FALSE(ReadProcessIdentity(zombie, &identity));
  EXPECT_FALSE(ReadProcessIdentity(0, &identity));
}

TEST(ProcessIdentity, AProcessWhoseFirstThreadEndedLivesUntilItsLastThreadEnds) {
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(release[1]);
    // The first thread ends alone (a zombie to /proc) while a second thread
    // keeps the process and everything it holds until the pipe closes.
    std::thread([fd = release[0]] {
      char byte;
      (void)read(fd, &byte, 1);
      _exit(0);
    }).detach();
    syscall(SYS_exit, 0);
  }
  close(release[0]);
  ProcessIdentity identity;
  const bool first_thread_ended = testing::WaitUntil([pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    return text.find(") Z ") != std::string::npos;
  });
  ASSERT_TRUE(first_thread_ended);
  EXPECT_TRUE(ReadProcessIdentity(pid, &identity));
  close(release[1]);
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(ReadProcessIdentity(pid, &identity));
}

TEST_F(ServiceStatusFile, IsWrittenWholeAndReadBack) {
  ServiceStatus status;
  status.state = ServiceState::kStopPending;
  status.process = CurrentProcessIdentity();
  status.exit_code = -2;
  ASSERT_EQ(WriteServiceStatus("Svc", status), ServiceResult::kOk);
  status.state = ServiceState::kRunning;
  status.start_progress = 7;
  ASSERT_EQ(WriteServiceStatus("Svc", status), ServiceResult::kOk);

  ServiceStatus read;
  ASSERT_EQ(ReadServiceStatus("Svc", &read), ServiceResult::kOk);
  EXPECT_EQ(read.state, ServiceState::kRunning);
  EXPECT_EQ(read.process, status.process);
  EXPECT_EQ(read.exit_code, -2);
  EXPECT_EQ(read.start_progress, 7u);
  std::string folder = object_folder_ + "services";
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadServiceStatus("Other", &read), ServiceResult::kNoStatus);
}

TEST_F(ServiceStatusFile, MalformedFileIsReported) {
  ServiceStatus status;
  ASSERT_EQ(WriteServiceStatus("Svc", status), ServiceResult::kOk);
  const char* damaged[] = {
      "state=running\npid=1\nstart=2\nexit=0",         // cut before its last newline
      "state=runing\npid=1\nstart=2\nexit=0\n",        // unknown state
      "state=running\npid=1\nexit=0\n",                // start time missing
      "state=running\npid=-5\nstart=2\nexit=0\n",      // negative pid
      "state=running\npid=1x\nstart=2\nexit=0\n",
      "state=running\npid=1\nstart=2\nexit=0\nmore\n",
      "state=running\npid=1\nstart=2\nexit=0\nprogress=-1\n",
  };
  for (const char* text : damaged) {
    std::ofstream(object_folder_ + "services/Svc.status", std::ios::trunc) << text;
    EXPECT_EQ(ReadServiceStatus("Svc", &status), ServiceResult::kBadStatus) << text;
    EXPECT_EQ(QueryService("Svc", &status), ServiceResult::kBadStatus) << text;
  }
}

TEST_F(ServiceStatusFile, QueryTrustsTheProcessOverTheFile) {
  ServiceStatus status;
  EXPECT_EQ(QueryService("Svc", &status), ServiceResult::kNotRegistered);
  ASSERT_EQ(RegisterSample("Svc", "run"), ServiceResult::kOk);
  ASSERT_EQ(QueryService("Svc", &status), ServiceResult::kOk);
  EXPECT_EQ(status.state, ServiceState::kStopped) << "registered, never ran";

  ServiceStatus written;
  written.state = ServiceState::kRunning;
  written.process = CurrentProcessIdentity();
  ASSERT_EQ(WriteServiceStatus("Svc", written), ServiceResult::kOk);
  ASSERT_EQ(QueryService("Svc", &status), ServiceResult::kOk);
  EXPECT_EQ(status.state, ServiceState::kRunning);
  EXPECT_FALSE(status.ended_unexpectedly);

  for (bool reap : {true, false}) {
    written.process.pid = EndedChild(reap);
    ASSERT_EQ(WriteServiceStatus("Svc", written), ServiceResult::kOk);
    ASSERT_EQ(QueryService("Svc", &status), ServiceResult::kOk);
    EXPECT_EQ(status.state, ServiceState::kStopped) << (reap ? "ended" : "zombie");
    EXPECT_TRUE(status.ended_unexpectedly);
    if (!reap) waitpid(written.process.pid, nullptr, 0);
  }
}

// A killed process takes a while to end when it has threads and much
// memory to give back. All that while it still lives, but it is dying: a
// query never reports it running, so a start waits for it instead of
// answering "already running". Each look holds, whichever moment of the
// ending it meets.
TEST_F(ServiceStatusFile, AKilledProcessIsDyingUntilItHasEnded) {
  ASSERT_EQ(RegisterSample("Svc", "run"), ServiceResult::kOk);
  constexpr size_t kMemory = size_t{256} << 20;
  int loops = 0;
  int dying_seen = 0;
  for (int round = 0; round < 5; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      std::vector<char> memory(kMemory, 1);
      for (int n = 0; n < 8; ++n) std::thread([] { pause(); }).detach();
      (void)write(ready[1], "r", 1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ServiceStatus written;
    written.state = ServiceState::kRunning;
    ASSERT_TRUE(ReadProcessIdentity(pid, &written.process));
    ASSERT_EQ(WriteServiceStatus("Svc", written), ServiceResult::kOk);
    EXPECT_FALSE(IsProcessDying(written.process));
    ServiceStatus status;
    ASSERT_EQ(QueryService("Svc", &status), ServiceResult::kOk);
    EXPECT_EQ(status.state, ServiceState::kRunning);

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    while (IsProcessAlive(written.process)) {
      ++loops;
      // Once ended it never lives again, so a look that found it gone
      // between the two reads says nothing against it.
      const bool dying = IsProcessDying(written.process);
      EXPECT_TRUE(dying || !IsProcessAlive(written.process));
      dying_seen += dying ? 1 : 0;
      ASSERT_EQ(QueryService("Svc", &status), ServiceResult::kOk);
      EXPECT_NE(status.state, ServiceState::kRunning);
    }
    waitpid(pid, nullptr, 0);
  }
  RecordProperty("looks_while_dying", dying_seen);
  RecordProperty("looks", loops);
}

}  // namespace
}  // namespace trelun::platform
