#pragma once
// A new instance made by trelun-config in a temporary TRELUN_HOME, with a
// MySQL port of its own, run by the build's TrelunStorage and TrelunService
// as a user runs them; on teardown every service process of it is killed
// and its folders removed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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
 protected:
  void SetUp() override;
  void TearDown() override;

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
  std::string object_folder_;
  std::string password_;
  uint16_t port_ = 0;         // MySQL
  uint16_t native_port_ = 0;  // the native protocol
};

}  // namespace trelun::e2e
