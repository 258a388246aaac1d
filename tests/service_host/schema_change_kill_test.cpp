// The system kind's schema statements against the instance's real
// TrelunStorage, through a helper process that plays the server: ALTER
// SYSTEM ADD creates the data files through the persistence service (and
// refuses what it must before asking it), a table is created in them, and
// CREATE / DROP DATABASE and DROP TABLE survive SIGKILL of both processes
// right after their answers and a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/tests/support/test_objects.h"
#include "platform/service/service_control.h"
#include "platform/tests/support/service_processes.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

const std::string kProgram = std::string(TRELUN_E2E_PROGRAM_DIR) + "/schema_change_server";

std::string RunServer(const std::string& mode) {
  std::string printed;
  (void)formats::testing::RunProgramForOutput(kProgram, {mode}, &printed);
  return printed;
}

TEST_F(ServiceInstance, SchemaChangesSurviveBothProcessesKilledRightAfterTheirAnswers) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  const std::string state = "Shop yes, Gone no, keep yes, gone no, tables.dbf yes, keys.dbf yes\n";
  const std::string expected = "refused " + std::to_string(kMemoryFileSizeMissing) + " " +
                               std::to_string(kMemoryFilePathMissing) + " " + std::to_string(kMemoryFileNameMissing) +
                               " " + std::to_string(kDataFileTypeIncorrectOnAdd) +
                               "\nfiles 0 0\ndatabases 0 0 0\ntables 0 0 0\ndrop file " +
                               std::to_string(kDataFileNotEmpty) + "\n" + state;
  EXPECT_EQ(RunServer("change"), expected) << FilesText(LogFolder(), "TrelunStorage");
  platform::testing::KillServiceProcesses({"TrelunStorage"});
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  EXPECT_EQ(RunServer("state"), state);
}

}  // namespace
}  // namespace trelun::e2e
