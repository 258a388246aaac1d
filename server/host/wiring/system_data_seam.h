#pragma once
// The system data load as the host registers it: before the load reads the
// system file, the timestamp manager is bound to the attached header (and to
// the block cache's flush queue, when there is a cache), so that stamps
// taken by the load and by everything after it continue the stored ones.
#include "server/system/system_data_load.h"
#include "server/system/system_seams.h"

namespace trelun {

class CTimestampManage;

class HostSystemData final : public SystemDataSeam {
 public:
  HostSystemData(SystemDataLoad& load, CTimestampManage& stamps) : load_(load), stamps_(stamps) {}

  [[nodiscard]] int32_t LoadSystemData(CSystemManage& manage) override;
  void ReleaseSystemData(CSystemManage& manage) override { load_.ReleaseSystemData(manage); }
  DatabaseInfo* FindDatabase(const char* name, uint8_t* number) override { return load_.FindDatabase(name, number); }

 private:
  SystemDataLoad& load_;
  CTimestampManage& stamps_;
};

}  // namespace trelun
