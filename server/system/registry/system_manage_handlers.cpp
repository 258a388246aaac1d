// The system manager's lookup of table-kind handlers.
#include "server/system/registry/handler_selection.h"
#include "server/system/system_manage.h"

namespace trelun {

IVirtualMemObject* CSystemManage::GetStorageManager(uint8_t kind) const {
  // Detached (before the attach, between a suspend and a recovery): none.
  const SystemFileImage* file = system_file();
  if (file == nullptr) return nullptr;
  return storage_handlers_.Find(kind, !SystemFilesLoaded(file));
}

}  // namespace trelun
