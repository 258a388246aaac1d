/*
 * Hands back the load's own result; with no system file attached it returns kNullArgument before
 * the stamps or the load are touched.
 */
#include "server/host/wiring/system_data_seam.h"

#include "core/common/result_codes.h"
#include "server/system/system_manage.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

int32_t HostSystemData::LoadSystemData(CSystemManage& manage) {
  const SystemFileImage* image = manage.system_file();
  if (image == nullptr) return kNullArgument;
  BufferCacheManager* cache = manage.cache_manager();
  // A null flush queue is passed when there is no cache.
  stamps_.Initialize(image->header(), cache != nullptr ? cache->FlushStamps() : nullptr);
  return load_.LoadSystemData(manage);
}

}  // namespace trelun
