#include "formats/system_file_snapshot.h"

#include <cstring>

#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_results.h"

namespace trelun {
namespace {

void ClearKindFlagsSetIn(const SystemFileImage& image, const uint8_t* copy) {
  for (OBJECTID kind = 0; kind < kObjectMapEntries; ++kind) {
    if (copy[ObjectMapEntryOffset(kind) + offsetof(ObjectMapEntry, changed)] != 0) {
      KindChangedFlag(image.header(), kind).store(0, std::memory_order_release);
    }
  }
}

// A further map block must be one (magic), with its shadow inside the file
// and clear of the record blocks allocated so far.
bool IsFurtherMapBlock(const SystemFileImage& image, int64_t current, int64_t next) {
  int64_t blocks_end = LAYOUT_LOAD(image.header(), SystemFileHeader, next_block_position);
  if (next < current + 2 * kSystemMapBlockSize || next < blocks_end) return false;
  if (next > image.Limit() - 2 * kSystemMapBlockSize) return false;
  return std::memcmp(image.base() + next, kSystemMapMagic, sizeof kSystemMapMagic) == 0;
}

int32_t CopyMapBlocksToShadows(const SystemFileImage& image) {
  int64_t offset = kSystemMapBlockOffset;
  while (true) {
    uint8_t* map = image.base() + offset;
    std::memcpy(map + kSystemMapBlockSize, map, kSystemMapBlockSize);
    int64_t next = LAYOUT_LOAD(map, SystemMapBlockHead, next_map_block);
    if (next == 0) return kOk;
    if (!IsFurtherMapBlock(image, offset, next)) return kSystemImageDamaged;
    offset = next;
  }
}

}  // namespace

int32_t TakeHeaderSnapshot(const SystemFileImage& image, std::span<uint8_t> copy) {
  if (!image.valid()) return kSystemImageDamaged;
  if (copy.size() < static_cast<size_t>(kSystemHeaderSize)) return kBadArgument;
  ExchangeHeaderFlag(image.header(), HeaderFlag::kChanged, 0);
  std::memcpy(copy.data(), image.header(), kSystemHeaderSize);
  ClearKindFlagsSetIn(image, copy.data());
  return CopyMapBlocksToShadows(image);
}

bool TakeBlockForSave(uint8_t* block, std::span<uint8_t> copy) {
  if (copy.size() < static_cast<size_t>(kSystemBlockSize) || !TakeBlockDirty(block)) return false;
  std::memcpy(copy.data(), block, kSystemBlockSize);
  return true;
}

}  // namespace trelun
