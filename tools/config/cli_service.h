#pragma once
// The service commands of trelun-config, over the platform's service
// control, for the instance in DIR (else the one of TRELUN_HOME):
//   trelun-config start [DIR]   registers TrelunStorage and TrelunService
//                               when they are not yet (the programs beside
//                               trelun-config, started with their service
//                               switch), starts them in that order and waits
//                               until each reports "running"
//   trelun-config stop [DIR]    asks TrelunService, then TrelunStorage, to
//                               stop and waits (bounded) until each has ended
//   trelun-config status [DIR]  the state, process and exit code of both,
//                               and the log folder; 0 only when both run
#include <iosfwd>
#include <string>
#include <vector>

namespace trelun {

// Exit statuses of the service commands.
inline constexpr int kExitServiceOk = 0;          // started, stopped, or running
inline constexpr int kExitServiceNotRunning = 1;  // status: not running
inline constexpr int kExitServiceFailed = 6;      // start or stop failed

// True when the first argument names a service command.
bool IsServiceCommand(const std::vector<std::string>& arguments);

// Runs one service command; the exit status.
int RunServiceCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace trelun
