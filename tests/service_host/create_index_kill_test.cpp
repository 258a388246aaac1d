// CREATE INDEX over 10,000 rows against the instance's real TrelunStorage,
// through a helper process that plays the server: once the key is answered
// for, the helper and TrelunStorage are killed with SIGKILL; after
// TrelunStorage starts again the server's start-up load finds the key with
// every row's key in its index file. A build the helper is lost in half
// way leaves, after both are killed, no key and the index file's blocks in
// use as they were before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/tests/support/test_objects.h"
#include "platform/service/service_control.h"
#include "platform/tests/support/service_processes.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

const std::string kProgram = std::string(TRELUN_E2E_PROGRAM_DIR) + "/create_index_server";

std::string RunServer(const std::vector<std::string>& arguments) {
  std::string printed;
  (void)formats::testing::RunProgramForOutput(kProgram, arguments, &printed);
  return printed;
}

TEST_F(ServiceInstance, ABuiltKeySurvivesBothProcessesKilledRightAfterTheAnswer) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  const std::string built = RunServer({"build", "10000"});
  ASSERT_EQ(built, "built 0 keys 10000 sorted\n") << built << FilesText(LogFolder(), "TrelunStorage");

  platform::testing::KillServiceProcesses({"TrelunStorage"});
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  const std::string checked = RunServer({"check"});
  EXPECT_EQ(checked.substr(0, checked.find('\n') + 1), "keys 10000 sorted\n")
      << FilesText(LogFolder(), "TrelunStorage");
}

// The server lost half way through the build (its crash hook after 5,000
// of 10,000 keys), then TrelunStorage killed too: after the restart the key
// is absent and the index file's blocks in use are those it had before the
// build; what the lost build took is free again.
TEST_F(ServiceInstance, ABuildCutShortByKillsLeavesNoKeyAndTheIndexFilesSpaceAsBefore) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  const std::string cut = RunServer({"cut", "10000", "5000"});
  ASSERT_EQ(cut.rfind("used ", 0), 0u) << cut << FilesText(LogFolder(), "TrelunStorage");
  ASSERT_EQ(cut.find("built"), std::string::npos) << cut;
  const std::string used = cut.substr(0, cut.find('\n') + 1);

  platform::testing::KillServiceProcesses({"TrelunStorage"});
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  EXPECT_EQ(RunServer({"check"}), "missing\n" + used) << FilesText(LogFolder(), "TrelunStorage");
}

}  // namespace
}  // namespace trelun::e2e
