#include "tools/config/service_instance_check.h"

#include <cerrno>
#include <filesystem>

#include "core/config/config_access.h"
#include "core/config/config_helper.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace trelun {
namespace {

// The error of opening the file, 0 when it opens; the service reads and
// writes it.
int OpenError(const std::string& path, platform::FileAccess access) {
  platform::File file;
  return file.Open(path, access);
}

}  // namespace

std::string MissingInstancePart(const std::string& home) {
  const std::string config_path = platform::JoinPath(home, kConfigFileName);
  if (int rc = OpenError(config_path, platform::FileAccess::kReadOnly); rc != 0) {
    if (rc == ENOENT) return std::string("it has no ") + kConfigFileName + " (trelun-config create makes one)";
    return config_path + " cannot be read: " + platform::SystemErrorText(rc);
  }
  ConfigHelper config;
  if (!config.Load(config_path)) return config_path + " is empty or not a configuration file";
  const std::string database_path = config.GetText("System", "databasepath", "");
  const std::string data_folder = DatabaseFolderOf(database_path);
  std::error_code error;
  if (!std::filesystem::is_directory(data_folder, error)) return "its data folder " + data_folder + " does not exist";
  const std::string system_file = SystemFilePathOf(config.GetText("System", "systemfile", ""), database_path);
  if (int rc = OpenError(system_file, platform::FileAccess::kReadWrite); rc != 0) {
    return "its system file " + system_file + " cannot be opened: " + platform::SystemErrorText(rc);
  }
  return {};
}

}  // namespace trelun
