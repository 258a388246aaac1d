// A cached table file against a real TrelunStorage in an instance of its
// own: a helper process plays the server, puts 100,000 rows into a table of
// the file through its slots, commits and flushes; after both services
// stop and start again (or after the server killed itself with SIGKILL
// right behind its FlushAll) a new server reads every row back
// byte-identical by its DataID and by a walk over the table's blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/system_file.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "storage_service/tests/shell/storage_service_instance.h"
#include "storage_service/tests/support/cached_file_image.h"

namespace trelun::storage_service::testing {
namespace {

namespace fs = std::filesystem;
using platform::ServiceResult;

constexpr uint8_t kFile = 10;
constexpr int64_t kFileSize = 160 * 1048576;
constexpr int64_t kRows = 100000;
constexpr uint32_t kTimeoutMs = 20000;
const std::string kServerProgram = std::string(TRELUN_E2E_PROGRAM_DIR) + "/cached_table_server";

class CachedTableWithStorage : public StorageServiceInstance {
 protected:
  // An empty cached table file, registered, and TrelunStorage running.
  void StartStorage() {
    fs::create_directories(DatabaseFolder());
    FileRecordSpec cached;
    cached.number = kFile;
    cached.type = static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile);
    cached.path = DataPath(kFile);
    cached.size = kFileSize;
    WriteImage(cached.path, BuildCachedFileImage(formats::kCachedDataFileKind, kFile, kFileSize, {}));
    data_files_.push_back(cached);
    WriteConfig("", 64);
    ASSERT_EQ(formats::testing::RunProgram(kStorageProgram, {"/RegServer"}), 0);
    StartLoaded();
  }
  void StartLoaded() {
    ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
    OpenStatusBlock status;
    ASSERT_TRUE(status.Open());
    for (int i = 0; i < 4000 && status.view.StateByte() != static_cast<uint8_t>(formats::StorageState::kLoaded); ++i) {
      platform::SleepMs(5);
    }
    ASSERT_EQ(status.view.StateByte(), static_cast<uint8_t>(formats::StorageState::kLoaded));
  }
  // Fills the table; `end` is "stop" or "kill". What the server printed.
  std::string Fill(const std::string& end) {
    std::string printed;
    (void)formats::testing::RunProgramForOutput(
        kServerProgram, {"fill", std::to_string(kFile), std::to_string(kRows), IdsPath(), end}, &printed);
    return printed;
  }
  std::string ReadBack() {
    std::string printed;
    EXPECT_EQ(formats::testing::RunProgramForOutput(kServerProgram, {"read", std::to_string(kFile), IdsPath()},
                                                    &printed),
              0);
    return printed;
  }
  std::string IdsPath() const { return home_ + "ids.bin"; }
  static std::string AllRead() {
    const std::string n = std::to_string(kRows);
    return "read " + n + " " + n + " " + n + "\n";
  }
};

TEST_F(CachedTableWithStorage, RowsSurviveAStopAndStartOfBothServices) {
  StartStorage();
  ASSERT_EQ(Fill("stop"), "flushed 0\n");
  ASSERT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  StartLoaded();
  EXPECT_EQ(ReadBack(), AllRead());
}

TEST_F(CachedTableWithStorage, RowsSurviveAServerKilledAfterItsFlush) {
  StartStorage();
  ASSERT_EQ(Fill("kill"), "flushed 0\n");
  ASSERT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  StartLoaded();
  EXPECT_EQ(ReadBack(), AllRead());
}

}  // namespace
}  // namespace trelun::storage_service::testing
