/*
 * Creates the rollback zone manager, answering null when memory runs out and passing a null system
 * file while no system manager is bound.
 */
#include "server/host/wiring/rollback_zone_seam.h"

#include <new>

#include "server/system/system_manage.h"

namespace trelun {

std::unique_ptr<RollbackZoneManager> HostRollbackZoneFactory::Create() {
  return std::unique_ptr<RollbackZoneManager>(new (std::nothrow) HostRollbackZone(stamps_, manage_ != nullptr ? manage_->system_file() : nullptr));
}

}  // namespace trelun
