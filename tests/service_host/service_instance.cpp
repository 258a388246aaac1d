/*
 * Gives each test a running-ready instance in a temporary folder and cleans up after it. SetUp
 * either copies the details of the suite's instance out of `shared_` or has MakeInstance create
 * one; TearDown then decides whether that instance lives on or goes through EndInstance. The state
 * that ties this together is `shared_`, the test's own `home_` and the TRELUN_HOME variable, which
 * has to name the instance being used or ended. The remaining methods run commands against that
 * instance, poll its services, read its files, or start a server inside the test process.
 */
#include "tests/service_host/service_instance.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/service/service_control.h"
#include "platform/socket.h"
#include "platform/tests/support/reserved_port.h"
#include "platform/tests/support/service_processes.h"
#include "server/host/shell/service_manager.h"

namespace trelun::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kPortAttempts = 8;
constexpr int kPortRefused = 3;  // trelun-config create: a value refused

uint16_t FreePort() { return platform::testing::ReservePort(); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Static, so it outlives the fixture object gtest builds for each test; TearDownTestSuite empties
// it before another suite can attach.
std::unique_ptr<ServiceInstance::Shared> ServiceInstance::shared_;

void ServiceInstance::SetUp() {
  if (SharesInstance() && shared_ != nullptr) {
    home_ = shared_->home;
    object_folder_ = shared_->object_folder;
    password_ = shared_->password;
    port_ = shared_->port;
    native_port_ = shared_->native_port;
    // Set again on attaching, because a test with an instance of its own may have run in between
    // and EndInstance unsets the variable.
    setenv("TRELUN_HOME", home_.c_str(), 1);
    reused_ = true;
    return;
  }
  // A fatal failure inside returns here, so a half-made instance is never stored in `shared_`.
  ASSERT_NO_FATAL_FAILURE(MakeInstance());
  if (SharesInstance()) {
    shared_ = std::make_unique<Shared>(Shared{home_, object_folder_, password_, port_, native_port_, {}});
  }
}

void ServiceInstance::MakeInstance() {
  // mkdtemp replaces the X's in place, so afterwards `pattern` holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "trelun-service-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  // The closing slash matters: file names are appended to `home_` directly.
  home_ = pattern + "/";
  setenv("TRELUN_HOME", home_.c_str(), 1);
  object_folder_ = platform::InstanceObjectFolder();
  // A port free a moment ago can be taken before the instance is made (by
  // another test's server, or as the local end of a client's connection):
  // trelun-config refuses a port another program listens on, and new ports
  // are picked.
  CommandResult created;
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    // The two ports are drawn independently and could coincide, so the second is drawn until it
    // differs.
    do {
      native_port_ = FreePort();
    } while (native_port_ == port_);
    ASSERT_NE(native_port_, 0);
    created = RunCommand(kBinFolder + "/trelun-config create " + home_ +
                         " --name Trelun --preset single --system-size 4 --cache-size 32"
                         " --table-size 16 --index-size 16 --mysql-port " +
                         std::to_string(port_) + " --port " + std::to_string(native_port_) + " --yes");
    // Only a refusal for a port in use earns another attempt. Success, another exit code, or code
    // 3 with a different message ends the loop, and the check below reports the output.
    if (created.exit_code != kPortRefused || created.output.find("another program listens") == std::string::npos) break;
  }
  ASSERT_EQ(created.exit_code, 0) << created.output;
  // Reading with >> stops at whitespace, so a line end does not become part of the password.
  std::ifstream(home_ + "root-password") >> password_;
  ASSERT_FALSE(password_.empty());
}

void ServiceInstance::TearDown() {
  if (HasFailure()) {
    std::cerr << "--- logs of " << home_ << "\n"
              << FilesText(LogFolder(), "TrelunService") << FilesText(home_, "TrelunService.log") << "\n";
  }
  // Comparing homes tells a test on the shared instance from one that made its own while `shared_`
  // belongs to the others; the latter ends only its own.
  const bool shared = shared_ != nullptr && shared_->home == home_;
  if (shared && !HasFailure() && !disturbed_) return;  // the next test of the suite goes on with it
  if (shared) shared_.reset();
  // TRELUN_TEST_KEEP_FAILED=1 keeps a failed test's instance folder (data,
  // redo and logs) for a look at what the services left.
  const char* keep = getenv("TRELUN_TEST_KEEP_FAILED");
  EndInstance(home_, object_folder_, HasFailure() && keep != nullptr && keep[0] == '1');
}

void ServiceInstance::TearDownTestSuite() {
  if (shared_ == nullptr) return;
  // A test with its own instance may have run last and left the variable unset.
  setenv("TRELUN_HOME", shared_->home.c_str(), 1);
  // The arguments are references into `shared_`, so it is reset only after this call.
  EndInstance(shared_->home, shared_->object_folder, false);
  shared_.reset();
}

