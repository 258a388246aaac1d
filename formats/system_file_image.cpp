/*
 * Turns offsets and numbers stored in the image into pointers, after checking them against the
 * mapping and the map block. Limit and MapEntryCount supply the bounds, IsMapEntryOffset and
 * BlockAtOffset test one offset each, and OpenMapEntryBlock joins them to go from a map entry to
 * its block. CheckBlockHead tests a block's own layout and CheckBlockOfKind adds its kind and
 * record size. Nothing here writes to the image.
 */
#include "formats/system_file_image.h"

#include <algorithm>
#include <cstring>

#include "formats/layout_field.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_results.h"
#include "formats/system_file_start_check.h"

namespace trelun {

int64_t SystemFileImage::Limit() const {
  if (!valid()) return 0;
  // The stored size counts only as far as the mapping reaches: 10 MB stored with 8 MB mapped gives
  // 8 MB, and a negative size gives 0.
  int64_t stored = LAYOUT_LOAD(base_, SystemFileHeader, file_size);
  int64_t mapped = static_cast<int64_t>(std::min<uint64_t>(mapped_size_, INT64_MAX));
  return std::clamp<int64_t>(stored, 0, mapped);
}

int32_t CheckSystemFileHeader(const SystemFileImage& image) {
  if (!image.valid()) return kSystemImageDamaged;
  return FindSystemHeaderDefect(image.header()).sound() ? kOk : kSystemImageDamaged;
}

int32_t MapEntryCount(const SystemFileImage& image) {
  if (!image.valid()) return -1;
  int32_t count = LAYOUT_LOAD(image.map_block(), SystemMapBlockHead, entry_count);
  // The -1 for a damaged count makes loops over the map run zero times and IsMapEntryOffset refuse
  // every offset.
  return count < 0 || count > kSystemMaxMapEntries ? -1 : count;
}

// Stored offsets are compared with their bounds before any arithmetic, so a
// damaged value cannot overflow.
bool IsMapEntryOffset(const SystemFileImage& image, int64_t entry_offset) {
  int32_t count = MapEntryCount(image);
  // With no entries both bounds are the same, so every offset is refused.
  if (count < 0 || entry_offset < MapEntryOffset(0) || entry_offset >= MapEntryOffset(count)) return false;
  return (entry_offset - MapEntryOffset(0)) % kSystemMapEntrySize == 0;
}

uint8_t* BlockAtOffset(const SystemFileImage& image, int64_t offset) {
  // When the limit is smaller than one block the right side is negative, and no offset passes.
  if (!image.valid() || offset < kSystemFirstBlockOffset || offset > image.Limit() - kSystemBlockSize) return nullptr;
  if ((offset - kSystemFirstBlockOffset) % kSystemBlockSize != 0) return nullptr;
  return image.base() + offset;
}

int32_t CheckBlockHead(const uint8_t* block) {
  if (std::memcmp(block, kSystemBlockMagic, sizeof kSystemBlockMagic) != 0) return kBlockStructureDamaged;
  // The fields are widened to 64 bits so that a damaged count times the record size cannot
  // overflow before it is compared.
  int64_t size = LAYOUT_LOAD(block, SystemBlockHead, record_size);
  int64_t count = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  int64_t fixed_end = LAYOUT_LOAD(block, SystemBlockHead, fixed_end);
  int64_t variable_start = LAYOUT_LOAD(block, SystemBlockHead, variable_start);
  // Ten records of 200 bytes must put fixed_end exactly 2000 bytes past kBlockRecordsOffset. Loops
  // over the records depend on this to stay inside the block.
  bool sound = LAYOUT_LOAD(block, SystemBlockHead, block_size) == kSystemBlockSize &&
               LAYOUT_LOAD(block, SystemBlockHead, first_record) == kBlockRecordsOffset && size > 0 &&
               size < kSystemBlockSize && count >= 0 && fixed_end == kBlockRecordsOffset + count * size &&
               fixed_end <= variable_start && variable_start <= kSystemBlockSize;
  return sound ? kOk : kBlockStructureDamaged;
}

int32_t CheckBlockOfKind(const uint8_t* block, OBJECTID kind) {
  if (int32_t rc = CheckBlockHead(block); rc != kOk) return rc;
  if (LAYOUT_LOAD(block, SystemBlockHead, object_id) != kind) return kObjectIdMismatch;
  int32_t size = LAYOUT_LOAD(block, SystemBlockHead, record_size);
  // A foreign-key block of another size is emptied by the start-up load
  // rather than refused.
  bool old_width = (kind == system_kind::kUsers && size == kOldUserRecordSize) ||
                   (kind == system_kind::kDatabases && size == kOldDatabaseRecordSize) ||
                   kind == system_kind::kForeignKeys;
  // Users and databases may also have their one older record size. Code that steps through records
  // must therefore use the size in the block's head, not the kind's.
  return size == RecordKindOf(kind).record_size || old_width ? kOk : kBlockStructureDamaged;
}

int32_t OpenMapEntryBlock(const SystemFileImage& image, int64_t entry_offset, SystemBlockRef* block) {
  *block = SystemBlockRef{};
  if (!IsMapEntryOffset(image, entry_offset)) return kSystemImageDamaged;
  const uint8_t* entry = image.base() + entry_offset;
  int64_t offset = LAYOUT_LOAD(entry, SystemMapEntry, block_offset);
  uint8_t* data = BlockAtOffset(image, offset);
  if (data == nullptr) return kSystemImageDamaged;
  if (int32_t rc = CheckBlockHead(data); rc != kOk) return rc;
  int32_t number = LAYOUT_LOAD(entry, SystemMapEntry, block_number);
  // The map entry and the block must agree on the number, which catches an entry that points at
  // some other block.
  if (LAYOUT_LOAD(data, SystemBlockHead, block_number) != number) return kBlockStructureDamaged;
  *block = SystemBlockRef{data, offset, entry_offset, number};
  return kOk;
}

uint8_t* FindBlockByNumber(const SystemFileImage& image, int32_t number) {
  int32_t count = MapEntryCount(image);
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* entry = image.base() + MapEntryOffset(k);
    if (LAYOUT_LOAD(entry, SystemMapEntry, block_number) != number) continue;
    uint8_t* data = BlockAtOffset(image, LAYOUT_LOAD(entry, SystemMapEntry, block_offset));
    // An entry whose block is out of range or bears another number is passed over and the search
    // goes on. Magic and area fields are not checked, so a caller that reads records still needs
    // CheckBlockHead.
    if (data != nullptr && LAYOUT_LOAD(data, SystemBlockHead, block_number) == number) return data;
  }
  return nullptr;
}

// The gap between the record area and the data area. It is sure not to be negative only after
// CheckBlockHead has accepted the block.
int32_t BlockFreeSpace(const uint8_t* block) {
  return LAYOUT_LOAD(block, SystemBlockHead, variable_start) - LAYOUT_LOAD(block, SystemBlockHead, fixed_end);
}

}  // namespace trelun
