#include "server/system/server_file_settings.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/paths.h"

namespace trelun {
namespace {

bool Off(const char* text) {
  return text != nullptr && (std::strcmp(text, "0") == 0 || strcasecmp(text, "OFF") == 0);
}

ServerFileSettings ReadFileSettings() {
  ServerFileSettings settings;
  if (const char* folder = std::getenv("TRELUN_SECURE_FILE_PRIV"); folder != nullptr) {
    settings.secure_file_priv = folder;
  } else {
    settings.secure_file_priv = platform::ProgramFolder() + "/Files";
    (void)::mkdir(settings.secure_file_priv.c_str(), 0700);
  }
  settings.local_infile = !Off(std::getenv("TRELUN_LOCAL_INFILE"));
  return settings;
}

}  // namespace

const ServerFileSettings& ProcessFileSettings() {
  static const ServerFileSettings settings = ReadFileSettings();
  return settings;
}

}  // namespace trelun
