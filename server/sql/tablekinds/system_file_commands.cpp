#include "server/sql/tablekinds/system_file_commands.h"

#include "core/common/result_codes.h"
#include "formats/data_file_types.h"
#include "server/system/data_file_registry_commands.h"

namespace trelun {
namespace {

// Blocks a new cached file starts with beyond its header; the manager
// grows it.
constexpr int32_t kNewFileBlocks = 10;

}  // namespace

int32_t ManagerFileCommands::AddFile(int64_t stamp, std::string_view path, std::string_view name, uint8_t type,
                                     int64_t size) {
  // A memory file's record counts the entries of its object directory,
  // which never grows: 0 gives the file kind's full directory (thousands
  // of tables or indexes), where a block count would cap it at ten.
  const bool memory = !formats::IsCachedFileType(static_cast<formats::DataFileType>(type));
  return commands_.AddQuoltFile(stamp, path, name, type, size, memory ? 0 : kNewFileBlocks);
}

int32_t ManagerFileCommands::FindFile(std::string_view path, uint8_t* file_number) {
  QuoltFileEntry* entry = nullptr;
  if (int32_t rc = commands_.FindQuoltFileByPath(path, &entry); rc != kOk) return rc;
  *file_number = entry->file_number;
  return kOk;
}

int32_t ManagerFileCommands::DropFile(int64_t stamp, std::string_view path) {
  return commands_.DropQuoltFile(stamp, path);
}

}  // namespace trelun
