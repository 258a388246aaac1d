#include "platform/crash_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace trelun::platform::crash_test {

// Exported (not static, not inlined) so that the stack trace can name them.
__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashByNullPointer() {
  volatile int* nothing = nullptr;
  *nothing = 1;
}

__attribute__((noinline)) void CrashByAbort() { std::abort(); }

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CrashHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("trelun-crash-" + std::to_string(getpid()));
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs crash in a child that installed the handler; returns how it ended.
  int RunCrashingChild(void (*crash)()) {
    pid_t child = fork();
    if (child == 0) {
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, STDERR_FILENO);  // the handler's copy of the report
      CrashHandlerSettings settings;
      settings.dump_path_pattern = (folder_ / "Log/Crash%04d%02d%02d%02d%02d%02d.dmp").string();
      settings.log_path = (folder_ / "service.log").string();
      if (!InstallCrashHandler(settings)) _exit(2);
      crash();
      _exit(3);  // never reached: a crash does not continue
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
  }

  std::vector<fs::path> DumpFiles() const {
    std::vector<fs::path> files;
    if (fs::exists(folder_ / "Log")) {
      for (const auto& entry : fs::directory_iterator(folder_ / "Log")) files.push_back(entry.path());
    }
    return files;
  }

  fs::path folder_;
};

TEST_F(CrashHandler, NullPointerLeavesADumpWithAStackTraceAndDiesBySigsegv) {
  int status = RunCrashingChild(CrashByNullPointer);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  std::vector<fs::path> dumps = DumpFiles();
  ASSERT_EQ(dumps.size(), 1u);
  const std::string name = dumps[0].filename().string();
  EXPECT_EQ(name.size(), std::string("Crash20240101120000.dmp").size()) << name;
  EXPECT_EQ(fs::status(dumps[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const std::string dump = ReadFile(dumps[0]);
  EXPECT_NE(dump.find(" 0 100000000 ExceptionHandler ExceptionName:SIGSEGV\t\tExceptionCode:0XB"),
            std::string::npos) << dump;
  EXPECT_NE(dump.find("Address:0X0\r\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("CrashByNullPointer"), std::string::npos) << dump;
  EXPECT_NE(dump.find("(main+"), std::string::npos) << dump;  // the trace goes down to main

  const std::string log = ReadFile(folder_ / "service.log");
  EXPECT_EQ(log.rfind("\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("ExceptionName:SIGSEGV"), std::string::npos) << log;
}

TEST_F(CrashHandler, AbortIsReportedAndEndsTheProcessBySigabrt) {
  int status = RunCrashingChild(CrashByAbort);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  std::vector<fs::path> dumps = DumpFiles();
  ASSERT_EQ(dumps.size(), 1u);
  const std::string dump = ReadFile(dumps[0]);
  EXPECT_NE(dump.find("ExceptionName:SIGABRT\t\tExceptionCode:0X6"), std::string::npos) << dump;
  EXPECT_NE(dump.find("(abort+"), std::string::npos) << dump;
  EXPECT_NE(dump.find("(main+"), std::string::npos) << dump;
}

TEST_F(CrashHandler, RefusesAPatternItCannotFill) {
  CrashHandlerSettings settings;
  settings.dump_path_pattern = "/tmp/crash%s.dmp";
  errno = 0;
  EXPECT_FALSE(InstallCrashHandler(settings));
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace trelun::platform::crash_test