void ServiceInstance::EndInstance(const std::string& home, const std::string& object_folder, bool keep) {
  // Processes go first, so that none is still writing into the folders being removed. The
  // error_code overloads keep a failed removal from throwing.
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  std::error_code error;
  fs::remove_all(object_folder, error);
  if (keep) {
    std::cerr << "--- instance folder kept: " << home << "\n";
  } else {
    fs::remove_all(home, error);
  }
  unsetenv("TRELUN_HOME");
}

bool ServiceInstance::CurrentTestIs(std::initializer_list<const char*> names) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  for (const char* name : names) {
    if (test != nullptr && std::string(test->name()) == name) return true;
  }
  return false;
}

bool ServiceInstance::FirstTimeOnInstance(const std::string& step) {
  std::set<std::string>& steps = shared_ != nullptr && shared_->home == home_ ? shared_->steps : own_steps_;
  // The step counts as done from this call on, before the caller has carried it out. With a shared
  // instance, the same name gives true in the first test and false in the next.
  return steps.insert(step).second;
}

std::string ServiceInstance::ServiceProcesses() {
  std::string text;
  for (const char* service : {"TrelunStorage", "TrelunService"}) {
    // A service that is not running shows "-", as in "TrelunStorage:412 TrelunService:-", so a
    // stop changes the text as well as a restart.
    const platform::ServiceStatus status = StatusOf(service);
    text += std::string(text.empty() ? "" : " ") + service + ":" +
            (status.state == platform::ServiceState::kRunning ? std::to_string(status.process.pid) : "-");
  }
  return text;
}

CommandResult ServiceInstance::Config(const std::string& command) {
  // Marked before the command runs, so even one that fails keeps the instance from being shared
  // further.
  if (command.rfind("status", 0) != 0) Disturb();
  return RunCommand(kBinFolder + "/trelun-config " + command + " " + home_);
}

CommandResult ServiceInstance::Client(const std::string& password, const std::string& arguments) {
  // The numeric address makes the client use TCP and thus the port; -p takes the password without
  // a space.
  return RunCommand("mariadb --no-defaults --connect-timeout=10 -h127.0.0.1 -P" + std::to_string(port_) +
                    " -uroot -p" + password + " " + arguments);
}

void ServiceInstance::AddSystemKeys(const std::string& lines) {
  Disturb();
  std::string text = ReadFile(home_ + "TrelunConfig.ini");
  const size_t section = text.find("[System]");
  const size_t line_end = text.find('\n', section);
  ASSERT_NE(line_end, std::string::npos);
  // The text goes directly below the section header, so `lines` must end with a line break or its
  // last key runs into the line that followed.
  text.insert(line_end + 1, lines);
  std::ofstream(home_ + "TrelunConfig.ini", std::ios::trunc) << text;
}

platform::ServiceStatus ServiceInstance::StatusOf(const char* service) {
  platform::ServiceStatus status;
  if (platform::QueryService(service, &status) != platform::ServiceResult::kOk) return {};
  return status;
}

bool ServiceInstance::WaitUntil(const std::function<bool()>& condition, uint32_t bound_ms) {
  const uint64_t deadline = platform::MonotonicMs() + bound_ms;
  // The condition is tested before the clock, so it runs at least once even with a bound of 0.
  while (!condition()) {
    if (platform::MonotonicMs() >= deadline) return false;
    platform::SleepMs(20);
  }
  return true;
}

bool ServiceInstance::WaitForServerRestart(pid_t old_pid) {
  return WaitUntil([old_pid] {
    const platform::ServiceStatus status = StatusOf("TrelunService");
    // Both parts are needed: the old process may still be reported as running, and a new pid
    // counts only once the service runs.
    return status.state == platform::ServiceState::kRunning && status.process.pid != old_pid;
  });
}

std::string ServiceInstance::FilesText(const std::string& folder, const std::string& prefix) {
  std::string text;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    // rfind at position 0 tests for a prefix; an empty prefix takes in every file. A folder that
    // cannot be opened gives empty text.
    if (entry.path().filename().string().rfind(prefix, 0) == 0) text += ReadFile(entry.path().string());
  }
  return text;
}

void ServiceInstance::StartServerInProcess(ServerRuntime& runtime, CGreshMemServiceManage& manager) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  ASSERT_TRUE(GlobalConfig().Load(ConfigFilePath()));
  StartServerOnly(runtime, manager);
}

void ServiceInstance::StartServerOnly(ServerRuntime& runtime, CGreshMemServiceManage& manager) {
  // Each step runs only if the one before succeeded. A failed ASSERT merely returns from this
  // function, so callers must check for fatal failures themselves.
  ASSERT_EQ(runtime.CreateMainSession(), kOk);
  ASSERT_EQ(manager.LoadConfiguration({}), kOk);
  ASSERT_EQ(manager.InitializeSystem(), kOk);
}

void ServiceInstance::StopServer(ServerRuntime& runtime, CGreshMemServiceManage& manager) {
  // Stopping is raised before the manager is stopped and released. TrelunStorage is not stopped
  // here; EndInstance kills it.
  runtime.RaiseStopping();
  manager.Stop();
  manager.Release();
}

}  // namespace trelun::e2e
