#pragma once
// The redo groups as the system file states them: the group count of
// parameter 20, kept within 3..64 and written back before any file is named
// (every reader then takes the parameter as it stands), the group size of
// parameter 21, the database id, and the folder "<database path>Redo/".
#include <cstdint>

#include "formats/redo_log_header.h"
#include "formats/system_file_image.h"
#include "formats/system_parameter_table.h"
#include "storage_service/redo/redo_group_files.h"

namespace trelun::storage_service {

// A group must hold its header and at least one control entry.
inline constexpr int32_t kSmallestRedoGroupSize = 4096;

// kOk, kNullArgument without a header, kBadArgument for a group size
// below kSmallestRedoGroupSize or an empty database path.
[[nodiscard]] int32_t ReadRedoGroupSetup(const SystemFileImage& image, int64_t stamp, RedoGroupSetup* setup);

}  // namespace trelun::storage_service
