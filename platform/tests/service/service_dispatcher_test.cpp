#include "platform/service/service_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/tests/service/service_test_instance.h"

extern char** environ;

namespace trelun::platform {
namespace {

using ServiceDispatcher = ServiceTestInstance;

ServiceStatus StatusOf(const char* name) {
  ServiceStatus status;
  EXPECT_EQ(ReadServiceStatus(name, &status), ServiceResult::kOk);
  return status;
}

// Runs the sample service in the foreground and returns its exit code.
int RunSampleInForeground(const char* name) {
  const char* program = TRELUN_TEST_PROGRAM_DIR "/sample_service";
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(name), const_cast<char*>("run"),
                  const_cast<char*>("-Service"), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ServiceDispatcher, StopSignalsBecomeTheStopControl) {
  for (int stop_signal : {SIGTERM, SIGINT}) {
    std::atomic<int> handler_calls{0};
    int exit_code = -1;
    ServiceResult result = RunServiceDispatcher(
        "Svc",
        [&](ServiceContext& context) {
          ServiceStatus status = StatusOf("Svc");
          EXPECT_EQ(status.state, ServiceState::kStartPending);
          EXPECT_EQ(status.process, CurrentProcessIdentity());
          context.SetStopHandler([&] { handler_calls++; });
          EXPECT_EQ(context.ReportRunning(), ServiceResult::kOk);
          EXPECT_EQ(StatusOf("Svc").state, ServiceState::kRunning);
          EXPECT_FALSE(context.WaitForStop(0));

          kill(getpid(), stop_signal);
          EXPECT_TRUE(context.WaitForStop(10000));
          EXPECT_TRUE(context.StopRequested());
          EXPECT_EQ(handler_calls.load(), 1);
          EXPECT_EQ(StatusOf("Svc").state, ServiceState::kStopPending);
          EXPECT_EQ(context.ReportRunning(), ServiceResult::kOk);
          EXPECT_EQ(StatusOf("Svc").state, ServiceState::kStopPending) << "stopping is not undone";
          return 7;
        },
        &exit_code);
    EXPECT_EQ(result, ServiceResult::kOk);
    EXPECT_EQ(exit_code, 7);
    ServiceStatus status = StatusOf("Svc");
    EXPECT_EQ(status.state, ServiceState::kStopped);
    EXPECT_EQ(status.exit_code, 7);
    struct sigaction action;
    sigaction(stop_signal, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << "the previous handling is restored";
  }
}

TEST_F(ServiceDispatcher, OneProcessPerServiceOfAnInstance) {
  ServiceResult result = RunServiceDispatcher("Svc", [&](ServiceContext& context) {
    EXPECT_EQ(context.ReportRunning(), ServiceResult::kOk);
    EXPECT_EQ(RunSampleInForeground("Svc"), 10 + static_cast<int>(ServiceResult::kAlreadyRunning));
    EXPECT_EQ(RunServiceDispatcher("Other", [](ServiceContext&) { return 0; }),
              ServiceResult::kAlreadyRunning)
        << "one dispatcher per process";
    ServiceStatus status = StatusOf("Svc");
    EXPECT_EQ(status.state, ServiceState::kRunning) << "the refused process wrote nothing";
    EXPECT_EQ(status.process, CurrentProcessIdentity());
    return 0;
  });
  EXPECT_EQ(result, ServiceResult::kOk);
  EXPECT_EQ(RunServiceDispatcher("bad/name", [](ServiceContext&) { return 0; }),
            ServiceResult::kInvalidName);
}

}  // namespace
}  // namespace trelun::platform
