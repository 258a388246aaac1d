/*
 * Gives each test a temporary instance folder with its own configuration and runs the persistence
 * environment in the test's process. SetUp makes the folders and loads the configuration; the test
 * then writes the system file and calls Start. TearDown stops the environment before it deletes
 * the folders.
 */
#include "storage_service/tests/persistence/persistence_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/config/config_access.h"
#include "core/log/language.h"
#include "platform/paths.h"

namespace trelun::storage_service::testing {
namespace fs = std::filesystem;

void PersistenceTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "trelun-persist-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home_ = pattern + "/";
  db_ = home_ + "db/";
  fs::create_directories(db_);
  // WriteConfig writes below home_ but loads from ConfigFilePath(), which is given no folder, so
  // the variable must be set first.
  setenv("TRELUN_HOME", home_.c_str(), 1);
  object_folder_ = platform::InstanceObjectFolder();
  WriteConfig();
}

void PersistenceTest::TearDown() {
  Stop();
  std::error_code error;
  fs::remove_all(object_folder_, error);
  fs::remove_all(home_, error);
  unsetenv("TRELUN_HOME");
}

void PersistenceTest::WriteConfig(const std::string& system_lines) {
  std::ofstream(home_ + "TrelunConfig.ini") << "[System]\nLanguage=2\ndatabasepath=" << db_
                                            << "\nundoareasize=8\nbuffercachesize=32\n"
                                            << system_lines << "\n[Config]\nclusternode=0\n";
  ASSERT_TRUE(GlobalConfig().Load(ConfigFilePath()));
  LoadLanguageSetting();
}

void PersistenceTest::WriteSystemFile(const std::vector<FileRecordSpec>& files, int32_t blocks) {
  WriteBytes(db_ + "System.dbf", SystemFileBytes(db_, files, blocks));
}

FileRecordSpec PersistenceTest::DataFile(uint8_t number, const std::vector<std::string>& rows, int64_t size) {
  FileRecordSpec spec;
  spec.number = number;
  spec.type = 2;
  spec.path = DataPath(number);
  spec.mapping_name = MappingName(number);
  spec.size = size;
  WriteBytes(spec.path, DataFileBytes(number, rows, size));
  return spec;
}

bool PersistenceTest::Start(PersistenceOptions options) {
  env_ = std::make_unique<PersistenceEnvironment>(std::move(options));
  if (env_->InitSysEnvironment(&context_, &settings_) < 0) return false;
  int32_t megabytes = 0;
  (void)ReadSystemParameter(env_->header(), 13, &megabytes);
  // The steps run in this order and the first failure skips the rest. InitRollback answers true
  // for success, the other two answer 0.
  return env_->InitRollback(&context_, megabytes) && env_->LoadFile(&context_) == 0 &&
         env_->StartCache(&context_) == 0;
}

void PersistenceTest::Stop() {
  // Start may never have been called, or Stop may run a second time from TearDown, so env_ can be
  // null here.
  if (env_ != nullptr) env_->FreeData(&context_, nullptr);
  env_.reset();
  // The regions of this run go, as the shell removes them at its stop.
  std::error_code error;
  // With an error code, a missing folder gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator(object_folder_, error)) {
    if (entry.is_regular_file()) fs::remove(entry.path(), error);
  }
}

}  // namespace trelun::storage_service::testing
