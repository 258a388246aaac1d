#pragma once
// The service commands of trelun-config, over the platform's service
// control, for the instance in DIR, else the one of TRELUN_HOME (one of the
// two is needed: the program's own folder is never taken for an instance):
//   trelun-config start [DIR]   checks that the folder holds an instance,
//                               registers TrelunStorage and TrelunService
//                               when they are not yet (the programs beside
//                               trelun-config, started with their service
//                               switch), starts them in that order and waits
//                               until each reports "running"; when one ends
//                               before, prints what it said on its console
//                               (why), else the end of its log
//   trelun-config stop [DIR]    asks TrelunService, then TrelunStorage, to
//                               stop and waits (bounded) until each has ended
//   trelun-config status [DIR]  the state, process and exit code of both,
//                               and the log folder; 0 only when both run
//   trelun-config delete [DIR] [--yes]   removes the instance (cli_delete.h)
#include <iosfwd>
#include <string>
#include <vector>

namespace trelun {

// Exit statuses of the service commands.
inline constexpr int kExitServiceOk = 0;          // started, stopped, or running
inline constexpr int kExitServiceNotRunning = 1;  // status: not running
inline constexpr int kExitServiceFailed = 6;      // start or stop failed
// A missing folder or one that holds no instance is a usage error
// (kExitUsage); stop and status take a folder with the service's
// registration or a TrelunConfig.ini.

// True when the first argument names a service command.
bool IsServiceCommand(const std::vector<std::string>& arguments);

// What is wrong with a service command's words (delete's --yes already
// taken out), naming the word to change; empty when they make one.
std::string ServiceUsageFault(const std::vector<std::string>& arguments);

// Runs one service command; the exit status.
int RunServiceCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// Stops TrelunService, then TrelunStorage, of the instance that is the
// program folder, each wait bounded; kExitServiceOk when neither runs
// afterwards (one that did not run is fine), else kExitServiceFailed, with
// what to do next on err.
int StopInstanceServices(std::ostream& out, std::ostream& err);

}  // namespace trelun
