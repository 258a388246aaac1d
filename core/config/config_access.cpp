#include "core/config/config_access.h"

#include "core/config/shared_config_area.h"
#include "core/locks/session_lock_guard.h"
#include "platform/paths.h"

namespace trelun {

ConfigHelper& GlobalConfig() {
  static ConfigHelper config;
  return config;
}

LockPair& ConfigLock() {
  static LockPair lock;
  return lock;
}

std::string ConfigFilePath() { return platform::JoinPath(platform::ProgramFolder(), kConfigFileName); }

std::string DatabaseFolderOf(std::string setting) {
  const std::string home = platform::ProgramFolder();
  if (setting.empty()) setting = platform::JoinPath(home, "Data/Trelun/");
  if (setting.front() != '/') setting = platform::JoinPath(home, setting);
  if (setting.back() != '/') setting += '/';
  return setting;
}

std::string SystemFilePathOf(const std::string& file_setting, const std::string& database_path_setting) {
  if (file_setting.find('/') != std::string::npos) return file_setting;
  const std::string name = file_setting.empty() ? "System.dbf" : file_setting;
  return platform::JoinPath(DatabaseFolderOf(database_path_setting), name);
}

std::string DefaultMySqlSocketPath() { return platform::JoinPath(platform::ProgramFolder(), "mysql.sock"); }

int32_t GetConfigInt(const char* section, const char* key, int32_t fallback, CoreSessionContext* session) {
  CSessionCriticalPtr guard(ConfigLock(), session);
  GlobalConfig().SyncSharedChanges(kServerWriter);
  return GlobalConfig().GetInt(section, key, fallback);
}

int32_t GetConfigString(const char* section, const char* key, const char* fallback, char* buffer, size_t size,
                        CoreSessionContext* session) {
  CSessionCriticalPtr guard(ConfigLock(), session);
  GlobalConfig().SyncSharedChanges(kServerWriter);
  return GlobalConfig().GetString(section, key, fallback, buffer, size);
}

bool SetClusterConfig(const char* /*section*/, const char* key, const char* value, CoreSessionContext* session) {
  CSessionCriticalPtr guard(ConfigLock(), session);
  return GlobalConfig().SetAndShare("Config", key, value, kServerWriter);
}

}  // namespace trelun
