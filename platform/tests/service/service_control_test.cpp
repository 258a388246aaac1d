#include "platform/service/service_control.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>
#include <thread>

#include "platform/tests/service/service_test_instance.h"

namespace trelun::platform {
namespace {

namespace fs = std::filesystem;

using ServiceControl = ServiceTestInstance;

// Long enough for a loaded machine; a start that fails must not wait it out.
constexpr uint32_t kTimeoutMs = 20000;

ServiceStatus Query(const char* name) {
  ServiceStatus status;
  EXPECT_EQ(QueryService(name, &status), ServiceResult::kOk) << name;
  return status;
}

TEST_F(ServiceControl, StartsDependencyFirstRunsAndStops) {
  ASSERT_EQ(RegisterSample("Storage", "run"), ServiceResult::kOk);
  // "require" ends at once unless Storage already runs when it starts.
  ASSERT_EQ(RegisterSample("Server", "require", {"Storage"}, "Storage"), ServiceResult::kOk);

  ASSERT_EQ(StartService("Server", kTimeoutMs), ServiceResult::kOk);
  ServiceStatus server = Query("Server");
  EXPECT_EQ(server.state, ServiceState::kRunning);
  EXPECT_TRUE(IsProcessAlive(server.process));
  EXPECT_NE(server.process.pid, getpid());
  EXPECT_EQ(Query("Storage").state, ServiceState::kRunning);
  EXPECT_EQ(StartService("Server", kTimeoutMs), ServiceResult::kAlreadyRunning);
  std::string log = home_ + "Log/Server.console.log";
  EXPECT_TRUE(fs::exists(log));
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_EQ(StopService("Server", kTimeoutMs), ServiceResult::kOk);
  EXPECT_FALSE(IsProcessAlive(server.process));
  server = Query("Server");
  EXPECT_EQ(server.state, ServiceState::kStopped);
  EXPECT_EQ(server.exit_code, 0);
  EXPECT_FALSE(server.ended_unexpectedly);
  EXPECT_EQ(StopService("Server", kTimeoutMs), ServiceResult::kNotRunning);
  EXPECT_EQ(Query("Storage").state, ServiceState::kRunning) << "a dependency is not stopped";

  // Started again while its dependency runs already.
  ASSERT_EQ(StartService("Server", kTimeoutMs), ServiceResult::kOk);
  EXPECT_EQ(StopService("Server", kTimeoutMs), ServiceResult::kOk);
  EXPECT_EQ(StopService("Storage", kTimeoutMs), ServiceResult::kOk);
  EXPECT_EQ(Query("Storage").state, ServiceState::kStopped);
}

TEST_F(ServiceControl, ServiceProcessIsDetachedAndInheritsNoDescriptor) {
  int leaked = open("/dev/null", O_RDONLY);  // no close-on-exec: would be inherited by exec alone
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(RegisterSample("Svc", "describe"), ServiceResult::kOk);
  ASSERT_EQ(StartService("Svc", kTimeoutMs), ServiceResult::kOk);
  close(leaked);
  ASSERT_EQ(StopService("Svc", kTimeoutMs), ServiceResult::kOk);

  std::string log_path = home_ + "Log/Svc.console.log";
  std::ifstream log(log_path);
  std::set<std::string> lines;
  pid_t session = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("session ", 0) == 0) {
      session = std::stoi(line.substr(8));
    } else {
      lines.insert(line);
    }
  }
  EXPECT_NE(session, 0);
  EXPECT_NE(session, getsid(0)) << "runs in a session of its own";
  std::string real_home = fs::canonical(home_).string();
  std::set<std::string> expected = {
      "fd 0 /dev/null", "fd 1 " + fs::canonical(log_path).string(),
      "fd 2 " + fs::canonical(log_path).string(),
      "folder " + real_home, "home " + home_};
  EXPECT_EQ(lines, expected);
}

TEST_F(ServiceControl, ProgramThatEndsAtOnceIsAStartFailure) {
  ASSERT_EQ(RegisterSample("Svc", "exit"), ServiceResult::kOk);
  EXPECT_EQ(StartService("Svc", kTimeoutMs), ServiceResult::kStartFailed);
  ServiceStatus status = Query("Svc");
  EXPECT_EQ(status.state, ServiceState::kStopped);
  EXPECT_EQ(status.exit_code, 3);

  ASSERT_EQ(RegisterSample("Server", "run", {"Svc"}), ServiceResult::kOk);
  EXPECT_EQ(StartService("Server", kTimeoutMs), ServiceResult::kDependencyFailed);
  EXPECT_FALSE(fs::exists(object_folder_ + "services/Server.status")) << "never spawned";
}

