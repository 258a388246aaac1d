#pragma once
// A fresh instance for the tests that run TrelunStorage and the stand-in
// server as real processes: its own TRELUN_HOME with a configuration whose
// database path lies inside it, and on teardown every service process of it
// killed and its folders removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/status_block_view.h"
#include "platform/shared_memory.h"
#include "storage_service/tests/support/persistence_files.h"

namespace trelun::storage_service::testing {

inline const std::string kStorageProgram = TRELUN_STORAGE_PROGRAM;
inline const std::string kStandInServer = TRELUN_TEST_PROGRAM_DIR "/TrelunService";

class StorageServiceInstance : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "TrelunConfig.ini" in English with the database in home/db/, a small
  // rollback zone and a block cache of cache_megabytes (small unless
  // asked), plus the given lines of section "System"; and
  // home/db/System.dbf registering data_files_.
  void WriteConfig(const std::string& system_lines = "", int32_t cache_megabytes = 32);
  // A memory data file in home/db/ with these rows, registered by the next
  // WriteConfig.
  void AddDataFile(uint8_t number, const std::vector<std::string>& rows);
  std::string DatabaseFolder() const { return home_ + "db/"; }
  std::string DataPath(uint8_t number) const { return DatabaseFolder() + "data" + std::to_string(number) + ".dbf"; }
  static std::string MappingName(uint8_t number) { return "Global\\TrelunData" + std::to_string(number); }
  std::string LogFolder() const { return home_ + "db/Log/"; }
  // The text of every own log file of a folder, oldest name first.
  static std::string OwnLogText(const std::string& folder);
  // Waits up to 10 s until the own log of the folder holds the text.
  static bool WaitForLog(const std::string& folder, const std::string& text);
  // Registers TrelunStorage ("/RegServer") and the stand-in server.
  void RegisterBoth();

  std::string home_;
  std::string object_folder_;
  std::vector<FileRecordSpec> data_files_;
};

// The status block of the instance, opened.
struct OpenStatusBlock {
  platform::SharedMemory memory;
  formats::StatusBlockView view;
  bool Open();
};

}  // namespace trelun::storage_service::testing
