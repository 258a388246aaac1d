// The system manager's lookup of table-kind handlers.
#include "server/system/registry/handler_selection.h"
#include "server/system/system_manage.h"

namespace trelun {

IVirtualMemObject* CSystemManage::GetStorageManager(uint8_t kind) const {
  return storage_handlers_.Find(kind, !SystemFilesLoaded(system_file()));
}

}  // namespace trelun
