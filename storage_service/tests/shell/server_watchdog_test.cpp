#include "storage_service/server_watchdog.h"

#include <signal.h>

#include <cstring>
#include <vector>

#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/service/service_registration.h"
#include "storage_service/tests/shell/storage_service_instance.h"
#include "storage_service/tests/support/header_image.h"

namespace trelun::storage_service::testing {
namespace {

using platform::ServiceResult;
using platform::ServiceState;

class WatchdogStep : public StorageServiceInstance {
 protected:
  void SetUp() override {
    StorageServiceInstance::SetUp();
    const auto image = formats::NewStatusBlockImage(1);
    std::memcpy(block_bytes_.data(), image.data(), image.size());
    platform::ServiceConfig server;
    server.program = kStandInServer;
    server.arguments = {"/Service"};
    ASSERT_EQ(platform::RegisterService("TrelunService", server), ServiceResult::kOk);
  }

  formats::StatusBlockView block() { return formats::StatusBlockView(block_bytes_.data(), block_bytes_.size()); }

  platform::ServiceStatus Server() {
    platform::ServiceStatus status;
    EXPECT_EQ(platform::QueryService("TrelunService", &status), ServiceResult::kOk);
    return status;
  }

  void KillServer() {
    const platform::ServiceStatus status = Server();
    ASSERT_EQ(status.state, ServiceState::kRunning);
    kill(status.process.pid, SIGKILL);
    for (int i = 0; i < 1000 && platform::IsProcessAlive(status.process); ++i) platform::SleepMs(5);
    ASSERT_EQ(Server().state, ServiceState::kStopped);
  }

  // True once the server reports "running" again within the bound.
  bool ServerRunsAgain(uint32_t bound_ms) {
    for (uint32_t waited = 0; waited < bound_ms; waited += 10) {
      if (Server().state == ServiceState::kRunning) return true;
      platform::SleepMs(10);
    }
    return false;
  }

  // A clock on which every step comes one interval after the last.
  ServerWatchdog::ClockMs EveryStepAnInterval() {
    return [this] { return stepped_ms_ += kServerLookIntervalMs; };
  }

