#pragma once
// Starts tests/programs/mysql_stand_in_server as a process of its own, in a
// temporary folder of its own, and learns its port; the server ends when
// the object goes (its standard input closes) and the folder is removed.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace trelun::e2e {

inline constexpr char kRootPassword[] = "Pw-e2e-7x";

class StandInServer {
 public:
  // program: a server program of the test programs' folder.
  explicit StandInServer(std::vector<std::string> arguments, const char* program = "mysql_stand_in_server") {
    arguments.insert(arguments.begin(), {std::string(TRELUN_E2E_PROGRAM_DIR) + "/" + program, "--password",
                                         kRootPassword});
    char folder[] = "/tmp/trelun_e2e_XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder) != 0) _exit(126);
      dup2(input[0], STDIN_FILENO);
      dup2(output[1], STDOUT_FILENO);
      close(input[1]);
      close(output[0]);
      std::vector<char*> argv;
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    stdin_ = input[1];
    out_ = fdopen(output[0], "r");
    unsigned port = 0;
    if (out_ != nullptr && std::fscanf(out_, "PORT %u", &port) == 1) port_ = static_cast<uint16_t>(port);
  }
  ~StandInServer() {
    if (stdin_ >= 0) close(stdin_);
    if (out_ != nullptr) std::fclose(out_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // True when the server process ends by itself within timeout_ms.
  bool ExitsWithin(int timeout_ms) {
    for (int waited = 0; pid_ > 0 && waited < timeout_ms; waited += 50) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      poll(nullptr, 0, 50);
    }
    return false;
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  uint16_t port() const { return port_; }
  // The server's working folder.
  const std::string& folder() const { return folder_; }

  // The listener's counts of connections before their login.
  struct Stats {
    int logging_in = -1;       // now
    int most_logging_in = -1;  // the most at once so far
    unsigned long long refused = 0;
    unsigned long long aborted = 0;
  };
  Stats ReadStats() {
    Stats stats;
    if (stdin_ < 0 || out_ == nullptr || write(stdin_, "s", 1) != 1) return stats;
    if (std::fscanf(out_, " STATS %d %d %llu %llu", &stats.logging_in, &stats.most_logging_in, &stats.refused,
                    &stats.aborted) != 4) {
      stats.logging_in = -1;
    }
    return stats;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* out_ = nullptr;
  uint16_t port_ = 0;
};

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

// Runs a shell command line (the arguments are the test's own texts).
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[512];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace trelun::e2e
