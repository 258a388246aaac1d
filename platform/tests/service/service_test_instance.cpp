/*
 * Gives each service test a private home folder and takes everything down again afterwards. SetUp
 * creates the folder, publishes it in TRELUN_HOME and works out the matching shared-memory folder,
 * whose status files TearDown uses to find and kill leftover processes. The sample helpers build a
 * configuration and register it under that instance.
 */
#include "platform/tests/service/service_test_instance.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/service/service_status.h"

namespace trelun::platform {
namespace {

// Kills every other process that a status file of the instance names, and waits
// (bounded) for it to end.
void KillServiceProcesses(const std::string& status_folder) {
  // With an error code the iterator does not throw, so a test that never created the folder simply
  // gets no loop rounds.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(status_folder, error)) {
    if (entry.path().extension() != ".status") continue;
    ServiceStatus status;
    if (ReadServiceStatus(entry.path().stem().string(), &status) != ServiceResult::kOk) continue;
    // Tests also write status files that name their own process, and without the pid check the
    // kill would end the test program itself.
    if (status.process.pid == getpid() || !IsProcessAlive(status.process)) continue;
    kill(status.process.pid, SIGKILL);
    // At most 500 waits of 10 ms, about 5 seconds for each process.
    for (int i = 0; i < 500 && IsProcessAlive(status.process); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace

void ServiceTestInstance::SetUp() {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string and pattern
  // then holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "trelun-service-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home_ = pattern + "/";
  setenv("TRELUN_HOME", home_.c_str(), 1);
  object_folder_ = "/dev/shm/trelun-" + InstanceKey() + "/";
}

void ServiceTestInstance::TearDown() {
  // This has to come before the folders are removed, because the status files are where the
  // process ids are found.
  KillServiceProcesses(object_folder_ + "services/");
  std::filesystem::remove_all(object_folder_);
  std::filesystem::remove_all(home_);
  unsetenv("TRELUN_HOME");
}

ServiceConfig ServiceTestInstance::SampleConfig(const std::string& name, const std::string& mode,
                                                const std::string& required) const {
  ServiceConfig config;
  config.program = TRELUN_TEST_PROGRAM_DIR "/sample_service";
  config.arguments = {name, mode};
  // An empty required adds no argument, so the program gets name, mode and "-Service" rather than
  // an empty string in between.
  if (!required.empty()) config.arguments.push_back(required);
  config.arguments.push_back("-Service");
  return config;
}

ServiceResult ServiceTestInstance::RegisterSample(const std::string& name, const std::string& mode,
                                                  const std::vector<std::string>& dependencies,
                                                  const std::string& required) {
  ServiceConfig config = SampleConfig(name, mode, required);
  config.dependencies = dependencies;
  return RegisterService(name, config);
}

}  // namespace trelun::platform