TEST_F(ServiceControl, WaitsAreBounded) {
  ASSERT_EQ(RegisterSample("Silent", "silent"), ServiceResult::kOk);
  EXPECT_EQ(StartService("Silent", 200), ServiceResult::kTimeout);
  EXPECT_EQ(Query("Silent").state, ServiceState::kStartPending);
  EXPECT_EQ(StopService("Silent", kTimeoutMs), ServiceResult::kOk) << "stoppable before running";

  ASSERT_EQ(RegisterSample("Stubborn", "stubborn"), ServiceResult::kOk);
  ASSERT_EQ(StartService("Stubborn", kTimeoutMs), ServiceResult::kOk);
  EXPECT_EQ(StopService("Stubborn", 200), ServiceResult::kTimeout);
  ServiceStatus status = Query("Stubborn");
  EXPECT_EQ(status.state, ServiceState::kStopPending);
  kill(status.process.pid, SIGKILL);
  for (int i = 0; i < 2000 && IsProcessAlive(status.process); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(StopService("Stubborn", kTimeoutMs), ServiceResult::kNotRunning);
  status = Query("Stubborn");
  EXPECT_EQ(status.state, ServiceState::kStopped);
  EXPECT_TRUE(status.ended_unexpectedly);
  EXPECT_EQ(StartService("Stubborn", kTimeoutMs), ServiceResult::kOk)
      << "a killed service starts again";
}

// A start that reports progress is waited for past the bound; the silent
// start above, which reports none, is not.
TEST_F(ServiceControl, AStartThatReportsProgressIsWaitedForPastTheBound) {
  constexpr uint32_t kBoundMs = 3000;
  ASSERT_EQ(RegisterSample("Slow", "slow"), ServiceResult::kOk);
  ServiceResult started = ServiceResult::kSystemError;
  std::thread starter([&] { started = StartService("Slow", kBoundMs); });
  // Progress rises about once a second: at 5 the start has outlived the bound.
  ServiceStatus status;
  while (ReadServiceStatus("Slow", &status) != ServiceResult::kOk ||
         (status.start_progress < 5 && status.state != ServiceState::kStopped)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status.state, ServiceState::kStartPending);
  std::ofstream(home_ + "go").put('\n');
  starter.join();
  EXPECT_EQ(started, ServiceResult::kOk);
  EXPECT_EQ(Query("Slow").state, ServiceState::kRunning);
  EXPECT_EQ(StopService("Slow", kTimeoutMs), ServiceResult::kOk);
}

TEST_F(ServiceControl, FailuresAreReported) {
  ServiceConfig missing = SampleConfig("Missing", "run");
  missing.program = home_ + "no-such-program";
  ASSERT_EQ(RegisterService("Missing", missing), ServiceResult::kOk);
  ServiceConfig disabled = SampleConfig("Disabled", "run");
  disabled.start_type = ServiceStartType::kDisabled;
  ASSERT_EQ(RegisterService("Disabled", disabled), ServiceResult::kOk);
  ASSERT_EQ(RegisterSample("NeedsGhost", "run", {"Ghost"}), ServiceResult::kOk);
  ASSERT_EQ(RegisterSample("CycleA", "run", {"CycleB"}), ServiceResult::kOk);
  ASSERT_EQ(RegisterSample("CycleB", "run", {"CycleA"}), ServiceResult::kOk);
  ASSERT_EQ(RegisterSample("Idle", "run"), ServiceResult::kOk);

  struct Case {
    const char* name;
    ServiceResult start;
  };
  const Case cases[] = {
      {"Unknown", ServiceResult::kNotRegistered},  {"bad/name", ServiceResult::kInvalidName},
      {"Missing", ServiceResult::kSpawnFailed},    {"Disabled", ServiceResult::kDisabled},
      {"NeedsGhost", ServiceResult::kDependencyFailed},
      {"CycleA", ServiceResult::kDependencyCycle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartService(c.name, kTimeoutMs), c.start) << c.name;
  }
  EXPECT_EQ(StopService("Idle", kTimeoutMs), ServiceResult::kNotRunning);
  EXPECT_EQ(StopService("Unknown", kTimeoutMs), ServiceResult::kNotRegistered);
  EXPECT_FALSE(fs::exists(object_folder_ + "services/CycleA.status"));
}

}  // namespace
}  // namespace trelun::platform
