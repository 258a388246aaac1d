#include "formats/system_file_stamp.h"

#include "formats/layout_field.h"
#include "formats/system_file_flags.h"

namespace trelun {
namespace {

void RaiseStamp(uint8_t* field, int64_t timestamp) {
  if (LoadUnaligned<int64_t>(field, 0) < timestamp) StoreUnaligned<int64_t>(field, 0, timestamp);
}

}  // namespace

void StampHeaderChange(const SystemFileImage& image, int64_t timestamp) {
  uint8_t* header = image.header();
  RaiseStamp(header + offsetof(SystemFileHeader, last_change), timestamp);
  PublishHeaderFlag(header, HeaderFlag::kChanged, 1);
}

void StampKindChange(const SystemFileImage& image, OBJECTID kind, int64_t timestamp) {
  if (kind >= 1 && kind < kObjectMapEntries) {
    RaiseStamp(image.header() + ObjectMapEntryOffset(kind) + offsetof(ObjectMapEntry, last_change), timestamp);
    KindChangedFlag(image.header(), kind).store(1, std::memory_order_release);
  }
  StampHeaderChange(image, timestamp);
}

void StampBlockChange(const SystemFileImage& image, uint8_t* block, int64_t timestamp) {
  LAYOUT_STORE(block, SystemBlockHead, last_change, timestamp);
  MarkBlockDirty(block);
  StampKindChange(image, LAYOUT_LOAD(block, SystemBlockHead, object_id), timestamp);
}

}  // namespace trelun
