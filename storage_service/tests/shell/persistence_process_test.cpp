// TrelunStorage with data files, a stand-in server and SIGKILL: what the
// disk and the regions hold after each kind of end.
#include <signal.h>

#include <cstring>
#include <string>

#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "platform/shared_memory.h"
#include "storage_service/tests/shell/storage_service_instance.h"

namespace trelun::storage_service::testing {
namespace {

using formats::testing::RunProgram;
using platform::ServiceResult;
using platform::ServiceState;

constexpr uint32_t kTimeoutMs = 20000;
const std::string kRowChanger = TRELUN_TEST_PROGRAM_DIR "/row_changer";

platform::ServiceStatus Query(const char* name) {
  platform::ServiceStatus status;
  EXPECT_EQ(platform::QueryService(name, &status), ServiceResult::kOk);
  return status;
}

void Kill(const char* name) {
  const platform::ServiceStatus status = Query(name);
  ASSERT_EQ(status.state, ServiceState::kRunning) << name;
  kill(status.process.pid, SIGKILL);
  for (int i = 0; i < 1000 && platform::IsProcessAlive(status.process); ++i) platform::SleepMs(5);
  ASSERT_FALSE(platform::IsProcessAlive(status.process)) << name;
}

bool WaitForPresence(formats::ServerPresence presence) {
  OpenStatusBlock block;
  for (int i = 0; i < 2000; ++i) {
    if (block.memory.is_open() || block.Open()) {
      if (block.view.Presence() == presence) return true;
    }
    platform::SleepMs(5);
  }
  return false;
}

class PersistenceProcesses : public StorageServiceInstance {
 protected:
  void SetUp() override {
    StorageServiceInstance::SetUp();
    AddDataFile(2, {"row-one", "row-two"});
    // No periodic save gets in the way of the tests' own.
    WriteConfig("persistenceintervals=300");
    RegisterBoth();
    ASSERT_EQ(platform::StartService("TrelunService", kTimeoutMs), ServiceResult::kOk);
    ASSERT_TRUE(WaitForPresence(formats::ServerPresence::kAttached));
  }
  std::string RegionRow(uint8_t number) {
    platform::SharedMemory region;
    if (region.Open(MappingName(number)) != 0) return "no region";
    return RowText(static_cast<uint8_t*>(region.data()) + TestBlockOffset(), 1);
  }
  std::string DiskRow(uint8_t number) {
    const std::vector<uint8_t> disk = ReadBytes(DataPath(number));
    return RowText(disk.data() + TestBlockOffset(), 1);
  }
};

TEST_F(PersistenceProcesses, AfterASaveAndSigkillTheNextStartLoadsTheSavedImage) {
  ASSERT_EQ(RunProgram(kRowChanger, {MappingName(2), "ROW-ONE", "0x2000"}), 0);
  // The storage first: its watchdog would start the server again.
  Kill("TrelunStorage");
  Kill("TrelunService");
  const std::vector<uint8_t> saved = ReadBytes(DataPath(2));
  EXPECT_EQ(RowText(saved.data() + TestBlockOffset(), 1), "ROW-ONE");

  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  platform::SharedMemory region;
  ASSERT_EQ(region.Open(MappingName(2)), 0);
  ASSERT_GE(region.size(), saved.size());
  const auto* loaded = static_cast<const uint8_t*>(region.data());
  size_t first_difference = 0;
  while (first_difference < saved.size() && loaded[first_difference] == saved[first_difference]) ++first_difference;
  EXPECT_EQ(first_difference, saved.size());
}

TEST_F(PersistenceProcesses, ARestartUnderAnAttachedServerAdoptsTheUnsavedImage) {
  ASSERT_EQ(RunProgram(kRowChanger, {MappingName(2), "UNSAVED", "0x2000", "nosave"}), 0);
  Kill("TrelunStorage");
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  EXPECT_EQ(RegionRow(2), "UNSAVED");
  EXPECT_EQ(DiskRow(2), "row-one");
  EXPECT_TRUE(WaitForLog(LogFolder(), " 40001003 "));
}

TEST_F(PersistenceProcesses, TheWatchdogRestartsAKilledServer) {
  // The watch begins once a loop turn has seen the server running; turns
  // come every millisecond or so, this leaves room for a loaded machine.
  platform::SleepMs(2000);
  const platform::ServiceStatus before = Query("TrelunService");
  Kill("TrelunService");
  bool restarted = false;
  for (int i = 0; i < 4000 && !restarted; ++i) {
    platform::ServiceStatus now;
    restarted = platform::QueryService("TrelunService", &now) == ServiceResult::kOk &&
                now.state == ServiceState::kRunning && now.process.pid != before.process.pid;
    if (!restarted) platform::SleepMs(5);
  }
  EXPECT_TRUE(restarted);
}

}  // namespace
}  // namespace trelun::storage_service::testing
