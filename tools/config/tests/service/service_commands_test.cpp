// trelun-config start, status and stop on a real instance folder, with
// TrelunStorage from the same build.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "platform/tests/support/service_processes.h"
#include "core/config/config_helper.h"
#include "tools/config/system_file_builder.h"
#include "tools/config/system_parameters.h"

namespace trelun {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs trelun-config with the arguments; its exit status and standard output.
ProgramRun RunConfig(const std::vector<std::string>& arguments) {
  ProgramRun run;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::vector<char*> argv{const_cast<char*>(TRELUN_CONFIG_PROGRAM)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(TRELUN_CONFIG_PROGRAM, argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  char chunk[1024];
  for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) != 0;) {
    if (n > 0) run.out.append(chunk, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  close(pipe_ends[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

class ServiceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "trelun-config-service-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern + "/";
    // The server runs without a MySQL listener (port 0).
    std::ofstream(home_ + "TrelunConfig.ini") << "[System]\nLanguage=2\ndatabasepath=" << home_
                                              << "db/\nundoareasize=8\nbuffercachesize=32\nmysqlport=0\n";
    // The service loads the instance's system file: it must exist.
    fs::create_directories(home_ + "db/");
    const std::string database_path = home_ + "db/";
    SystemFileSettings settings;
    settings.database_name = "Trelun";
    settings.database_path = database_path;
    settings.database_id = 7;
    settings.root_password = "service-test";
    settings.timestamp = 0x1000;
    // The parameters a new instance gets: the server refuses a file without them.
    ComputeSystemParameters(ConfigHelper(), ParameterInputs{}, settings.parameters);
    std::vector<uint8_t> image;
    ASSERT_EQ(BuildSystemFileImage(settings, &image), 0);
    std::ofstream(home_ + "db/System.dbf", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // The instance's objects are found by its folder, as the program finds them.
    setenv("TRELUN_HOME", home_.c_str(), 1);
    object_folder_ = platform::InstanceObjectFolder();
  }
  void TearDown() override {
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    std::error_code error;
    for (const std::string& folder : extra_object_folders_) fs::remove_all(folder, error);
    fs::remove_all(object_folder_, error);
    fs::remove_all(home_, error);
    unsetenv("TRELUN_HOME");
  }

  std::string home_;
  std::string object_folder_;
  std::vector<std::string> extra_object_folders_;
};

TEST_F(ServiceCommands, StartStatusStop) {
  ProgramRun run = RunConfig({"status", home_});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("not registered"), std::string::npos) << run.out;

  run = RunConfig({"start", home_});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("TrelunStorage is running.\nTrelunService is running."), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(home_ + "Services/TrelunStorage.ini"));
  EXPECT_TRUE(fs::exists(home_ + "Services/TrelunService.ini"));

  run = RunConfig({"start", home_});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("already running"), std::string::npos) << run.out;

  run = RunConfig({"status", home_});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("TrelunStorage: running (process "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("TrelunService: running (process "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("log folder: " + home_ + "db/Log/"), std::string::npos) << run.out;

  run = RunConfig({"stop", home_});
  EXPECT_EQ(run.status, 0);
  // The server first, so that its last save reaches a running persistence service.
  EXPECT_NE(run.out.find("TrelunService stopped.\nTrelunStorage stopped."), std::string::npos) << run.out;

  run = RunConfig({"status", home_});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("TrelunStorage: stopped (exit code 0)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("TrelunService: stopped (exit code 0)"), std::string::npos) << run.out;

  run = RunConfig({"stop", home_});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("not running"), std::string::npos) << run.out;
}

TEST_F(ServiceCommands, Refusals) {
  EXPECT_EQ(RunConfig({"start", home_ + "missing"}).status, 2);
  EXPECT_EQ(RunConfig({"status", home_, "extra"}).status, 2);
  // A folder without a configuration: the service starts and fails.
  const std::string empty = home_ + "empty/";
  fs::create_directories(empty);
  extra_object_folders_.push_back("/dev/shm/trelun-" + platform::InstanceKeyOf(empty) + "/");
  EXPECT_EQ(RunConfig({"start", empty}).status, 6);
}

}  // namespace
}  // namespace trelun