  uint64_t stepped_ms_ = 0;
  HeaderImage header_;
  std::vector<std::byte> block_bytes_ = std::vector<std::byte>(formats::kStatusBlockSize);
};

TEST_F(WatchdogStep, AKilledServerIsStartedAgainOnlyWhenItMayBe) {
  struct Case {
    const char* name;
    bool enabled;
    formats::ServerPresence restart;
    bool restarted;
  };
  const Case cases[] = {
      {"restart byte 1", true, formats::ServerPresence::kAttached, true},
      {"restart byte 2", true, formats::ServerPresence::kUnanswered, true},
      {"restart byte 0 (orderly stop)", true, formats::ServerPresence::kNone, false},
      {"AutoStartService 0", false, formats::ServerPresence::kAttached, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(platform::StartService("TrelunService", 20000), ServiceResult::kOk) << c.name;
    ServerWatchdog watchdog(c.enabled, kServerServiceName, EveryStepAnInterval());
    watchdog.Step(header_.image(), block());
    EXPECT_EQ(watchdog.seen_running(), true) << c.name;
    KillServer();
    block().SetPresence(c.restart);
    watchdog.Step(header_.image(), block());
    EXPECT_EQ(watchdog.restarts(), c.restarted ? 1 : 0) << c.name;
    if (c.restarted) {
      EXPECT_TRUE(ServerRunsAgain(20000)) << c.name;
      ASSERT_EQ(platform::StopService("TrelunService", 20000), ServiceResult::kOk);
    } else {
      EXPECT_FALSE(ServerRunsAgain(300)) << c.name;
    }
  }
}

// Every step looks until then, however close together the steps come.
TEST_F(WatchdogStep, NothingHappensUntilTheServerWasSeenRunning) {
  ServerWatchdog watchdog(true, kServerServiceName, [] { return uint64_t{5}; });
  block().SetPresence(formats::ServerPresence::kAttached);
  for (int i = 0; i < 3; ++i) watchdog.Step(header_.image(), block());
  EXPECT_FALSE(watchdog.seen_running());
  EXPECT_EQ(watchdog.looks(), 3);
  EXPECT_EQ(watchdog.restarts(), 0);
  EXPECT_EQ(Server().state, ServiceState::kStopped);
}

// A server started while the watch ran and lost before any look found it
// running is started again; one lost before the watch began is left to
// whoever starts the services.
TEST_F(WatchdogStep, AServerLostBeforeItWasSeenRunningIsStartedAgainOnlyIfStartedDuringTheWatch) {
  for (const bool killed_before_the_watch : {false, true}) {
    SCOPED_TRACE(killed_before_the_watch ? "killed before the watch" : "started during the watch");
    ServerWatchdog watchdog(true, kServerServiceName, [] { return uint64_t{5}; });
    if (!killed_before_the_watch) watchdog.Step(header_.image(), block());
    ASSERT_EQ(platform::StartService("TrelunService", 20000), ServiceResult::kOk);
    block().SetPresence(formats::ServerPresence::kAttached);
    KillServer();
    watchdog.Step(header_.image(), block());
    watchdog.Step(header_.image(), block());
    EXPECT_EQ(watchdog.seen_running(), !killed_before_the_watch);
    EXPECT_EQ(watchdog.restarts(), killed_before_the_watch ? 0 : 1);
    EXPECT_EQ(ServerRunsAgain(killed_before_the_watch ? 300 : 20000), !killed_before_the_watch);
    if (!killed_before_the_watch) {
      ASSERT_EQ(platform::StopService("TrelunService", 20000), ServiceResult::kOk);
    }
  }
}

// The loop turns far more often than the server needs watching: a step
// looks only once the interval since the last look has passed (a clock
// that went back looks at once), and a step between looks does not see a
// server that stopped.
TEST_F(WatchdogStep, TheServerIsLookedAtOnceAnInterval) {
  ASSERT_EQ(platform::StartService("TrelunService", 20000), ServiceResult::kOk);
  uint64_t now = 1000;
  ServerWatchdog watchdog(true, kServerServiceName, [&now] { return now; });
  struct Step {
    uint64_t at;
    int looks;
  };
  const Step steps[] = {{1000, 1}, {1001, 1}, {1049, 1}, {1050, 2}, {1099, 2}, {1100, 3}, {1020, 4}, {1069, 4}};
  for (const Step& step : steps) {
    now = step.at;
    watchdog.Step(header_.image(), block());
    EXPECT_EQ(watchdog.looks(), step.looks) << step.at;
  }
  EXPECT_TRUE(watchdog.seen_running());
  KillServer();
  block().SetPresence(formats::ServerPresence::kAttached);
  now = 1060;  // 40 ms after the last look
  watchdog.Step(header_.image(), block());
  EXPECT_EQ(watchdog.restarts(), 0);
  now = 1070;
  watchdog.Step(header_.image(), block());
  EXPECT_EQ(watchdog.restarts(), 1);
  EXPECT_TRUE(ServerRunsAgain(20000));
  ASSERT_EQ(platform::StopService("TrelunService", 20000), ServiceResult::kOk);
}

TEST_F(WatchdogStep, AStartThatDoesNotWaitReturnsBeforeRunning) {
  // The stand-in reports "running" at once, so the launch is checked for
  // what it refuses and for not waiting on a service that never runs.
  EXPECT_EQ(platform::LaunchService("Missing"), ServiceResult::kNotRegistered);
  ASSERT_EQ(platform::LaunchService("TrelunService"), ServiceResult::kOk);
  EXPECT_TRUE(ServerRunsAgain(20000));
  EXPECT_EQ(platform::LaunchService("TrelunService"), ServiceResult::kAlreadyRunning);
  platform::ServiceConfig dependent;
  dependent.program = kStandInServer;
  dependent.dependencies = {"Missing"};
  ASSERT_EQ(platform::RegisterService("Dependent", dependent), ServiceResult::kOk);
  EXPECT_EQ(platform::LaunchService("Dependent"), ServiceResult::kDependencyFailed);
}

}  // namespace
}  // namespace trelun::storage_service::testing
