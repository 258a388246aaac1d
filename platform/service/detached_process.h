#pragma once
// Starts a program as a detached process: in a session of its own, not a
// child of the caller (the caller never has to reap it), stdin from
// /dev/null, stdout and stderr appended to a log file, no descriptor of the
// caller inherited, default signal handling, owner-only umask.
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/service/service_result.h"

namespace trelun::platform {

struct DetachedProcessRequest {
  std::string program;                   // absolute path
  std::vector<std::string> arguments;    // after argv[0], which is the program
  std::vector<std::string> environment;  // "KEY=value" entries, the whole environment
  std::string working_folder;
  std::string output_path;               // created 0600 when missing, appended to
};

// kOk with the new process's pid once it has executed the program;
// kSpawnFailed when the program could not be executed (errno set to the
// reason), kSystemError when the process could not be created.
[[nodiscard]] ServiceResult StartDetachedProcess(const DetachedProcessRequest& request, pid_t* pid);

// The caller's environment with KEY set to value (replaced or added).
std::vector<std::string> EnvironmentWith(const std::string& key, const std::string& value);

}  // namespace trelun::platform
