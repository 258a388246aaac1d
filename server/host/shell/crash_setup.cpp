#include "server/host/shell/crash_setup.h"

#include "core/log/trace_file.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_image.h"
#include "formats/system_parameter_table.h"
#include "platform/crash_handler.h"
#include "platform/paths.h"

namespace trelun {

std::string ServiceDumpPattern(const std::string& database_path) {
  return platform::JoinPath(database_path, "Log/TrelunService%04d%02d%02d%02d%02d%02d.dmp");
}

bool InstallServiceCrashHandler(const SystemFileImage* image) {
  platform::CrashHandlerSettings settings;
  settings.log_path = platform::JoinPath(platform::ProgramFolder(), kTraceFileName);
  settings.write_dump = false;
  std::string database_path = platform::ProgramFolder();
  if (image != nullptr && image->valid()) {
    int32_t dump_switch = 1;
    (void)ReadSystemParameter(*image, kParamDebugDumpFile, &dump_switch);
    const std::string_view path = ReadDatabasePath(*image);
    if (!path.empty()) {
      database_path = std::string(path);
      settings.write_dump = dump_switch != 0;
    }
  }
  // The pattern must be usable even when no dump is written.
  settings.dump_path_pattern = ServiceDumpPattern(database_path);
  return platform::InstallCrashHandler(settings);
}

}  // namespace trelun
