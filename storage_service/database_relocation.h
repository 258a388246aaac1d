#pragma once
// The first start after an installation ("install" = 1) may find the
// database in another folder than the one its system file recorded (the
// instance folder was copied or moved). Every file record whose path lies
// in the recorded folder is then moved to the folder the system file was
// found in, the header's database path follows, and both go to disk before
// anything is loaded. A path that would no longer fit its 256-byte field
// stops the start with nothing changed: a cut path would name another file.
#include <cstdint>
#include <string>

#include "formats/system_file_image.h"
#include "platform/file.h"

namespace trelun::storage_service {

// 0 when nothing needed moving or everything moved and is on disk; -1
// after logging why not.
[[nodiscard]] int32_t RelocateDatabaseFolder(const SystemFileImage& image, platform::File& file,
                                             const std::string& new_folder);

}  // namespace trelun::storage_service
