#pragma once
// Test helpers: a private instance (its own TRELUN_HOME and object folder,
// both removed afterwards) and forked child processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace trelun::platform::testing {

class TestInstance {
 public:
  TestInstance() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-ipc-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
    Enter();
  }
  ~TestInstance() {
    Enter();
    std::filesystem::remove_all(InstanceObjectFolder());
    std::filesystem::remove_all(home_);
    unsetenv("TRELUN_HOME");
  }
  TestInstance(const TestInstance&) = delete;
  TestInstance& operator=(const TestInstance&) = delete;

  // Makes this instance the current one (TRELUN_HOME) of the process.
  void Enter() const { setenv("TRELUN_HOME", home_.c_str(), 1); }
  const std::string& home() const { return home_; }

 private:
  std::string home_;
};

// Runs body in a forked child that exits with body's result.
template <typename Body>
pid_t StartChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The child's exit code, or 128 + the signal that ended it.
inline int WaitChild(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace trelun::platform::testing
