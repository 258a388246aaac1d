#include "tools/config/instance_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "formats/system_file.h"
#include "formats/system_file_records.h"
#include "platform/folder_ops.h"
#include "platform/paths.h"
#include "tools/config/data_file_statements.h"

namespace trelun {
namespace {

namespace fs = std::filesystem;

// Text fields keep a terminator.
constexpr size_t kDatabasePathRoom = sizeof(SystemFileHeader::database_path) - 1;
constexpr size_t kFilePathRoom = sizeof(QuoltFileRecord::path) - 1;

}  // namespace

int ResolveFolder(const std::string& folder, std::string* resolved) {
  if (folder.empty()) return EINVAL;
  std::error_code error;
  fs::path path = fs::absolute(fs::path(folder), error).lexically_normal();
  if (error) return error.value();
  // Walk up to the part that exists; what lies below it is appended.
  fs::path existing = path;
  fs::path rest;
  while (!platform::PathExists(existing.string()) && existing.has_relative_path()) {
    rest = existing.filename() / rest;
    existing = existing.parent_path();
  }
  std::string real;
  if (int rc = platform::RealPathOf(existing.string(), &real); rc != 0) return rc;
  struct stat info;
  if (stat(real.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  fs::path full = (fs::path(real) / rest).lexically_normal();
  std::string text = full.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  *resolved = std::move(text);
  return 0;
}

int InstancePathsOf(const std::string& home, std::string_view name, InstancePaths* paths) {
  InstancePaths out;
  if (int rc = ResolveFolder(home, &out.home); rc != 0) return rc;
  out.config_file = platform::JoinPath(out.home, kConfigFileBaseName);
  out.data_root = platform::JoinPath(out.home, kDataFolderName);
  // Data may be a link to another disk: the database path names the real
  // folder, as the services will see it.
  std::string data_root;
  if (int rc = ResolveFolder(out.data_root, &data_root); rc != 0) return rc;
  out.instance_folder = platform::JoinPath(data_root, name);
  out.database_path = out.instance_folder + "/";
  out.password_file = platform::JoinPath(out.home, kPasswordFileName);
  out.statements_file = platform::JoinPath(out.home, kStatementsFileName);
  *paths = std::move(out);
  return 0;
}

bool DatabasePathFits(std::string_view database_path, size_t* room) {
  *room = std::min(kDatabasePathRoom, kFilePathRoom - LongestDataFileName());
  return database_path.size() <= *room;
}

std::string SystemFilePath(const InstancePaths& paths, std::string_view file_name) {
  return platform::JoinPath(paths.instance_folder, file_name);
}

}  // namespace trelun
