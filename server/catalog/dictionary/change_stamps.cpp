#include "server/catalog/dictionary/change_stamps.h"

#include "formats/system_file_stamp.h"

namespace trelun {

void SetFileChangeTimestamp(const SystemFileImage& image, int32_t kind, int64_t timestamp) {
  if (!image.valid()) return;
  StampKindChange(image, kind, timestamp);
}

void SetObjectChangeTimestamp(const SystemFileImage& image, uint8_t* block, int64_t timestamp) {
  if (!image.valid() || block == nullptr) return;
  StampBlockChange(image, block, timestamp);
}

}  // namespace trelun
