#pragma once
// Ending the service processes of a test's instance. Services that watch
// each other start a killed partner again, so every running one is first
// frozen (SIGSTOP), then killed, and the round repeats until none runs.
#include <signal.h>

#include <initializer_list>
#include <vector>

#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"

namespace trelun::platform::testing {

inline void KillServiceProcesses(std::initializer_list<const char*> services) {
  for (int round = 0; round < 100; ++round) {
    std::vector<ProcessIdentity> running;
    for (const char* service : services) {
      ServiceStatus status;
      if (QueryService(service, &status) == ServiceResult::kOk && status.state != ServiceState::kStopped) {
        running.push_back(status.process);
      }
    }
    if (running.empty()) return;
    for (const ProcessIdentity& process : running) kill(process.pid, SIGSTOP);
    for (const ProcessIdentity& process : running) kill(process.pid, SIGKILL);
    for (const ProcessIdentity& process : running) {
      for (int i = 0; i < 1000 && IsProcessAlive(process); ++i) SleepMs(10);
    }
  }
}

}  // namespace trelun::platform::testing
