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
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/memory/unaligned.h"
#include "formats/system_file.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/service/process_identity.h"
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

// Runs trelun-config with the arguments; its exit status and what it wrote
// (standard output and error together).
ProgramRun RunConfig(const std::vector<std::string>& arguments) {
  ProgramRun run;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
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
  void SetUp() override { MakeInstance("db/"); }

  // An instance in a new folder home_ whose database folder is
  // home_/data_folder.
  void MakeInstance(const std::string& data_folder) {
    std::string pattern = (fs::temp_directory_path() / "trelun-config-service-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern + "/";
    const std::string database_path = home_ + data_folder;
    // The server runs without a MySQL listener (port 0).
    std::ofstream(home_ + "TrelunConfig.ini") << "[System]\nLanguage=2\ndatabasepath=" << database_path
                                              << "\nundoareasize=8\nbuffercachesize=32\nmysqlport=0\n";
    // The service loads the instance's system file: it must exist.
    fs::create_directories(database_path);
    SystemFileSettings settings;
    settings.database_name = "Trelun";
    settings.database_path = database_path;
    settings.database_id = 7;
    settings.root_password = "service-test";
    settings.timestamp = 0x1000;
    // The parameters a new instance gets: the server refuses a file without them.
    ComputeSystemParameters(ConfigHelper(), ParameterInputs{}, settings.parameters);
    // No native listener either (parameter 4 at 0): runs side by side never
    // meet on its default port.
    settings.parameters[3] = 0;
    std::vector<uint8_t> image;
    ASSERT_EQ(BuildSystemFileImage(settings, &image), 0);
    std::ofstream(database_path + "System.dbf", std::ios::binary)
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

// Every name under a folder.
std::set<std::string> NamesUnder(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
  return names;
}

// How a refused command is checked against the files under home.
enum class HomeCheck {
  kSameNames,     // nothing runs there: the names must be exactly the same
  kNothingGone,   // a running instance may add its own files (a dated log,
                  // redo files); none of the names before may be missing
};

// Runs trelun-config after `make` has laid out the fresh folder `other`,
// and checks the names under home afterwards as `check` says.
ProgramRun RunLeavingHomeAsItWas(const std::string& home, const std::string& other, const std::function<void()>& make,
                                 const std::vector<std::string>& arguments,
                                 HomeCheck check = HomeCheck::kSameNames) {
  fs::remove_all(other);
  fs::create_directories(other);
  make();
  const std::set<std::string> before = NamesUnder(home);
  ProgramRun run = RunConfig(arguments);
  const std::set<std::string> after = NamesUnder(home);
  if (check == HomeCheck::kSameNames) {
    EXPECT_EQ(after, before);
  } else {
    for (const std::string& name : before) EXPECT_TRUE(after.count(name) != 0) << name << " is gone";
  }
  return run;
}

// A folder that is not an instance is refused before anything is started,
// with its reason, and keeps exactly the files it had; no named objects
// are made for it either.
TEST_F(ServiceCommands, RefusalsNameTheirReasonAndLeaveNoFiles) {
  const std::string other = home_ + "other/";
  const struct Case {
    const char* what;
    std::function<void()> make;  // lays out `other`
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {"no such folder", [] {}, {"start", other + "missing"}, "not a folder: "},
      {"two folders", [] {}, {"status", home_, "extra"}, "status takes one instance folder; extra is one too many"},
      {"an unknown option", [] {}, {"stop", "--force", home_}, "unknown option for stop: --force"},
      {"--yes where it means nothing", [] {}, {"start", "--yes", home_}, "--yes is taken by delete only, not by start"},
      {"an option after the folder", [] {}, {"status", home_, "-v"}, "unknown option for status: -v"},
      {"an empty folder", [] {}, {"start", other}, "holds no instance: it has no TrelunConfig.ini"},
      {"the status of an empty folder", [] {}, {"status", other}, "holds no instance: it has no TrelunConfig.ini"},
      {"stopping in an empty folder", [] {}, {"stop", other}, "holds no instance: it has no TrelunConfig.ini"},
      {"an empty configuration", [&] { std::ofstream(other + "TrelunConfig.ini"); }, {"start", other},
       "TrelunConfig.ini is empty or not a configuration file"},
      {"no data folder",
       [&] { std::ofstream(other + "TrelunConfig.ini") << "[System]\ndatabasepath=" << other << "db/\n"; },
       {"start", other}, "its data folder " + other + "db/ does not exist"},
      {"the default data folder missing", [&] { std::ofstream(other + "TrelunConfig.ini") << "[System]\nx=1\n"; },
       {"start", other}, "its data folder " + other + "Data/Trelun/ does not exist"},
      {"no system file",
       [&] {
         std::ofstream(other + "TrelunConfig.ini") << "[System]\ndatabasepath=" << other << "db/\n";
         fs::create_directories(other + "db/");
       },
       {"start", other}, "its system file " + other + "db/System.dbf cannot be opened: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunLeavingHomeAsItWas(home_, other, c.make, c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists("/dev/shm/trelun-" + platform::InstanceKeyOf(other) + "/"));
  }
}

// Without DIR and without TRELUN_HOME the program's own folder would be
// taken: each command refuses and names both ways to give the folder.
TEST_F(ServiceCommands, NoFolderIsRefusedAndTheProgramFolderIsLeftAlone) {
  const std::string program_folder = fs::path(TRELUN_CONFIG_PROGRAM).parent_path().string();
  const bool had_log = fs::exists(program_folder + "/Log");
  const bool had_services = fs::exists(program_folder + "/Services");
  for (const char* home_variable : {static_cast<const char*>(nullptr), ""}) {
    if (home_variable == nullptr) {
      unsetenv("TRELUN_HOME");
    } else {
      setenv("TRELUN_HOME", home_variable, 1);
    }
    for (const char* command : {"start", "status", "stop"}) {
      SCOPED_TRACE(std::string(command) + (home_variable ? " with TRELUN_HOME empty" : ""));
      const ProgramRun run = RunConfig({command});
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.out.find(std::string(command) + " needs the instance folder: give it as DIR"), std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("TRELUN_HOME"), std::string::npos) << run.out;
    }
  }
  setenv("TRELUN_HOME", home_.c_str(), 1);
  EXPECT_EQ(fs::exists(program_folder + "/Log"), had_log);
  EXPECT_EQ(fs::exists(program_folder + "/Services"), had_services);
}

// An instance whose service ends before it runs: the reason is shown (what
// the service printed, else the end of its own log), and the log is named.
TEST_F(ServiceCommands, AnEarlyEndShowsTheEndOfTheLog) {
  std::ofstream(home_ + "db/System.dbf", std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  const ProgramRun run = RunConfig({"start", home_});
  EXPECT_EQ(run.status, 6) << run.out;
  EXPECT_NE(run.out.find("TrelunStorage did not start: service ended before it was running"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(home_ + "db/Log/TrelunStorage"), std::string::npos) << run.out;
}

// A system file the service refuses: start says why, in the service's own
// words, and only what this start printed.
TEST_F(ServiceCommands, ARefusedStartSaysWhy) {
  const std::string path = home_ + "db/System.dbf";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(image.size(), size_t{kSystemFirstBlockOffset});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  std::vector<uint8_t> damaged = image;
  StoreUnaligned<int32_t>(damaged.data(), offsetof(SystemFileHeader, map_block_size), 1);
  const size_t half = image.size() / 2;
  const Case cases[] = {
      {"cut to half its length", std::vector<uint8_t>(image.begin(), image.begin() + static_cast<ptrdiff_t>(half)),
       "TrelunStorage: System file " + path + " is shorter than its header states: " + std::to_string(half) +
           " bytes long, " + std::to_string(image.size()) + " bytes expected\n"},
      {"a damaged header field", damaged,
       "TrelunStorage: System file " + path + " has a damaged header: field map_block_size is 1, expected 262144\n"},
  };
  std::string earlier;
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    const ProgramRun run = RunConfig({"start", home_});
    EXPECT_EQ(run.status, 6) << c.what;
    EXPECT_NE(run.out.find("TrelunStorage did not start"), std::string::npos) << c.what << run.out;
    EXPECT_NE(run.out.find(c.reason), std::string::npos) << c.what << run.out;
    if (!earlier.empty()) {
      EXPECT_EQ(run.out.find(earlier), std::string::npos) << c.what << run.out;
    }
    earlier = c.reason;
  }
}

// An instance laid out as trelun-config create lays it out.
class DeleteCommand : public ServiceCommands {
 protected:
  void SetUp() override { MakeInstance("Data/Trelun/"); }
};

// delete stops both services (the server first), removes the folder and the
// instance's named objects, and leaves what a link inside points at.
TEST_F(DeleteCommand, StopsBothServicesAndRemovesTheFolderWithoutFollowingLinks) {
  const std::string outside = home_.substr(0, home_.size() - 1) + "-outside/";
  fs::create_directories(outside);
  std::ofstream(outside + "keep") << "kept";
  fs::create_directory_symlink(outside, home_ + "Data/Trelun/link-out");
  fs::create_symlink(outside + "keep", home_ + "keep-link");

  ASSERT_EQ(RunConfig({"start", home_}).status, 0);
  ASSERT_TRUE(fs::exists(object_folder_));
  platform::ServiceStatus server;
  platform::ServiceStatus storage;
  ASSERT_EQ(platform::QueryService("TrelunService", &server), platform::ServiceResult::kOk);
  ASSERT_EQ(platform::QueryService("TrelunStorage", &storage), platform::ServiceResult::kOk);

  const ProgramRun run = RunConfig({"delete", "--yes", home_});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("TrelunService stopped.\nTrelunStorage stopped.\nDeleted the instance in " +
                         home_.substr(0, home_.size() - 1) + "."),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_)));
  EXPECT_FALSE(fs::exists(object_folder_));
  EXPECT_FALSE(platform::IsProcessAlive(server.process));
  EXPECT_FALSE(platform::IsProcessAlive(storage.process));
  std::ifstream kept(outside + "keep");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  std::error_code error;
  fs::remove_all(outside, error);
}

// An instance that never ran has no services to stop: it is deleted all
// the same; TRELUN_HOME gives the folder when DIR is left out.
TEST_F(DeleteCommand, AnInstanceThatNeverRanIsDeletedFromTheVariable) {
  const ProgramRun run = RunConfig({"delete", "--yes"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("TrelunService is not running.\nTrelunStorage is not running.\nDeleted the instance"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(home_));
}

// What is not an instance made by this tool, or not confirmed, is refused
// with its reason, and nothing is stopped or removed.
TEST_F(DeleteCommand, RefusalsLeaveEverythingInPlace) {
  ASSERT_EQ(RunConfig({"start", home_}).status, 0);
  const std::string other = home_ + "other/";
  const struct Case {
    const char* what;
    std::function<void()> make;  // lays out `other`
    std::vector<std::string> arguments;
    int status;
    std::string says;
  } cases[] = {
      {"not confirmed", [] {}, {"delete", home_}, 5, "not confirmed (give --yes to delete without asking)"},
      {"no such folder", [] {}, {"delete", other + "missing", "--yes"}, 2, "not a folder: "},
      {"an option in place of DIR", [] {}, {"delete", "--force"}, 2, "usage: "},
      {"--yes for another command", [] {}, {"stop", "--yes"}, 2, "usage: "},
      {"an empty folder", [] {}, {"delete", other, "--yes"}, 2, "holds no instance: it has no TrelunConfig.ini"},
      {"a data folder outside Data/",
       [&] {
         std::ofstream(other + "TrelunConfig.ini") << "[System]\ndatabasepath=" << home_ << "Data/Trelun/\n";
       },
       {"delete", other, "--yes"}, 2, "is not inside " + other + "Data/"},
      {"a data folder that is a link out of Data/",
       [&] {
         fs::create_directories(other + "Data");
         fs::create_directory_symlink(home_ + "Data/Trelun", other + "Data/Trelun");
         std::ofstream(other + "TrelunConfig.ini") << "[System]\ndatabasepath=" << other << "Data/Trelun/\n";
       },
       {"delete", other, "--yes"}, 2, "is not inside " + other + "Data/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunLeavingHomeAsItWas(home_, other, c.make, c.arguments, HomeCheck::kNothingGone);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(RunConfig({"status", home_}).status, 0);
  }
}

}  // namespace
}  // namespace trelun
