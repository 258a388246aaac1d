/*
 * Turns the redo parameters of the system file into one checked setup. *setup is filled only after
 * every read, check and write-back has succeeded, so a failing call leaves it as it was.
 */
#include "storage_service/redo/redo_group_setup.h"

#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"

namespace trelun::storage_service {

int32_t ReadRedoGroupSetup(const SystemFileImage& image, int64_t stamp, RedoGroupSetup* setup) {
  if (!image.valid() || setup == nullptr) return kNullArgument;
  int32_t count = 0;
  int32_t size = 0;
  if (int32_t rc = ReadSystemParameter(image, kParamRedoOnlineGroups, &count); rc != kOk) return rc;
  if (int32_t rc = ReadSystemParameter(image, kParamRedoMaxSize, &size); rc != kOk) return rc;
  const std::string_view database_path = ReadDatabasePath(image);
  // Both checks come before the write-back below, so a rejected setup does not change the stored
  // group count. The database path is joined without a separator and must end in one.
  if (size < kSmallestRedoGroupSize || database_path.empty()) return kBadArgument;
  const int32_t kept = formats::ClampRedoGroupCount(count);
  if (kept != count) {
    if (int32_t rc = WriteSystemParameter(image, kParamRedoOnlineGroups, kept, stamp); rc != kOk) return rc;
  }
  setup->folder = std::string(database_path) + "Redo/";
  setup->database_id = LAYOUT_LOAD(image.header(), SystemFileHeader, database_id);
  setup->group_count = kept;
  setup->group_size = size;
  return kOk;
}

}  // namespace trelun::storage_service
