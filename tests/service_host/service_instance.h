#pragma once
// A new instance made by trelun-config in a temporary TRELUN_HOME, with a
// MySQL port of its own, run by the build's TrelunStorage and TrelunService
// as a user runs them; on teardown every service process of it is killed
// and its folders removed.
//
// A fixture whose SharesInstance() is true gets one instance for all the
// tests of its suite instead: the first test makes it, the later ones
// attach to it (ReusedInstance()), and it ends with the suite
// (TearDownTestSuite), when a test failed, or when a test disturbed it
// (stopped, killed or restarted a service, changed the configuration:
// Disturb()). The tests that kill, restart, corrupt or reconfigure the
// services so still get an instance nobody else uses after them.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

#include "platform/service/service_status.h"
#include "tests/mysql_clients/stand_in_server.h"

namespace trelun {
class CGreshMemServiceManage;
class ServerRuntime;
}  // namespace trelun

namespace trelun::e2e {

inline const std::string kBinFolder = TRELUN_BIN_DIR;

class ServiceInstance : public ::testing::Test {
 public:
  // Ends the suite's shared instance, if one is left.
  static void TearDownTestSuite();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Whether the tests of this fixture's suite share one instance.
  virtual bool SharesInstance() const { return false; }
  // Whether the running test is one of these (by name): a fixture whose
  // suite shares an instance gives such tests one of their own.
  static bool CurrentTestIs(std::initializer_list<const char*> names);
  // Whether this test runs on an instance an earlier test made.
  bool ReusedInstance() const { return reused_; }
  // True the first time a step is named on this instance (always true for an
  // instance of one test's own): what a fixture does once per instance, such
  // as adding its data files.
  bool FirstTimeOnInstance(const std::string& step);
  // This test stopped, killed, restarted or reconfigured the services: its
  // instance is not shared further.
  void Disturb() { disturbed_ = true; }
  // The process ids of the running services ("TrelunStorage:pid
  // TrelunService:pid"): a shared instance whose ids change during a test
  // was restarted by it.
  static std::string ServiceProcesses();

  // trelun-config with the arguments (the instance folder appended for the
  // service commands).
  CommandResult Config(const std::string& command);
  // The mariadb client as root with the given password and arguments.
  CommandResult Client(const std::string& password, const std::string& arguments);
  // Adds lines to section "System" of the instance's configuration.
  void AddSystemKeys(const std::string& lines);
  // The state of a service; stopped when it cannot be read.
  static platform::ServiceStatus StatusOf(const char* service);
  // Waits, bounded only as a safety net, until the condition holds.
  static bool WaitUntil(const std::function<bool()>& condition, uint32_t bound_ms = 120000);
  // Waits for TrelunService to run in a process other than `old_pid`.
  static bool WaitForServerRestart(pid_t old_pid);
  // The text of every file of a folder whose name starts with the prefix.
  static std::string FilesText(const std::string& folder, const std::string& prefix);
  std::string LogFolder() const { return home_ + "Data/Trelun/Log/"; }
  // Registers and starts TrelunStorage, then starts a server in this
  // process over it: main session, configuration, system (test failures
  // on the way).
  void StartServerInProcess(ServerRuntime& runtime, CGreshMemServiceManage& manager);
  // Starts a server in this process over the running TrelunStorage.
  static void StartServerOnly(ServerRuntime& runtime, CGreshMemServiceManage& manager);
  // Stops an in-process server.
  static void StopServer(ServerRuntime& runtime, CGreshMemServiceManage& manager);

  std::string home_;
  bool reused_ = false;
  bool disturbed_ = false;
  std::string object_folder_;
  std::string password_;
  uint16_t port_ = 0;         // MySQL
  uint16_t native_port_ = 0;  // the native protocol

 private:
  // The instance of a suite whose tests share one.
  struct Shared {
    std::string home;
    std::string object_folder;
    std::string password;
    uint16_t port = 0;
    uint16_t native_port = 0;
    std::set<std::string> steps;
  };
  void MakeInstance();
  // Kills the services of the instance in TRELUN_HOME and removes its
  // folders (the instance folder kept for a look when `keep`).
  static void EndInstance(const std::string& home, const std::string& object_folder, bool keep);

  static std::unique_ptr<Shared> shared_;
  std::set<std::string> own_steps_;
};

}  // namespace trelun::e2e
