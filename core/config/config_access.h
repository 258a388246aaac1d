#pragma once
// The process's one configuration object and the server's locked access to
// it. Inside the server every read and write goes through these wrappers,
// serialised by ConfigLock; the lock order is ConfigLock first, then the
// shared area's semaphore.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/config/config_helper.h"
#include "core/locks/core_session_context.h"
#include "core/locks/lock_pair.h"

namespace trelun {

inline constexpr const char* kConfigFileName = "TrelunConfig.ini";

// The configuration object of this process, empty until Load.
ConfigHelper& GlobalConfig();
LockPair& ConfigLock();

// The path of "TrelunConfig.ini" in the program folder.
std::string ConfigFilePath();

// The database folder that a "System"/"databasepath" setting names, ending
// in '/': "Data/Trelun/" of the program folder when the setting is empty,
// a relative setting taken from the program folder.
std::string DatabaseFolderOf(std::string setting);

// The system file that the "System" settings "systemfile" and
// "databasepath" name: the file name ("System.dbf" when empty) in the
// database folder, or the "systemfile" setting itself when it holds a '/'.
std::string SystemFilePathOf(const std::string& file_setting, const std::string& database_path_setting);

// The default of "System"/"unix_name": a socket in the instance folder, so
// that it never meets a MySQL server of the same machine.
std::string DefaultMySqlSocketPath();

// Server reads: apply what the persistence service queued, then read.
int32_t GetConfigInt(const char* section, const char* key, int32_t fallback, CoreSessionContext* session);
// As ConfigHelper::GetString: kOk, or ConfigHelper::kNoText.
[[nodiscard]] int32_t GetConfigString(const char* section, const char* key, const char* fallback, char* buffer,
                                      size_t size, CoreSessionContext* session);
// Sets a key of section "Config" (whatever section is passed) and queues
// the change for the persistence service.
bool SetClusterConfig(const char* section, const char* key, const char* value, CoreSessionContext* session);

}  // namespace trelun
