#pragma once
// The first step of a changed block's way to disk: the changing session
// remembers the (file, block) pair in its change list; commit and rollback
// apply the list (each block is queued into a local flush ring), and so
// does an addition that takes the list past 256 pairs.
#include <cstdint>

#include "core/maps/map_data_modify.h"

namespace trelun {

// Applies a change list: queues every pair through its file and empties
// the list of what it queued (the system manager's release of modified
// files).
class IModifiedBlockRelease {
 public:
  virtual ~IModifiedBlockRelease() = default;
  virtual void ReleaseModifiedFiles(CMapDataModify& list) = 0;
};

// 0, kNullArgument without a session change list, or the list's failure.
[[nodiscard]] int32_t AddModifiedBlock(CMapDataModify* list, uint8_t file_number, uint32_t block_number,
                                       IModifiedBlockRelease& release);

}  // namespace trelun
