#pragma once
// The persistence service's side of the rollback zone "Global\TrelunSysRollback":
// it creates the zone at its start with the header a new zone needs (the
// server completes it when it opens the zone) and keeps it mapped, so that
// the save can read old row images. A zone found in place is kept only
// under the service's adoption rule (a live server attached); the shell
// removed it otherwise before the start.
#include <cstdint>

#include "platform/shared_memory.h"
#include "storage_service/memory/row_flashback.h"

namespace trelun::storage_service {

class RollbackZoneOwner {
 public:
  // Creates or adopts the zone of `megabytes` MB: true, or false after
  // logging 50006001 (size outside 1 MB to 4095 MB, or the region could
  // not be made) or 50006002 (not mapped).
  [[nodiscard]] bool InitRollback(int32_t megabytes);
  bool adopted() const { return adopted_; }
  RollbackZoneView view() const;
  void Close() { zone_.Close(); }

 private:
  platform::SharedMemory zone_;
  bool adopted_ = false;
};

// The zone's size in bytes, computed in 64 bits; 0 when `megabytes` is not
// within 1 to 4095 (4096 MB no longer fits the header's 32-bit size).
uint32_t RollbackZoneBytes(int32_t megabytes);

}  // namespace trelun::storage_service
