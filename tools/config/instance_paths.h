#pragma once
// Where an instance's files go inside its home folder DIR:
//   DIR/TrelunConfig.ini, DIR/root-password, DIR/data-files.sql,
//   DIR/Data/NAME/ (the database path) with its system file.
// The database path is the real, absolute path with a final '/', and must
// fit the header's 260-byte field; the data files it leads to must fit a
// file record's 256-byte path field. A path that does not fit is refused,
// never cut.
#include <string>
#include <string_view>

namespace trelun {

inline constexpr const char* kConfigFileBaseName = "TrelunConfig.ini";
inline constexpr const char* kDataFolderName = "Data";
inline constexpr const char* kDefaultSystemFileName = "System.dbf";
inline constexpr const char* kPasswordFileName = "root-password";
inline constexpr const char* kStatementsFileName = "data-files.sql";

struct InstancePaths {
  std::string home;             // absolute, resolved, no final '/'
  std::string config_file;
  std::string data_root;
  std::string instance_folder;  // no final '/'
  std::string database_path;    // instance folder and '/'
  std::string password_file;
  std::string statements_file;
};

// The real absolute form of a folder that may not exist yet: the longest
// part that exists is resolved (links, "." and ".."), the rest is appended
// as written after "." and ".." are folded. 0 or an errno value (ENOTDIR
// when the existing part is not a folder).
[[nodiscard]] int ResolveFolder(const std::string& folder, std::string* resolved);

// The paths of instance `name` in `home` (resolved). 0 or an errno value.
[[nodiscard]] int InstancePathsOf(const std::string& home, std::string_view name, InstancePaths* paths);

// Whether the database path and every file path it leads to fit their
// fields; `room` receives the longest database path that would.
bool DatabasePathFits(std::string_view database_path, size_t* room);

// The system file's path in the instance folder.
std::string SystemFilePath(const InstancePaths& paths, std::string_view file_name);

}  // namespace trelun
