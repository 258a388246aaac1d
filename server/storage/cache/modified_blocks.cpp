#include "server/storage/cache/modified_blocks.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t AddModifiedBlock(CMapDataModify* list, uint8_t file_number, uint32_t block_number,
                         IModifiedBlockRelease& release) {
  if (list == nullptr) return kNullArgument;
  const int32_t rc = list->Add(file_number, block_number);
  if (rc != kOk) return rc;
  if (list->Count() > CMapDataModify::kCapacity - 1) {
    release.ReleaseModifiedFiles(*list);
    list->Clear();
  }
  return kOk;
}

}  // namespace trelun
