#pragma once
// The end of the client sessions at shut-down, bounded throughout: rounds
// that wake every session and wait for the threads to end (the first
// stage; then the final stop flag is raised and the second stage runs),
// then the sockets of the sessions still running are shut down and they
// are given a last bounded wait. What still runs after that is named, and
// the caller ends the process without freeing what those threads use.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trelun {

class CSessionManage;

struct DrainSettings {
  int32_t first_rounds = 500;
  int32_t final_rounds = 1000;
  uint32_t round_ms = 16;
  uint32_t socket_wait_ms = 30000;
};

struct DrainParts {
  // Every client connection registers its session record before its
  // greeting, so the table counts every connection thread that matters.
  CSessionManage* sessions = nullptr;
  // Raised between the two stages.
  std::function<void()> raise_final;
};

struct DrainOutcome {
  bool ended = false;
  // The names of the threads still running when the drain gave up.
  std::vector<std::string> still_running;
};

// Client sessions (every kind but system threads) whose thread still runs.
int32_t RunningClientSessions(CSessionManage& sessions);

DrainOutcome DrainSessions(const DrainParts& parts, const DrainSettings& settings);

}  // namespace trelun
