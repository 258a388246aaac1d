#include "platform/service/detached_process.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trelun::platform {
namespace {

// What the intermediate child and the new process tell the caller through a
// close-on-exec pipe. End of file without a failure means the program runs.
struct SpawnReport {
  int32_t kind;   // kReportPid or kReportFailure
  int32_t value;  // the pid, or the errno of the failed step
};
constexpr int32_t kReportPid = 1;
constexpr int32_t kReportFailure = 2;

// Everything the new process needs, prepared before fork: after fork in a
// threaded program only async-signal-safe calls are allowed.
struct PreparedSpawn {
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* program = nullptr;
  const char* working_folder = nullptr;
  int null_fd = -1;
  int output_fd = -1;
  int report_read = -1;
  int report_write = -1;
};

// Descriptors the new process rearranges must not be 0, 1 or 2 already.
int MoveAboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved_errno = errno;
  close(fd);
  errno = saved_errno;
  return moved;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void ClosePrepared(PreparedSpawn& spawn) {
  CloseIfOpen(spawn.null_fd);
  CloseIfOpen(spawn.output_fd);
  CloseIfOpen(spawn.report_read);
  CloseIfOpen(spawn.report_write);
}

bool OpenDescriptors(const DetachedProcessRequest& request, PreparedSpawn& spawn) {
  spawn.null_fd = MoveAboveStdio(open("/dev/null", O_RDONLY | O_CLOEXEC));
  spawn.output_fd = MoveAboveStdio(
      open(request.output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  int report[2];
  if (spawn.null_fd < 0 || spawn.output_fd < 0 || pipe2(report, O_CLOEXEC) != 0) return false;
  spawn.report_read = MoveAboveStdio(report[0]);
  spawn.report_write = MoveAboveStdio(report[1]);
  return spawn.report_read >= 0 && spawn.report_write >= 0;
}

void Report(int fd, int32_t kind, int32_t value) {
  SpawnReport report{kind, value};
  ssize_t ignored = write(fd, &report, sizeof report);  // one atomic pipe write
  (void)ignored;
}

void CloseDescriptorsFrom(unsigned first) {
  if (syscall(SYS_close_range, first, ~0u, 0) == 0) return;
  long limit = sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd < limit; ++fd) close(static_cast<int>(fd));
}

// Runs in the new process, between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecuteProgram(const PreparedSpawn& spawn) {
  constexpr int kReportFd = 3;
  int report_fd = spawn.report_write;
  auto fail = [&](int error) {
    Report(report_fd, kReportFailure, error);
    _exit(127);
  };
  if (dup2(spawn.null_fd, 0) < 0 || dup2(spawn.output_fd, 1) < 0 || dup2(spawn.output_fd, 2) < 0) {
    fail(errno);
  }
  if (report_fd != kReportFd) {
    if (dup3(report_fd, kReportFd, O_CLOEXEC) < 0) fail(errno);
    report_fd = kReportFd;
  }
  CloseDescriptorsFrom(kReportFd + 1);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &default_action, nullptr);  // fails harmlessly for some
  }
  umask(077);
  if (chdir(spawn.working_folder) != 0) fail(errno);
  execve(spawn.program, spawn.argv.data(), spawn.envp.data());
  fail(errno);
  _exit(127);
}

// The intermediate child: leaves the caller's session, forks the process that
// runs the program and reports its pid. Ending at once hands that process to
// the init process (or the nearest subreaper), so the caller never reaps it.
[[noreturn]] void RunIntermediate(const PreparedSpawn& spawn) {
  if (setsid() < 0) {
    Report(spawn.report_write, kReportFailure, errno);
    _exit(1);
  }
  pid_t pid = fork();
  if (pid == 0) ExecuteProgram(spawn);
  if (pid < 0) {
    Report(spawn.report_write, kReportFailure, errno);
    _exit(1);
  }
  Report(spawn.report_write, kReportPid, pid);
  _exit(0);
}

// Reads reports until every writer has closed the pipe (the program was
// executed or failed). EOF without a failure report means success.
[[nodiscard]] ServiceResult CollectReports(int fd, pid_t* pid) {
  ServiceResult result = ServiceResult::kSystemError;
  int failure = 0;
  for (;;) {
    SpawnReport report;
    ssize_t n = read(fd, &report, sizeof report);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof report)) break;
    if (report.kind == kReportPid) {
      *pid = report.value;
      result = ServiceResult::kOk;
    } else if (failure == 0) {
      failure = report.value;
    }
  }
  if (failure != 0) {
    errno = failure;
    return result == ServiceResult::kOk ? ServiceResult::kSpawnFailed : ServiceResult::kSystemError;
  }
  if (result != ServiceResult::kOk) errno = ECHILD;
  return result;
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::string& key, const std::string& value) {
  std::vector<std::string> environment;
  std::string prefix = key + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.substr(0, prefix.size()) != prefix) environment.emplace_back(text);
  }
  environment.push_back(prefix + value);
  return environment;
}

ServiceResult StartDetachedProcess(const DetachedProcessRequest& request, pid_t* pid) {
  PreparedSpawn spawn;
  spawn.program = request.program.c_str();
  spawn.working_folder = request.working_folder.c_str();
  spawn.argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& argument : request.arguments) {
    spawn.argv.push_back(const_cast<char*>(argument.c_str()));
  }
  spawn.argv.push_back(nullptr);
  for (const std::string& entry : request.environment) {
    spawn.envp.push_back(const_cast<char*>(entry.c_str()));
  }
  spawn.envp.push_back(nullptr);

  if (!OpenDescriptors(request, spawn)) {
    int saved_errno = errno;
    ClosePrepared(spawn);
    errno = saved_errno;
    return ServiceResult::kSystemError;
  }
  pid_t intermediate = fork();
  if (intermediate == 0) RunIntermediate(spawn);
  int fork_errno = errno;
  CloseIfOpen(spawn.report_write);
  ServiceResult result = ServiceResult::kSystemError;
  if (intermediate > 0) {
    result = CollectReports(spawn.report_read, pid);
    int saved_errno = errno;
    while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = saved_errno;
  } else {
    errno = fork_errno;
  }
  int saved_errno = errno;
  ClosePrepared(spawn);
  errno = saved_errno;
  return result;
}

}  // namespace trelun::platform
