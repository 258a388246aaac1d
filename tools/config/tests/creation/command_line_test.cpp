// The command line of trelun-config, and the program itself run twice in
// one folder as a start-up script does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tests/support/test_files.h"
#include "tools/config/cli_arguments.h"

namespace trelun::testing {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, OptionsFillTheRequest) {
  CreateCommand command;
  std::string error;
  ASSERT_TRUE(ParseCreateCommand({"create", "/srv/t", "--name", "Shop", "--preset", "large", "--system-size", "64",
                                  "--memory-data-size", "1", "--memory-index-size", "2", "--memory-hash-size", "3",
                                  "--table-size", "5", "--index-size", "6", "--cache-size", "7", "--log-groups", "8",
                                  "--port", "4000", "--mysql-port", "4001", "--local-ip", "10.0.0.1",
                                  "--password-file", "/run/pw", "--yes"},
                                 &command, &error))
      << error;
  const InstanceRequest& r = command.request;
  EXPECT_EQ(r.folder, "/srv/t");
  EXPECT_EQ(r.name, "Shop");
  EXPECT_EQ(r.preset, 2);
  const std::array<std::string, kSizeRowCount> sizes = {"64", "1", "2", "3", "5", "6", "7", "8"};
  EXPECT_EQ(r.sizes, sizes);
  EXPECT_EQ(r.listen_port, "4000");
  EXPECT_EQ(r.mysql_port, "4001");
  EXPECT_EQ(r.local_ip, "10.0.0.1");
  EXPECT_EQ(command.password_file, "/run/pw");
  EXPECT_TRUE(r.password_given);
  EXPECT_TRUE(command.assume_yes);

  ASSERT_TRUE(ParseCreateCommand({"create", "/srv/t"}, &command, &error));
  EXPECT_FALSE(command.request.password_given);
  EXPECT_EQ(command.request.name, "Trelun");
  EXPECT_EQ(command.request.preset, 0);
}

TEST(CommandLine, Refusals) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"delete", "/srv/t"},
      {"create"},
      {"create", "/a", "/b"},
      {"create", "/a", "--name"},
      {"create", "/a", "--password", "secret"},
      {"create", "/a", "--preset", "huge"},
      {"create", "/a", "--preset", "single", "--preset", "large"},
      {"create", "/a", "--bogus", "1"},
      {"create", "/a", "--ask-password", "--password-file", "/pw"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.back());
    CreateCommand command;
    std::string error;
    EXPECT_FALSE(ParseCreateCommand(arguments, &command, &error));
    EXPECT_FALSE(error.empty());
  }
}

struct ProgramRun {
  int status;
  std::string output;
};

ProgramRun RunProgram(const std::string& arguments) {
  ProgramRun run{-1, {}};
  FILE* pipe = popen((std::string(TRELUN_CONFIG_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Program, CreatesOnceAndTellsByItsExitStatus) {
  const fs::path root = MakeTempFolder("trelun-program");
  const std::string home = (root / "home").string();
  const std::string arguments = home + " --system-size 4 --local-ip 127.0.0.1 --port 4500";
  ProgramRun first = RunProgram("create " + arguments);
  EXPECT_EQ(first.status, 0) << first.output;
  const std::string password = ReadBytes(fs::path(home) / "root-password").substr(0, 20);
  ASSERT_EQ(password.size(), 20u);
  EXPECT_NE(first.output.find("The root password is: " + password + "\n"), std::string::npos) << first.output;

  ProgramRun second = RunProgram("create " + arguments);
  EXPECT_EQ(second.status, 4);
  EXPECT_EQ(second.output.find(password), std::string::npos);

  EXPECT_EQ(RunProgram("create").status, 2);
  EXPECT_EQ(RunProgram("create " + (root / "x").string() + " --system-size 3").status, 3);
  EXPECT_EQ(RunProgram("--help").status, 0);
  fs::remove_all(root);
}

}  // namespace
}  // namespace trelun::testing
