/*
 * Gathers the dump switch, dump path pattern and log path into one settings object and hands it to
 * the platform. Calling it again rebuilds all of them from the arguments, so nothing carries over
 * from an earlier call.
 */
#include "storage_service/storage_crash_handler.h"

#include <cerrno>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_parameter_table.h"
#include "platform/crash_handler.h"
#include "platform/paths.h"
#include "storage_service/own_log.h"

namespace trelun::storage_service {

std::string StorageDumpPattern(const std::string& log_folder) {
  // The date and time fields stay unexpanded here; zero padding makes the stamp 14 digits.
  return platform::JoinPath(log_folder, std::string(kOwnLogPrefix) + "%04d%02d%02d%02d%02d%02d.dmp");
}

bool InstallStorageCrashHandler(const std::string& log_folder, const SystemFileImage& header,
                                const std::string& own_log_path) {
  platform::CrashHandlerSettings settings;
  // Stays 1 when the header is not valid, so dumps are on by default.
  int32_t dump_switch = 1;
  // Cannot fail: 15 is a parameter number.
  if (header.valid()) (void)ReadSystemParameter(header, kParamDebugDumpFile, &dump_switch);
  settings.write_dump = !log_folder.empty() && dump_switch != 0;
  // The pattern must be usable even when no dump is written.
  settings.dump_path_pattern = StorageDumpPattern(log_folder.empty() ? platform::ProgramFolder() : log_folder);
  settings.log_path = own_log_path;
  if (platform::InstallCrashHandler(settings)) return true;
  // Saved before Trace, whose own calls could change errno.
  const int error = errno;
  Trace("TrelunStorage", kLogCouldNotInstallCrashHandler, error);
  return false;
}

}  // namespace trelun::storage_service
