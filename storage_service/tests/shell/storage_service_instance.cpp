/*
 * Gives each test a private TRELUN_HOME and, at the end, kills service processes that are still
 * alive before deleting the folders they use. SetUp has to come first, because all paths here
 * start from home_ and the object folder is looked up once TRELUN_HOME points to it. Data files
 * collect in data_files_ and reach System.dbf only through a later WriteConfig, so they must be
 * added before it. The log helpers read files on disk, so they work as well after a service has
 * ended.
 */
#include "storage_service/tests/shell/storage_service_instance.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "formats/status_block.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/service/service_files.h"
#include "platform/service/service_registration.h"
#include "platform/service/service_status.h"

namespace trelun::storage_service::testing {
namespace fs = std::filesystem;

void StorageServiceInstance::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "trelun-storage-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  // mkdtemp replaces the X's inside pattern, so the folder's real name is there only after the
  // call. The added slash lets paths be made by plain concatenation.
  home_ = pattern + "/";
  setenv("TRELUN_HOME", home_.c_str(), 1);
  object_folder_ = platform::InstanceObjectFolder();
}

void StorageServiceInstance::TearDown() {
  // A failed start is explained only by what the services wrote down.
  if (HasFailure()) {
    std::cerr << "TrelunStorage's own log:\n" << OwnLogText(LogFolder());
    for (const char* service : {"TrelunStorage", "TrelunService"}) {
      std::ifstream console(platform::ServiceConsoleLogPath(service), std::ios::binary);
      std::cerr << service << "'s console:\n" << std::string(std::istreambuf_iterator<char>(console), {});
    }
  }
  // With an error_code a services folder that does not exist gives an empty loop instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(object_folder_ + "services/", error)) {
    if (entry.path().extension() != ".status") continue;
    platform::ServiceStatus status;
    // The stem is the service's name: "TrelunService.status" asks for "TrelunService".
    if (platform::ReadServiceStatus(entry.path().stem().string(), &status) != platform::ServiceResult::kOk) continue;
    if (!platform::IsProcessAlive(status.process)) continue;
    kill(status.process.pid, SIGKILL);
    // kill only sends the signal. The wait, at most 500 x 10 ms = 5 s, keeps the folders from
    // being removed under a process that is still ending.
    for (int i = 0; i < 500 && platform::IsProcessAlive(status.process); ++i) platform::SleepMs(10);
  }
  fs::remove_all(object_folder_, error);
  fs::remove_all(home_, error);
  unsetenv("TRELUN_HOME");
}

void StorageServiceInstance::WriteConfig(const std::string& system_lines, int32_t cache_megabytes) {
  // system_lines come before "[Config]", so they still belong to section "System".
  std::ofstream(home_ + "TrelunConfig.ini") << "[System]\nLanguage=2\ndatabasepath=" << home_ << "db\n"
                                            << "undoareasize=8\nbuffercachesize=" << cache_megabytes << "\n"
                                            << system_lines << "\n[Config]\nclusternode=0\n";
  fs::create_directories(DatabaseFolder());
  WriteBytes(DatabaseFolder() + "System.dbf", SystemFileBytes(DatabaseFolder(), data_files_));
}

void StorageServiceInstance::AddDataFile(uint8_t number, const std::vector<std::string>& rows) {
  fs::create_directories(DatabaseFolder());
  FileRecordSpec spec;
  spec.number = number;
  spec.path = DataPath(number);
  spec.mapping_name = MappingName(number);
  spec.size = kTestDataFileSize;
  WriteBytes(spec.path, DataFileBytes(number, rows));
  data_files_.push_back(spec);
}

std::string StorageServiceInstance::OwnLogText(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("TrelunStorage") && name.ends_with(".log")) names.push_back(entry.path().string());
  }
  // A directory is walked in no particular order; sorting makes the joined text the same on each
  // call.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) {
    std::ifstream in(name, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), {});
  }
  return text;
}

bool StorageServiceInstance::WaitForLog(const std::string& folder, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    // The files are read again from the start each time, so a text that was only half written at
    // one look is found whole at a later one.
    if (OwnLogText(folder).find(text) != std::string::npos) return true;
    platform::SleepMs(10);
  }
  return false;
}

void StorageServiceInstance::RegisterBoth() {
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
  // failure itself.
  ASSERT_EQ(formats::testing::RunProgram(kStorageProgram, {"/RegServer"}), 0);
  platform::ServiceConfig server;
  server.program = kStandInServer;
  server.arguments = {"/Service"};
  server.start_type = platform::ServiceStartType::kAuto;
  server.dependencies = {"TrelunStorage"};
  ASSERT_EQ(platform::RegisterService("TrelunService", server), platform::ServiceResult::kOk);
}

bool OpenStatusBlock::Open() {
  if (memory.Open(formats::kStatusBlockName) != 0) return false;
  // The view points into the mapping held by memory, so it may be used only as long as this struct
  // keeps that mapping. False means either that the block could not be opened or that its view is
  // not valid.
  view = formats::StatusBlockView(static_cast<std::byte*>(memory.data()), memory.size());
  return view.valid();
}

}  // namespace trelun::storage_service::testing
