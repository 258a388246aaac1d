#pragma once
// An instance folder with a configuration, a system file and memory data
// files, and the persistence environment run in this process over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage_service/persistence_environment.h"
#include "storage_service/tests/support/persistence_files.h"

namespace trelun::storage_service::testing {

class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "TrelunConfig.ini" with the database in home/db/, a small zone and
  // cache, and these extra lines of section "System".
  void WriteConfig(const std::string& system_lines = "");
  // The system file with these records; data files are written by the
  // caller (DataFile) or made by an add.
  void WriteSystemFile(const std::vector<FileRecordSpec>& files, int32_t blocks = 4);
  // A data file record and its file with the given rows.
  FileRecordSpec DataFile(uint8_t number, const std::vector<std::string>& rows, int64_t size = kTestDataFileSize);
  // Starts the environment (status block, system file, registry, zone,
  // data files); false when a step failed.
  bool Start(PersistenceOptions options = {});
  void Stop();

  uint8_t* system_image() { return env_->header().base(); }
  uint8_t* data_image(uint8_t number) {
    const StorageFileEntry* entry = env_->files().Find(number);
    return entry != nullptr ? reinterpret_cast<uint8_t*>(entry->image) : nullptr;
  }
  std::string DataPath(uint8_t number) const { return db_ + "data" + std::to_string(number) + ".dbf"; }
  static std::string MappingName(uint8_t number) { return "Global\\TrelunData" + std::to_string(number); }

  std::string home_;
  std::string db_;
  std::string object_folder_;
  StorageThreadContext context_;
  StorageModuleSettings settings_;
  std::unique_ptr<PersistenceEnvironment> env_;
};

}  // namespace trelun::storage_service::testing
