// CREATE TABLE against the instance's real TrelunStorage, through a helper
// process that plays the server: once the statement has answered, the
// helper and TrelunStorage are killed with SIGKILL; after TrelunStorage
// starts again the server's start-up load finds the table with the same
// ids, columns and keys, bound to its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "formats/tests/support/test_objects.h"
#include "platform/service/service_control.h"
#include "platform/tests/support/service_processes.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

const std::string kProgram = std::string(TRELUN_E2E_PROGRAM_DIR) + "/create_table_server";

std::string RunServer(const std::vector<std::string>& arguments) {
  std::string printed;
  (void)formats::testing::RunProgramForOutput(kProgram, arguments, &printed);
  return printed;
}

void StartStorage() {
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
}

TEST_F(ServiceInstance, ACreatedTableSurvivesBothProcessesKilledRightAfterTheAnswer) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  StartStorage();
  const std::string created =
      RunServer({"create",
           "CREATE TABLE orders (id INT UNSIGNED NOT NULL AUTO_INCREMENT, customer BIGINT, "
           "price DECIMAL(10,2), note VARCHAR(40) DEFAULT 'none', code CHAR(4), "
           "placed DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
           "state ENUM('a','','bc') COMMENT 'ab', PRIMARY KEY (id), UNIQUE KEY (customer, code), "
           "KEY (note(10)))"});
  ASSERT_EQ(created.rfind("created 0\n", 0), 0u) << created << FilesText(LogFolder(), "TrelunStorage");
  const std::string made = created.substr(std::string("created 0\n").size());
  // Seven columns, three keys, and the table bound to its files.
  EXPECT_EQ(std::count(made.begin(), made.end(), '\n'), 1 + 7 + 3 + 1) << made;
  EXPECT_NE(made.find("storage yes, keys bound 3\n"), std::string::npos) << made;

  platform::testing::KillServiceProcesses({"TrelunStorage"});
  StartStorage();
  EXPECT_EQ(RunServer({"load", "orders"}), made);
}

// Tables created one after the other in the same files, each saved
// before it answers. The times printed (the statement's, its forced
// save's) are for the benchmark notes, not checked.
TEST_F(ServiceInstance, TablesCreatedInTurnEachSaveTheSystemFile) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  StartStorage();
  const std::string printed = RunServer({"time", "5"});
  std::istringstream lines(printed);
  int rows = 0;
  long long total = 0, save = 0;
  int saves = 0;
  for (; lines >> total >> save >> saves; ++rows) {
    std::cout << "CREATE TABLE " << total << " us, forced save " << save << " us\n";
    EXPECT_EQ(saves, 1);
  }
  EXPECT_EQ(rows, 5) << printed;
}

}  // namespace
}  // namespace trelun::e2e
