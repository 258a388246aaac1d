// A service for the service-layer tests: sample_service NAME MODE [DEPENDENCY] -Service
//   run       reports running and stops on the stop control (exit code 0)
//   exit      ends at once with exit code 3, never running
//   silent    never reports running, stops on the stop control
//   slow      reports start progress until the file "go" is in TRELUN_HOME,
//             then runs
//   stubborn  reports running and ignores the stop control
//   require   runs only when DEPENDENCY is running already (exit code 4 if not)
//   describe  prints what it inherited (open descriptors, session, folder,
//             TRELUN_HOME) to stdout, then runs
// A dispatcher failure ends the program with 10 + the result code.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/service/service_control.h"
#include "platform/service/service_dispatcher.h"
#include "platform/service/service_switch.h"

using namespace trelun::platform;

namespace {

int RunMode(std::string_view mode, const char* dependency, ServiceContext& context) {
  if (mode == "exit") return 3;
  if (mode == "require") {
    ServiceStatus status;
    if (QueryService(dependency, &status) != ServiceResult::kOk ||
        status.state != ServiceState::kRunning) {
      return 4;
    }
  }
  if (mode == "slow") {
    const std::string go = std::string(std::getenv("TRELUN_HOME")) + "/go";
    while (access(go.c_str(), F_OK) != 0 && !context.StopRequested()) {
      ReportServiceStartProgress();
      usleep(10000);
    }
  }
  if (mode != "silent" && context.ReportRunning() != ServiceResult::kOk) return 5;
  if (mode == "stubborn") {
    for (;;) pause();
  }
  context.WaitForStop();
  return 0;
}

// One line per descriptor: "fd N TARGET", then the session, folder and home.
void DescribeInheritance() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(fds)) continue;
    char link[PATH_MAX];
    char target[PATH_MAX] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
    ssize_t n = readlink(link, target, sizeof target - 1);
    std::printf("fd %s %s\n", entry->d_name, n > 0 ? target : "?");
  }
  closedir(fds);
  char folder[PATH_MAX] = {};
  std::printf("session %d\n", static_cast<int>(getsid(0)));
  std::printf("folder %s\n", getcwd(folder, sizeof folder) != nullptr ? folder : "?");
  const char* home = std::getenv("TRELUN_HOME");
  std::printf("home %s\n", home != nullptr ? home : "?");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || ParseServiceSwitch(argv[argc - 1]) != ServiceSwitch::kService) {
    std::fprintf(stderr, "usage: sample_service NAME MODE [DEPENDENCY] -Service\n");
    return 2;
  }
  const char* dependency = argc > 4 ? argv[3] : "";
  if (std::strcmp(argv[2], "describe") == 0) DescribeInheritance();
  int exit_code = 0;
  ServiceResult result = RunServiceDispatcher(
      argv[1], [&](ServiceContext& context) { return RunMode(argv[2], dependency, context); },
      &exit_code);
  if (result != ServiceResult::kOk) {
    std::fprintf(stderr, "sample_service: %s\n", ServiceResultText(result));
    return 10 + static_cast<int>(result);
  }
  return exit_code;
}
