#pragma once
// The rollback zone as the attach opens it: CRollbackZoneManage over the
// zone the persistence service made, with the timestamp manager and the
// attached system file.
#include <memory>

#include "server/storage/transaction/rollback_zone.h"
#include "server/system/system_seams.h"

namespace trelun {

class CSystemManage;

class HostRollbackZone final : public RollbackZoneManager {
 public:
  HostRollbackZone(CTimestampManage* stamps, const SystemFileImage* system_file) : zone_(stamps, system_file) {}
  [[nodiscard]] int32_t Open() override { return zone_.InitialRollbackBlock(); }
  void Close() override { zone_.Close(); }
  CRollbackZoneManage& zone() { return zone_; }

 private:
  CRollbackZoneManage zone_;
};

class HostRollbackZoneFactory final : public RollbackZoneFactory {
 public:
  explicit HostRollbackZoneFactory(CTimestampManage* stamps) : stamps_(stamps) {}
  // The system manager whose system file the zones record their rounds in.
  void Bind(CSystemManage* manage) { manage_ = manage; }
  std::unique_ptr<RollbackZoneManager> Create() override;

 private:
  CSystemManage* manage_ = nullptr;
  CTimestampManage* stamps_;
};

}  // namespace trelun
