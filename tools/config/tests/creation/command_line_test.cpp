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
#include "platform/socket.h"
#include "tools/config/cli_arguments.h"

namespace trelun::testing {
namespace {

namespace fs = std::filesystem;

// The sizes and ports all differ from one another, so a value stored in the wrong field is
// noticed.
TEST(CommandLine, OptionsFillTheRequest) {
  CreateCommand command;
  std::string error;
  ASSERT_EQ(ParseCreateCommand({"create", "/srv/t", "--name", "Shop", "--preset", "large", "--system-size", "64",
                                "--memory-data-size", "1", "--memory-index-size", "2", "--memory-hash-size", "3",
                                "--table-size", "5", "--index-size", "6", "--cache-size", "7", "--log-groups", "8",
                                "--port", "4000", "--mysql-port", "4001", "--local-ip", "10.0.0.1",
                                "--listen", "127.0.0.1", "--password-file", "/run/pw", "--yes"},
                               &command, &error),
            kExitCreated)
      << error;
  const InstanceRequest& r = command.request;
  EXPECT_EQ(r.folder, "/srv/t");
  EXPECT_EQ(r.name, "Shop");
  // Presets are kept as numbers: "large" is 2, and leaving the option out gives 0.
  EXPECT_EQ(r.preset, 2);
  // In row order, not in the order of any option's name: system file, the three memory sizes,
  // table file, index file, cache, log groups.
  const std::array<std::string, kSizeRowCount> sizes = {"64", "1", "2", "3", "5", "6", "7", "8"};
  EXPECT_EQ(r.sizes, sizes);
  EXPECT_EQ(r.listen_port, "4000");
  EXPECT_EQ(r.mysql_port, "4001");
  EXPECT_EQ(r.local_ip, "10.0.0.1");
  EXPECT_EQ(r.listen_ip, "127.0.0.1");
  EXPECT_EQ(command.password_file, "/run/pw");
  // Naming a password file already counts as giving a password.
  EXPECT_TRUE(r.password_given);
  EXPECT_TRUE(command.assume_yes);

  // The same command object is parsed into again, so these checks also hold the parser to
  // resetting it: password_given was true and preset was 2 after the first call.
  ASSERT_EQ(ParseCreateCommand({"create", "/srv/t"}, &command, &error), kExitCreated);
  EXPECT_FALSE(command.request.password_given);
  EXPECT_EQ(command.request.name, "Trelun");
  EXPECT_EQ(command.request.preset, 0);
}

// Statuses separate a malformed command line (kExitUsage) from an unacceptable value
// (kExitRefused). "--preset huge" alone is refused for its value, but followed by a second
// --preset it is a usage error, so the repetition takes precedence over the bad value.
TEST(CommandLine, Refusals) {
  const struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* error;
  } cases[] = {
      {{}, kExitUsage, "no command given"},
      {{"delete", "/srv/t"}, kExitUsage, "unknown command: delete"},
      {{"create"}, kExitUsage, "create needs the instance folder DIR"},
      {{"create", "/a", "/b"}, kExitUsage, "unexpected argument: /b"},
      {{"create", "/a", "--name"}, kExitUsage, "missing value after --name"},
      {{"create", "/a", "--password", "secret"}, kExitUsage, "a password is never given on the command line"},
      {{"create", "/a", "--preset", "huge"}, kExitRefused, "--preset takes single, standard or large, not \"huge\""},
      {{"create", "/a", "--preset", "single", "--preset", "large"}, kExitUsage, "--preset is given twice"},
      {{"create", "/a", "--preset", "huge", "--preset", "large"}, kExitUsage, "--preset is given twice"},
      {{"create", "/a", "--port", "4000", "--port", "4001"}, kExitUsage, "--port is given twice"},
      {{"create", "/a", "--bogus", "1"}, kExitUsage, "unknown option: --bogus"},
      {{"create", "/a", "--ask-password", "--password-file", "/pw"}, kExitUsage, "exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CreateCommand command;
    std::string error;
    EXPECT_EQ(ParseCreateCommand(c.arguments, &command, &error), c.status);
    // Only a part of the message has to match; for the two password options that is "exclude each
    // other".
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

struct ProgramRun {
  // The exit status, or -1 if the program could not be started or did not exit normally.
  int status;
  std::string output;
};

// The command goes through the shell, which splits the arguments at spaces and carries out
// redirections in them. Standard error is merged into the output, so callers search one text for
// results and messages alike.
ProgramRun RunProgram(const std::string& arguments) {
  ProgramRun run{-1, {}};
  FILE* pipe = popen((std::string(TRELUN_CONFIG_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // Called only after reading to the end of the output, so the program is not cut off while still
  // writing. The result is a wait status, not the exit status, hence the macros on the next line.
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A listener on a port of this machine's choosing, held for the test.
struct HeldPort {
  // Port 0 lets the system pick a free port, which text() then reads back from the socket.
  HeldPort() { EXPECT_EQ(platform::Socket::Listen("127.0.0.1", 0, 1, &socket), platform::SocketStatus::kOk); }
  std::string text() const { return std::to_string(socket.LocalPort()); }
  platform::Socket socket;
};

// A port nothing listens on (the default 3306 may be a local MariaDB's).
std::string FreePort() { return HeldPort().text(); }

TEST(Program, CreatesOnceAndTellsByItsExitStatus) {
  const fs::path root = MakeTempFolder("trelun-program");
  const std::string home = (root / "home").string();
  // FreePort is called once and its text kept, so both runs get identical arguments. The port is
  // released again before the program starts, which leaves it free for the MySQL port check.
  const std::string arguments = home + " --system-size 4 --local-ip 127.0.0.1 --port 4500 --mysql-port " + FreePort();
  ProgramRun first = RunProgram("create " + arguments);
  EXPECT_EQ(first.status, 0) << first.output;
  // The file holds the password and a line end; the first 20 bytes leave the line end out.
  const std::string password = ReadBytes(fs::path(home) / "root-password").substr(0, 20);
  ASSERT_EQ(password.size(), 20u);
  EXPECT_NE(first.output.find("The root password is: " + password + "\n"), std::string::npos) << first.output;

  ProgramRun second = RunProgram("create " + arguments);
  // 4 is the status for an instance that exists already.
  EXPECT_EQ(second.status, 4);
  // The password is still in the folder, but a repeated run must not print it.
  EXPECT_EQ(second.output.find(password), std::string::npos);

  EXPECT_EQ(RunProgram("--help").status, 0);
  fs::remove_all(root);
}

// What the program answers a request it does not carry out: the exit status
// the usage text documents, its reason, and no file written.
TEST(Program, RefusalsTellTheirReasonAndWriteNothing) {
  const fs::path root = MakeTempFolder("trelun-program");
  const std::string home = (root / "home").string();
  // Has to live until the loop ends: the last case relies on its port being in use.
  const HeldPort held;
  const struct Case {
    std::string options;
    int status;
    std::string says;
  } cases[] = {
      {"", 2, "usage: trelun-config create DIR"},
      {" --system-size 3", 3, "the system file must be at least 4 MB"},
      {" --preset huge", 3, "--preset takes single, standard or large"},
      {" --preset large --preset large", 2, "--preset is given twice"},
      {" --port 4000 --mysql-port 4000", 3, "would both listen on port 4000"},
      {" --mysql-port 3310", 3, "would both listen on port 3310"},
      // No machine has 2 PiB of memory; without --yes (and no terminal) the
      // warning is declined.
      {" --cache-size 2147483647 --mysql-port " + FreePort(), 5, "is larger than this machine's memory"},
      {" --mysql-port " + held.text(), 3,
       "another program listens on the MySQL port " + held.text() + " (a local MariaDB or MySQL server, say)"},
  };
  // The cases share one home, which works because none of them may create it. "--mysql-port 3310"
  // names no native port and collides with the default one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // An empty options text stands for "create" without a folder. The other cases read from
    // /dev/null, so a question meets the end of input instead of waiting for an answer.
    const ProgramRun run = RunProgram(c.options.empty() ? "create" : "create " + home + c.options + " </dev/null");
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(home));
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace trelun::testing
