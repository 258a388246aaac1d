#pragma once
// The repair at start of the group that was open when the service last
// stopped: its end is found by the scan rule and the stamp rule, its final
// header is written and synced (state archived while nothing archives), and
// the next data opens the group after the newest fill. The group files,
// not the system file's copy (which a crash may leave behind), decide which
// fill is newest, so a group holding the newest entries is never reopened.
//
// Any failed or short read or write stops the start: were it ignored, the
// next fill could reopen a group that holds committed entries.
#include <cstdint>

#include "storage_service/redo/redo_group_files.h"
#include "storage_service/redo/redo_file_layer.h"

namespace trelun::storage_service {

// `current` and `next_sequence` are the system file's group index and next
// sequence number, in and out. 0 or the errno of the step that failed
// (logged). `groups` must have been opened (OpenAll).
[[nodiscard]] int RepairGroups(RedoFileLayer& files, RedoGroupFiles& groups, int32_t* current, int32_t* next_sequence);

}  // namespace trelun::storage_service
